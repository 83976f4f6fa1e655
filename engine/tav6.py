"""The engine core that pelakite calls back into: game data, objects and instances, rooms and
their events, resource loaders, and the frame loop.

A game is made of object records whose events hold actions with compiled code, instances of
those objects, and rooms (`pelakite.TavRoom`) that keep their instances in per-event lists.
Each frame the engine steps the room through the `TavRoom` methods and lets pelakite draw it.
"""

from __future__ import annotations

import typing

import pygame

import tavapi

if typing.TYPE_CHECKING:
    from types import CodeType
    from typing import Any

    import pelakite
    from pelakite import BackgroundData, RoomTileData, TavRoom, TavSprite
    from pygame.event import Event
    from pygame.surface import Surface

    pk = pelakite
else:
    pk = None           # the pelakite module, set by boot.start()

# Event numbers of an object's event table; pelakite reads entry 8, the draw event.
EV_CREATE, EV_DESTROY, EV_ALARM, EV_STEP, EV_COLLISION, EV_KEYBOARD, EV_MOUSE, EV_OTHER, \
    EV_DRAW, EV_KEYPRESS, EV_KEYRELEASE, EV_BEGIN_STEP = range(12)
EVENT_COUNT = 12


class Game:
    """The game's resources, each list indexed by resource number."""

    def __init__(self) -> None:
        self.sprites: list[TavSprite] = []
        self.backgrounds: list[BackgroundData] = []
        self.rooms: list[TavRoom] = []
        self.objects: list[ObjectRecord] = []


class Action:
    """One action of an event: script source and its compiled code (`python`)."""

    def __init__(self, source: str, name: str = "<action>") -> None:
        self.source = source
        self.python = compile(source, name, "exec")


class ObjectRecord:
    """An object definition: its events, its live instances and the objects derived from it.

    `events` is a list of EVENT_COUNT action lists, or a dict {event number: [source, ...]}.
    """

    def __init__(self, name: str, events: list[list[Action]] | dict[int, list[str]] | None = None,
                 parent: ObjectRecord | None = None, sprite: TavSprite | None = None,
                 depth: int = 0) -> None:
        self.name = name
        if isinstance(events, dict):
            table: list[list[Action]] = [[] for _ in range(EVENT_COUNT)]
            for number, sources in events.items():
                table[number] = [Action(s, "<%s event %d>" % (name, number)) for s in sources]
            events = table
        self.events = events if events is not None else [[] for _ in range(EVENT_COUNT)]
        self.py_objectdata = self
        self.sprite_index = sprite
        self.depth = depth
        self.instances: list[Instance] = []
        self.children: list[ObjectRecord] = []
        if parent is not None:
            parent.children.append(self)


def run_as(instance: object, code: CodeType) -> None:
    """Runs compiled script code with `instance` as the script's self."""
    tavapi.py_self_stack.append(tavapi.self)
    tavapi.self = instance
    try:
        exec(code, tavapi.__dict__)
    finally:
        tavapi.self = tavapi.py_self_stack.pop()


class Instance:
    """A live instance of an object."""

    _next_id = 100000
    sprite_index: TavSprite | None
    image_index: float
    image_angle: float

    if typing.TYPE_CHECKING:
        # Scripts give their instances attributes of their own (self.t, self.phase, ...).
        def __getattr__(self, name: str) -> Any: ...
        def __setattr__(self, name: str, value: Any) -> None: ...

    def __init__(self, object_index: ObjectRecord, x: float = 0.0, y: float = 0.0) -> None:
        self.id = Instance._next_id
        Instance._next_id += 1
        self.object_index = object_index
        self.x, self.y = x, y
        self.hspeed = self.vspeed = 0.0
        self.depth: int = getattr(object_index, "depth", 0)
        self.py_Draw = 0
        self.sprite_index, self.image_index = getattr(object_index, "sprite_index", None), 0
        self.image_xscale = self.image_yscale = 1.0
        self.image_angle, self.image_blend, self.image_alpha = 0, 0xFFFFFF, 1.0
        object_index.instances.append(self)
        instances[self.id] = self

    def has_event(self, number: int) -> bool:
        events = self.object_index.py_objectdata.events
        return len(events) > number and bool(events[number])

    def run_event(self, number: int) -> None:
        for action in self.object_index.py_objectdata.events[number]:
            run_as(self, action.python)

    def Step(self) -> None:
        self.run_event(EV_STEP)

    def run_input_event(self, number: int, event: Event) -> None:
        """Runs an input event's code with the pygame event as the script's `event`."""
        saved, tavapi.event = tavapi.event, event
        try:
            self.run_event(number)
        finally:
            tavapi.event = saved

    def KeyPress(self, event: Event) -> None:
        self.run_input_event(EV_KEYPRESS, event)

    def KeyRelease(self, event: Event) -> None:
        self.run_input_event(EV_KEYRELEASE, event)

    def MouseButtonDown(self, event: Event) -> None:
        self.run_input_event(EV_MOUSE, event)

    def MouseButtonUp(self, event: Event) -> None:
        self.run_input_event(EV_MOUSE, event)

    def Draw(self) -> None:
        """Draws the instance: its draw event, or else its sprite."""
        if self.has_event(EV_DRAW):
            self.run_event(EV_DRAW)
        elif self.sprite_index is not None:
            tavapi.draw_sprite_ext(self.sprite_index, self.image_index, self.x, self.y,
                                   self.image_xscale, self.image_yscale, self.image_angle,
                                   self.image_blend, self.image_alpha)


class Controller(Instance):
    """An instance that only runs code (no sprite)."""


game = Game()
instances: dict[int, Instance] = {}  # instance id -> instance
view_xscale: float = 1  # scale of the view being drawn, kept by pelakite
view_yscale: float = 1


# --- resources ---------------------------------------------------------------------------------

def SpriteData_load_images(sprite: TavSprite, name: object, count: int) -> None:
    """(Re)load a sprite's images; this engine keeps them in memory, so nothing to read."""
    return None


def BackgroundData_load_images(background: BackgroundData) -> None:
    """(Re)load a background's image and size."""
    if background.surf is not None:
        background.w, background.h = background.surf.get_size()
    return None


def new_sprite(surface: Surface | list[Surface], name: str,
               origin: tuple[int, int] | None = None) -> TavSprite:
    """A sprite made from `surface` (its frames side by side when `surface` is a list)."""
    frames = surface if isinstance(surface, list) else [surface]
    sprite = pk.TavSprite_from_surface(frames[0], name)
    for frame in frames[1:]:
        sprite.subimages.append(frame.convert(tavapi.screen))
    for image in sprite.subimages:
        image.set_colorkey((0, 0, 0))      # black is transparent in sprites
    sprite.xorigin, sprite.yorigin = origin if origin else (sprite.w // 2, sprite.h // 2)
    game.sprites.append(sprite)
    tavapi.__dict__[name] = sprite
    return sprite


def new_background(surface: Surface, name: str) -> BackgroundData:
    background = pk.BackgroundData()
    background.name = name
    background.surf = surface.convert()
    BackgroundData_load_images(background)
    game.backgrounds.append(background)
    tavapi.__dict__[name] = background
    return background


# --- rooms -------------------------------------------------------------------------------------

VIEW_MEMBERS = ("view_xview", "view_yview", "view_object", "view_hborder", "view_vborder",
                "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport")
BACKGROUND_MEMBERS = ("background_index", "background_x", "background_y", "background_visible",
                      "background_width", "background_height", "background_xscale",
                      "background_yscale", "background_hspeed", "background_vspeed",
                      "background_blend", "background_alpha", "background_htiled",
                      "background_vtiled")
INSTANCE_LISTS = ("all_objects", "drawn_objects", "deactivated_objects", "keypressed_objects",
                  "keyreleased_objects", "mouse_leftpressed_objects",
                  "mouse_rightpressed_objects", "collisioned_objects", "stepped_objects",
                  "moving_objects", "alarmed_objects", "animated_objects", "key_objects",
                  "mouse_objects")


def new_room(name: str, width: int, height: int, bgcolor: int = 0) -> TavRoom:
    """A `TavRoom` with its lists, eight views (all off) and eight backgrounds (all unused).
    `bgcolor` is a pixel value of the display."""
    room = pk.TavRoom()
    room.name = name
    room.room_width, room.room_height = width, height
    room.bgcolor, room.draw_bgcolor = bgcolor, 1
    room.room_speed = 60
    for list_name in INSTANCE_LISTS:
        setattr(room, list_name, pk.InstanceList())
    room.instances = []
    room.tiles = []
    for member in VIEW_MEMBERS:
        setattr(room, member, pk.Floatlist8())
    for v in range(8):
        room.view_object[v] = -1
    room.view_visible = [0] * 8
    for member in BACKGROUND_MEMBERS:
        setattr(room, member, [0] * 8)
    room.background_index = [None] * 8
    room.background_xscale = [1.0] * 8
    room.background_yscale = [1.0] * 8
    room.background_alpha = [1.0] * 8
    game.rooms.append(room)
    return room


def set_view(room: TavRoom, v: int, view: tuple[int, int, int, int] = (0, 0, 640, 480),
             port: tuple[int, int, int, int] | None = None, follow: ObjectRecord | None = None,
             border: tuple[int, int] = (0, 0)) -> None:
    """Turns view `v` on: `view` is (x, y, w, h) in the room, `port` (x, y, w, h) on the screen
    (default: the view's size at (0, 0)), `follow` an object record to keep in view."""
    room.view_enabled = 1
    port = port or (0, 0, view[2], view[3])
    values = dict(view_xview=view[0], view_yview=view[1], view_wview=view[2],
                  view_hview=view[3], view_xport=port[0], view_yport=port[1],
                  view_wport=port[2], view_hport=port[3], view_hborder=border[0],
                  view_vborder=border[1],
                  view_object=game.objects.index(follow) if follow is not None else -1)
    for member, value in values.items():
        getattr(room, member)[v] = value
    room.view_visible[v] = 1


def set_views_enabled(room: TavRoom, enabled: object) -> None:
    """Turns the room's views on or off. Without views the room is drawn at the screen's origin,
    so view 0 is put there too, for the code that converts through the current view."""
    room.view_enabled = int(bool(enabled))
    if not enabled:
        room.view_xview[0] = room.view_yview[0] = 0


def add_background(room: TavRoom, index: int, background: BackgroundData, htiled: bool = True,
                   vtiled: bool = True, x: int = 0, y: int = 0) -> None:
    room.background_index[index] = background
    room.background_visible[index] = 1
    room.background_htiled[index], room.background_vtiled[index] = int(htiled), int(vtiled)
    room.background_x[index], room.background_y[index] = x, y
    room.cached_bg = None


def add_tile(room: TavRoom, background: BackgroundData, source: tuple[int, int, int, int],
             x: int, y: int, depth: int = 0) -> RoomTileData:
    tile = pk.RoomTileData()
    tile.background_idx = game.backgrounds.index(background)
    tile.tilex, tile.tiley, tile.w, tile.h = source
    tile.x, tile.y, tile.layer_depth = x, y, depth
    tile.id = len(room.tiles)
    room.tiles.append(tile)
    room.cached_bg = None
    return tile


# The room lists an instance joins for each event its object has.
EVENT_LISTS = ((EV_STEP, "stepped_objects"), (EV_KEYPRESS, "keypressed_objects"),
               (EV_KEYRELEASE, "keyreleased_objects"), (EV_MOUSE, "mouse_leftpressed_objects"),
               (EV_MOUSE, "mouse_objects"))


def create_instance(room: TavRoom, obj: ObjectRecord, x: float, y: float,
                    cls: type[Instance] = Instance) -> Instance:
    """A new instance of `obj` in `room`, entered into the room's lists; runs its create event."""
    instance = cls(obj, x, y)
    room.AddInstance(instance)
    if isinstance(instance, Instance):
        for number, list_name in EVENT_LISTS:
            if instance.has_event(number):
                getattr(room, list_name).append(instance)
        room.moving_objects.append(instance)
    if getattr(instance, "sprite_index", None) is not None or instance.has_event(EV_DRAW):
        room.AddDrawnInstance(instance)  # only what draws something is drawn
    if isinstance(instance, Instance):
        instance.run_event(EV_CREATE)
    return instance


def add_particle_system(room: TavRoom, system: tavapi.py_ParticleSystem,
                        depth: int = -1000) -> tavapi.py_ParticleSystem:
    """Enters a particle system into the room's drawing (pelakite draws it in view 0)."""
    system.depth = depth
    room.AddDrawnInstance(system)
    return system


def destroy_instance(room: TavRoom, instance: Instance) -> None:
    for list_name in INSTANCE_LISTS:
        members = getattr(room, list_name)
        while instance in members:
            members.remove(instance)
    instance.object_index.instances.remove(instance)
    instances.pop(instance.id, None)


def Room_Compile(room: TavRoom) -> None:
    code = room.creation_code
    if code and room.creation_code_compiled is None:
        room.creation_code_compiled = compile(code, "<room %s>" % room.name, "exec")


def Room_Create(room: TavRoom) -> None:
    Room_Compile(room)
    if room.creation_code_compiled is not None:
        exec(room.creation_code_compiled, tavapi.__dict__)
    room.created = 1


def Room_InitializeBackgrounds(room: TavRoom) -> None:
    room.cached_bg = None


def Room_AddInstance(room: TavRoom, instance: object) -> None:
    room.all_objects.append(instance)


def Room_AddDrawnInstance(room: TavRoom, instance: object) -> None:
    room.drawn_objects.append(instance)
    Room_ResortDrawnObjects(room)


def Room_ResortDrawnObjects(room: TavRoom) -> None:
    # deeper first: a higher depth is drawn earlier, under the rest
    room.drawn_objects.sort(key=lambda inst: -getattr(inst, "depth", 0))


def Room_SetBackgroundIndex(room: TavRoom, index: int,
                            background: BackgroundData | None) -> None:
    room.background_index[index] = background
    room.cached_bg = None


def _each(room: TavRoom, list_name: str, method: str, *args: object) -> None:
    for instance in list(getattr(room, list_name) or ()):
        handler = getattr(instance, method, None)
        if handler is not None:
            handler(*args)


def Room_StepAlarms(room: TavRoom) -> None:
    _each(room, "alarmed_objects", "StepAlarms")


def Room_MoveInstances(room: TavRoom) -> None:
    for instance in list(room.moving_objects or ()):
        instance.x += getattr(instance, "hspeed", 0)
        instance.y += getattr(instance, "vspeed", 0)


def Room_HandleCollisions(room: TavRoom) -> None:
    _each(room, "collisioned_objects", "HandleCollisions")


def Room_StepEvents(room: TavRoom) -> None:
    _each(room, "stepped_objects", "Step")


class RenderedBackground:
    """The room's backgrounds rendered once into a room-sized surface, with scaled copies."""

    def __init__(self, surface: Surface, with_tiles: bool) -> None:
        self.surface = surface
        self.with_tiles = with_tiles
        self.scaled: dict[tuple[float, float], Surface] = {}

    def at_scale(self, xscale: float, yscale: float) -> Surface:
        scaled = self.scaled.get((xscale, yscale))
        if scaled is None:
            w, h = self.surface.get_size()
            size = (max(1, int(w * xscale)), max(1, int(h * yscale)))
            scaled = self.scaled[xscale, yscale] = pygame.transform.smoothscale(self.surface, size)
        return scaled


def Room_RenderBackground(room: TavRoom) -> None:
    """Renders the colour, the backgrounds and (with views on, where pelakite draws no tiles)
    the tiles into one room-sized surface, kept as `room.cached_bg`."""
    surface = pygame.Surface((max(1, room.room_width), max(1, room.room_height)), 0,
                             tavapi.screen)
    surface.fill(room.bgcolor if room.draw_bgcolor else 0)
    for index in range(8):
        background = (room.background_index or [None] * 8)[index]
        if background is None or not room.background_visible[index]:
            continue
        image = background.surf
        w, h = image.get_size()
        xs = range(room.background_x[index] % w - w, room.room_width, w) \
            if room.background_htiled[index] else [room.background_x[index]]
        ys = range(room.background_y[index] % h - h, room.room_height, h) \
            if room.background_vtiled[index] else [room.background_y[index]]
        for y in ys:
            for x in xs:
                surface.blit(image, (x, y))
    with_tiles = bool(room.view_enabled)
    if with_tiles:
        for tile in sorted(room.tiles or (), key=lambda t: -t.layer_depth):
            source = game.backgrounds[tile.background_idx].surf
            surface.blit(source, (tile.x, tile.y), (tile.tilex, tile.tiley, tile.w, tile.h))
    room.cached_bg = RenderedBackground(surface, with_tiles)


def _covers(source: Surface, area: pygame.Rect) -> bool:
    """Whether blitting `area` of `source` writes every pixel it reaches, opaquely: the
    background's fill would then be wholly covered, and is left out."""
    opaque = not source.get_flags() & pygame.SRCALPHA and source.get_colorkey() is None \
        and source.get_alpha() is None
    return opaque and source.get_rect().contains(area)


def Room_DrawBackgrounds(room: TavRoom, surface: Surface, xview: float, yview: float) -> None:
    """Draws the room's backgrounds onto `surface` for the view at (xview, yview), at the view's
    scale, and clips the screen to the view's port so the view's instances stay inside it."""
    views = bool(room.view_enabled)
    rendered = room.cached_bg
    if not isinstance(rendered, RenderedBackground) or rendered.with_tiles != views:
        Room_RenderBackground(room)
        rendered = room.cached_bg
    source = rendered.surface
    if views and (view_xscale != 1 or view_yscale != 1):
        source = rendered.at_scale(view_xscale, view_yscale)
        xview, yview = xview * view_xscale, yview * view_yscale
    area = pygame.Rect((int(xview), int(yview)) + surface.get_size())
    if not _covers(source, area):
        surface.fill(room.bgcolor if room.draw_bgcolor else 0)  # where the view reaches past
    surface.blit(source, (0, 0), area)
    if views:
        v = room.view_current
        tavapi.screen.set_clip((int(room.view_xport[v]), int(room.view_yport[v]),
                                int(room.view_wport[v]), int(room.view_hport[v])))


def Room_Leave(room: TavRoom) -> None:
    room.created = 0


def Room_MouseButtonDown(room: TavRoom, event: Event) -> None:
    tavapi.mouse_at(event.pos)
    _each(room, "mouse_leftpressed_objects", "MouseButtonDown", event)


def Room_MouseButtonUp(room: TavRoom, event: Event) -> None:
    tavapi.mouse_at(event.pos)
    _each(room, "mouse_objects", "MouseButtonUp", event)


def Room_HandleKeyrelease(room: TavRoom, event: Event) -> None:
    tavapi.keys_held.discard(event.key)
    _each(room, "keyreleased_objects", "KeyRelease", event)


def Room_HandleKeypress(room: TavRoom, event: Event) -> None:
    tavapi.keys_held.add(event.key)
    _each(room, "keypressed_objects", "KeyPress", event)


# --- the frame ---------------------------------------------------------------------------------

# pygame event type -> the room's method that delivers it to the instances
ROOM_EVENT_METHODS = {pygame.KEYDOWN: "HandleKeypress", pygame.KEYUP: "HandleKeyrelease",
                      pygame.MOUSEBUTTONDOWN: "MouseButtonDown",
                      pygame.MOUSEBUTTONUP: "MouseButtonUp"}


def handle_events(room: TavRoom) -> bool:
    """Delivers the window's pending input to the room; False once the window was closed or a
    script ended the game."""
    for event in pygame.event.get():
        if event.type == pygame.QUIT:
            tavapi.game_end()
        else:
            method = ROOM_EVENT_METHODS.get(event.type)
            if method is not None:
                getattr(room, method)(event)
    return not tavapi.game_ended


def step(room: TavRoom) -> None:
    """The step logic of one frame, through the room's methods."""
    room.StepAlarms()
    room.StepEvents()
    room.MoveInstances()
    room.HandleCollisions()


def draw(room: TavRoom, screen: Surface) -> None:
    """Draws the room with pelakite, then lifts the port clipping for the next frame."""
    pk.Room_Draw(room, screen)
    screen.set_clip(None)


def run_frame(room: TavRoom, screen: Surface) -> None:
    tavapi.room = room
    step(room)
    draw(room, screen)
