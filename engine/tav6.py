"""The engine core that pelakite calls back into: game data, resource loaders, room events."""

import tavapi


class Game:
    """The game's resources, each list indexed by resource number."""

    def __init__(self):
        self.sprites = []
        self.backgrounds = []
        self.rooms = []
        self.objects = []


class ObjectRecord:
    """An object definition: its events, its live instances and the objects derived from it."""

    def __init__(self, name, events=None, parent=None):
        self.name = name
        self.events = events if events is not None else [[] for _ in range(12)]
        self.py_objectdata = self
        self.instances = []
        self.children = []
        if parent is not None:
            parent.children.append(self)


class Instance:
    """A live instance of an object."""

    _next_id = 100000

    def __init__(self, object_index, x=0.0, y=0.0):
        self.id = Instance._next_id
        Instance._next_id += 1
        self.object_index = object_index
        self.x, self.y = x, y
        self.py_Draw = 0
        self.sprite_index, self.image_index = None, 0
        self.image_xscale = self.image_yscale = 1.0
        self.image_angle, self.image_blend, self.image_alpha = 0, 0xFFFFFF, 1.0
        object_index.instances.append(self)
        instances[self.id] = self

    def Draw(self):
        if self.sprite_index is not None:
            tavapi.draw_sprite_ext(self.sprite_index, self.image_index, self.x, self.y,
                                   self.image_xscale, self.image_yscale, self.image_angle,
                                   self.image_blend, self.image_alpha)


class Controller(Instance):
    """An instance that only runs code (no sprite)."""


game = Game()
instances = {}          # instance id -> instance
view_xscale = 1         # scale of the view being drawn, kept by pelakite
view_yscale = 1


def SpriteData_load_images(sprite, name, count):
    """(Re)load a sprite's images; this engine keeps them in memory, so nothing to read."""
    return None


def BackgroundData_load_images(background):
    """(Re)load a background's image and size."""
    if background.surf is not None:
        background.w, background.h = background.surf.get_size()
    return None


def _each(room, list_name, method):
    for instance in list(getattr(room, list_name) or ()):
        handler = getattr(instance, method, None)
        if handler is not None:
            handler()


def Room_Compile(room):
    code = room.creation_code
    if code and room.creation_code_compiled is None:
        room.creation_code_compiled = compile(code, "<room %s>" % room.name, "exec")


def Room_Create(room):
    Room_Compile(room)
    if room.creation_code_compiled is not None:
        exec(room.creation_code_compiled, tavapi.__dict__)
    room.created = 1


def Room_InitializeBackgrounds(room):
    room.cached_bg = None


def Room_AddInstance(room, instance):
    room.all_objects.append(instance)


def Room_AddDrawnInstance(room, instance):
    room.drawn_objects.append(instance)


def Room_ResortDrawnObjects(room):
    room.drawn_objects.sort(key=lambda inst: -getattr(inst, "depth", 0))


def Room_SetBackgroundIndex(room, index, background):
    room.background_index[index] = background


def Room_StepAlarms(room):
    _each(room, "alarmed_objects", "StepAlarms")


def Room_MoveInstances(room):
    for instance in list(room.moving_objects or ()):
        instance.x += getattr(instance, "hspeed", 0)
        instance.y += getattr(instance, "vspeed", 0)


def Room_HandleCollisions(room):
    _each(room, "collisioned_objects", "HandleCollisions")


def Room_StepEvents(room):
    _each(room, "stepped_objects", "Step")


def Room_DrawBackgrounds(room, surface, xview, yview):
    surface.fill(room.bgcolor if room.draw_bgcolor else 0)
    for index in range(8):
        background = getattr(room, "bg%d" % index)
        if background is not None and background.surf is not None:
            surface.blit(background.surf, (-xview, -yview))


def Room_RenderBackground(room):
    room.cached_bg = None


def Room_Leave(room):
    room.created = 0


def Room_MouseButtonDown(room, event):
    _each(room, "mouse_leftpressed_objects", "MouseButtonDown")


def Room_MouseButtonUp(room, event):
    _each(room, "mouse_objects", "MouseButtonUp")


def Room_HandleKeyrelease(room, event):
    _each(room, "keyreleased_objects", "KeyRelease")


def Room_HandleKeypress(room, event):
    _each(room, "keypressed_objects", "KeyPress")
