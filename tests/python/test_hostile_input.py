"""Every entry point the game can reach from Python, called with wrong and hostile arguments.

A call may return or raise; it must never crash, trip the sanitizers, or leave an exception
pending after returning. The arguments are a fixed table, so every run calls the same things.
"""

import ctypes
import gc
import math
import pickle
import types

import pygame
import pytest

import tav6
import tavapi
from conftest import LIBC, SCREEN, pelakite as pk

import pelakite_sprites

# int members truncate what does not fit, with the interpreter's warning
pytestmark = pytest.mark.filterwarnings("ignore:Truncation of value to int:RuntimeWarning")


class Boom(Exception):
    pass


def boom(*args):
    raise Boom("hostile")


class Raising:
    """Fails every conversion and protocol a C function may ask of it."""
    __int__ = __float__ = __index__ = __len__ = __getitem__ = __iter__ = __bool__ = boom
    __hash__ = __eq__ = __lt__ = __call__ = boom


MUTATIONS = []  # what a Mutating conversion does besides answering; each test sets its own


def mutate():
    for action in MUTATIONS:
        action()
    gc.collect()


class Mutating:
    """Answers every conversion with 1, after changing what the caller works on."""

    def __int__(self):
        mutate()
        return 1

    __index__ = __int__

    def __float__(self):
        mutate()
        return 1.0

    def __len__(self):
        mutate()
        return 3

    def __getitem__(self, i):
        mutate()
        if i >= 3:
            raise IndexError(i)
        return 1


class Lying:
    """Claims ten items but has one."""

    def __len__(self):
        return 10

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return 0


class Shrinking(list):
    """A list that empties itself while it is read."""

    def __getitem__(self, i):
        value = list.__getitem__(self, i)
        self.clear()
        return value

    def __len__(self):
        return 8


def surface(size, depth, flags=0):
    return pygame.Surface(size, flags, depth)


def subsurface(depth):
    return surface((8, 8), depth).subsurface((1, 2, 4, 3))


def run_length_encoded(depth, flags=0, size=(8, 8)):
    """A surface whose pixels SDL keeps encoded: they are there only while it is locked."""
    s = surface(size, depth, flags)
    s.fill((200, 100, 50, 128))
    s.fill((0, 0, 0, 0), (2, 2, 3, 3))
    if flags:
        s.set_alpha(255, pygame.RLEACCEL)
    else:
        s.set_colorkey((0, 0, 0), pygame.RLEACCEL)
    surface(size, 32).blit(s, (0, 0))  # the first blit encodes it
    return s


def tavvar_holding_itself():
    v = pk.TavVar([])
    try:
        v[0] = v
    except Exception:
        pass
    pk.TavVar.__init__(v, v)
    return v


PTYPE = pk.part_type_create()
PARTICLE = pk.CParticle_new(PTYPE, 1.0, 1.0)
FOREIGN_CAPSULE = pygame.base._PYGAME_C_API
HUGE_LIST = [0] * 100000

# name -> factory: fresh objects for every call, so that one call's mutation is not the next's.
HOSTILE = {
    "none": lambda: None,
    "zero": lambda: 0,
    "minus1": lambda: -1,
    "2**31": lambda: 2**31,
    "-2**31-1": lambda: -2**31 - 1,
    "-2**31": lambda: -2**31,
    "2**63": lambda: 2**63,
    "-2**63-1": lambda: -2**63 - 1,
    "2**100": lambda: 2**100,
    "-2**100": lambda: -2**100,
    "true": lambda: True,
    "nan": lambda: math.nan,
    "inf": lambda: math.inf,
    "-inf": lambda: -math.inf,
    "huge_float": lambda: 1e300,
    "tiny_float": lambda: 5e-324,
    "str": lambda: "x",
    "empty_str": lambda: "",
    "bytes": lambda: b"\xff" * 3,
    "empty_tuple": lambda: (),
    "empty_list": lambda: [],
    "pair": lambda: (1, 2),
    "triple_of_none": lambda: (None, None, None),
    "nested": lambda: ((1, 2), (3, 4)),
    "huge_list": lambda: HUGE_LIST,
    "huge_range": lambda: range(2**100),
    "dict": lambda: {1: 2},
    "object": lambda: object(),
    "raising": lambda: Raising(),
    "mutating": lambda: Mutating(),
    "lying": lambda: Lying(),
    "shrinking": lambda: Shrinking(range(8)),
    "surf8": lambda: surface((8, 8), 8),
    "surf16": lambda: surface((8, 8), 16),
    "surf24": lambda: surface((8, 8), 24),
    "surf32": lambda: surface((8, 8), 32),
    "surf32_alpha": lambda: surface((8, 8), 32, pygame.SRCALPHA),
    "surf_0x0": lambda: surface((0, 0), 32),
    "surf_0x8": lambda: surface((0, 8), 32),
    "surf_8x0_8bit": lambda: surface((8, 0), 8),
    "rle32": lambda: run_length_encoded(32),
    "rle32_alpha": lambda: run_length_encoded(32, pygame.SRCALPHA),
    "rle8": lambda: run_length_encoded(8),
    "sub32": lambda: subsurface(32),
    "sub8": lambda: subsurface(8),
    "rect": lambda: pygame.Rect(0, 0, 4, 4),
    "tavvar_int": lambda: pk.TavVar(3),
    "tavvar_self": tavvar_holding_itself,
    "tavvar_empty": lambda: pk.TavVar.__new__(pk.TavVar),
    "tavvar_surface": lambda: pk.TavVar(surface((8, 8), 32)),
    "tavvar_ptype": lambda: pk.TavVar(PTYPE),
    "ptype": lambda: PTYPE,
    "particle": lambda: PARTICLE,
    "foreign_capsule": lambda: FOREIGN_CAPSULE,
    "floatlist8": lambda: pk.Floatlist8(),
    "room": lambda: pk.TavRoom(),
    "tile": lambda: pk.RoomTileData(),
    "instancelist": lambda: pk.InstanceList([1, None]),
    "beancounter": lambda: pk.Beancounter(),
    "sprite": lambda: pk.TavSprite(),
    "background": lambda: pk.BackgroundData(),
    "type": lambda: int,
    "function": lambda: boom,
}
NAMES = list(HOSTILE)


def hostile(name):
    return HOSTILE[name]()


def survive(call, *args):
    """The call returns or raises; after a return no exception is left pending."""
    try:
        call(*args)
    except Exception:
        return
    assert pk.breakable() is None  # a pending exception would fail this call


@pytest.fixture(autouse=True)
def _calm(screen):
    """Each test starts seeded and unmutated, and leaves the engine as boot registered it:
    its namespaces (loaders publish resources by name), game lists and view scale."""
    LIBC.srand48(1234)
    MUTATIONS.clear()
    namespaces = [(vars(module), dict(vars(module))) for module in (tav6, tavapi)]
    lists = [(seq, list(seq)) for seq in vars(tav6.game).values() if type(seq) is list]
    instances = dict(tav6.instances)
    enter_room()
    yield
    MUTATIONS.clear()
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                             tavapi.py_ParticleSystem)
    pk.set_SDL_screen(SCREEN)
    pk.Room_Draw(base_room(), surface((1, 1), 32))  # a frame without views: view scale 1.0
    for namespace, saved in namespaces:
        namespace.clear()
        namespace.update(saved)
    for seq, saved in lists:
        seq[:] = saved
    tav6.instances.clear()
    tav6.instances.update(instances)
    SCREEN.set_clip(None)
    gc.collect()


# --- the module's functions ------------------------------------------------------------------

def base_room():
    room = pk.TavRoom()
    room.room_width, room.room_height = 64, 48
    room.drawn_objects = []
    room.tiles = []
    for name in ("view_xview", "view_yview", "view_object", "view_hborder", "view_vborder",
                 "view_wview", "view_hview", "view_xport", "view_yport", "view_wport",
                 "view_hport"):
        setattr(room, name, pk.Floatlist8())
    room.view_visible = [0] * 8
    return room


def enter_room():
    """A game in progress has a current room, which drawing in room coordinates reads."""
    tavapi.room = base_room()


def sprite_with_frames():
    return pk.TavSprite_from_surface(surface((4, 4), 32, pygame.SRCALPHA))


S = lambda: surface((16, 16), 32)  # noqa: E731
P = lambda: pk.CParticle_new(PTYPE, 2.0, 2.0)  # noqa: E731

# name -> factory of valid arguments; each position is then replaced by every hostile value.
FUNCTIONS = {
    "breakable": lambda: (),
    "fast_draw_gradient_v": lambda: (S(), 1, 1, 8, 8, 0xFF0000, 0xFF, 128),
    "fast_draw_gradients_vc": lambda: (S(), 1, 1, 8, 8, 0xFF0000, 0xFF, 0.5, 0xFF00, 0.5),
    "fast_draw_gradients_vv": lambda: (S(), 1, 1, 8, 8, 1, 2, 0.5, 3, 4, 0.5),
    "fast_draw_gradients_vcv": lambda: (S(), 1, 1, 8, 8, 1, 2, 0.5, 3, 0.5, 4, 5, 0.5),
    "fast_draw_gradients_vcvvc": lambda: (S(), 1, 1, 8, 8, 1, 2, .5, 3, .5, 4, 5, .5, 6, 7, .5,
                                          8, .5),
    "fast_draw_rectangle_color": lambda: (1, 1, 8, 8, 1, 2, 3, 4, 0.5, 1),
    "draw_rectangle": lambda: (1.0, 1.0, 9.0, 9.0, 0.0),
    "fill_translucent": lambda: (S(), 1, 1, 8, 8, 0xFF00, 128),
    "init_subsystems": lambda: (),
    "CParticle_new": lambda: (PTYPE, 1.0, 1.0),
    "CParticle_new_size_color": lambda: (PTYPE, 1.0, 1.0, 2.0, 0xFF00FF),
    "CParticle_step": lambda: (P(),),
    "CParticle_dec_ttl": lambda: (P(),),
    "CParticle_dec_ttl_and_render": lambda: (P(), 3, 3),
    "CParticle_attach_beancounter": lambda: (P(), pk.Beancounter()),
    "CParticle_type_cache_clear": lambda: (pk.part_type_create(),),
    "flip_vh": lambda: (S(),),
    "flip_v": lambda: (S(),),
    "flip_h": lambda: (S(),),
    "part_type_alpha2": lambda: (pk.part_type_create(), 0.5, 1.0),
    "part_type_alpha3": lambda: (pk.part_type_create(), 0.5, 1.0, 0.0),
    "part_type_blend": lambda: (pk.part_type_create(), 1.0),
    "part_type_color3": lambda: (pk.part_type_create(), 1, 2, 3),
    "part_type_create": lambda: (),
    "part_type_direction": lambda: (pk.part_type_create(), 0.0, 90.0, 1.0, 1.0),
    "part_type_gravity": lambda: (pk.part_type_create(), 0.5, 270.0),
    "part_type_life": lambda: (pk.part_type_create(), 1.0, 5.0),
    "part_type_orientation": lambda: (pk.part_type_create(), 0.0, 90.0, 1.0, 1.0, 1.0),
    "part_type_scale": lambda: (pk.part_type_create(), 1.0, 2.0),
    "part_type_shape": lambda: (pk.part_type_create(), surface((4, 4), 32, pygame.SRCALPHA)),
    "part_type_size": lambda: (pk.part_type_create(), 1.0, 2.0, 0.1, 0.1),
    "part_type_speed": lambda: (pk.part_type_create(), 1.0, 2.0, 0.1, 0.1),
    "part_type_sprite": lambda: (pk.part_type_create(), sprite_with_frames(), 0.0, 0.0, 1.0),
    "rotoscale": lambda: (S(), 30.0, 1.5, 0.5),
    "scale": lambda: (S(), 1.5, 0.5),
    "set_SDL_screen": lambda: (SCREEN,),
    "RegisterInstancesDict": lambda: (tav6.instances, tav6.Instance, tav6.Controller,
                                      tavapi.py_ParticleSystem),
    "TavSprite_from_surface": lambda: (S(), pk.TavSprite()),
    "Room_Draw": lambda: (base_room(), S()),
    "draw_sprite_ext": lambda: (),
    "__fastpaths__": lambda: (),
}


def test_the_table_covers_every_function():
    assert sorted(FUNCTIONS) == sorted(n for n, v in vars(pk).items()
                                       if isinstance(v, type(pk.breakable)))


def argument_lists(valid):
    """Wrong counts, then every position replaced by every hostile value."""
    yield ()
    yield valid[:-1]
    yield valid + (0,)
    yield valid + (None,) * 8
    for position in range(len(valid)):
        for name in NAMES:
            yield valid[:position] + (hostile(name),) + valid[position + 1:]


def mutations_on(args):
    """Hostile conversions drop the other arguments' contents where they can."""
    def spoil():
        for a in args:
            if type(a) is list:
                a.clear()
            if type(a) is pygame.Surface and a.get_width():
                a.fill(0)
    return spoil


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_function_survives_hostile_arguments(name):
    function = getattr(pk, name)
    for args in argument_lists(FUNCTIONS[name]()):
        MUTATIONS[:] = [mutations_on(args)]
        survive(function, *args)
        MUTATIONS.clear()
        if name in ("set_SDL_screen", "RegisterInstancesDict"):
            pk.set_SDL_screen(SCREEN)
            pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                     tavapi.py_ParticleSystem)


# pelakite_sprites' functions, swept the same way.
SPRITES_FUNCTIONS = {
    "scalecache_add": lambda: (sprite_with_frames(), "k", 0, 8, -6, 30, 0, 0xFF00, 128, 0),
    "draw_sprite_ext": lambda: (sprite_with_frames(), 1, 30.0, 20.0, 1.5, -0.75, 30, 0xFF00, 0.5),
}


@pytest.mark.parametrize("name", list(SPRITES_FUNCTIONS))
def test_sprites_function_survives_hostile_arguments(name):
    assert sorted(SPRITES_FUNCTIONS) == sorted(n for n in vars(pelakite_sprites)
                                               if not n.startswith("__"))
    for args in argument_lists(SPRITES_FUNCTIONS[name]()):
        MUTATIONS[:] = [mutations_on(args)]
        survive(getattr(pelakite_sprites, name), *args)
        MUTATIONS.clear()


SCREENS = ["surf8", "surf16", "surf24", "surf32", "surf32_alpha", "surf_0x0", "surf_0x8",
           "surf_8x0_8bit", "sub32", "sub8", "rle32", "rle32_alpha", "rle8"]
ON_SCREEN = ["fast_draw_rectangle_color", "draw_rectangle", "CParticle_new",
             "CParticle_new_size_color", "CParticle_dec_ttl_and_render", "part_type_shape",
             "part_type_sprite", "TavSprite_from_surface", "Room_Draw"]


@pytest.mark.parametrize("screen_name", SCREENS)
def test_drawing_on_any_registered_screen(screen_name):
    target = hostile(screen_name)
    pk.set_SDL_screen(target)
    ptype = pk.part_type_create()
    pk.part_type_shape(ptype, surface((4, 4), 32, pygame.SRCALPHA))
    pk.part_type_alpha2(ptype, 0.5, 0.25)
    pk.part_type_color3(ptype, 0xFF0000, 0xFF00, 0xFF)
    pk.part_type_life(ptype, 3.0, 3.0)
    additive = pk.part_type_create()
    pk.part_type_blend(additive, 1.0)
    pk.part_type_size(additive, 0.5, 2.0, 0.5, 0.0)
    for kind in (ptype, additive):
        for x, y in ((2.0, 2.0), (-3.0, -3.0), (1e9, -1e9), (math.nan, math.inf)):
            particle = pk.CParticle_new(kind, x, y)
            for offset in ((0, 0), (2**31 - 1, -2**31), (-1, 7)):
                survive(pk.CParticle_dec_ttl_and_render, particle, *offset)
    for name in ON_SCREEN:
        survive(getattr(pk, name), *FUNCTIONS[name]())
    for depth in (8, 16, 24, 32):
        survive(pk.Room_Draw, base_room(), surface((8, 8), depth))
        survive(pk.TavSprite_from_surface, surface((8, 8), depth))


VIEW_VALUES = [0.0, -1.0, math.nan, math.inf, -math.inf, 2.0**31, -2.0**31, 2.0**63, 1e300]
VIEW_CASES = [(member, value) for member in
              ("view_xview", "view_yview", "view_wview", "view_hview", "view_xport",
               "view_yport", "view_wport", "view_hport", "view_hborder", "view_vborder",
               "view_object") for value in VIEW_VALUES]


class Unplaced:
    """A followed instance without a position, or with one that fails to convert."""

    def __init__(self, x=None):
        if x is not None:
            self.x = self.y = x


@pytest.mark.parametrize("member, value", VIEW_CASES, ids=[f"{m}={v}" for m, v in VIEW_CASES])
def test_frame_with_hostile_view_geometry(member, value):
    record = tav6.ObjectRecord("hostile")
    followed = tav6.Instance(record, 5.0, 5.0)
    tav6.instances[7] = Unplaced()
    tav6.instances[8] = Unplaced(Raising())
    tav6.instances[9] = Unplaced(math.nan)
    for target in (followed.id, 7, 8, 9, -1):
        room = base_room()
        room.view_enabled = 1
        room.view_visible = [1, 0, 0, 0, 0, 0, 0, 1]
        for name, settings in (("view_wview", 8), ("view_hview", 8), ("view_wport", 8),
                               ("view_hport", 8), ("view_object", target)):
            getattr(room, name)[0] = settings
            getattr(room, name)[7] = settings
        getattr(room, member)[0] = value
        room.drawn_objects = [followed, None, 5, Raising(), tavapi.py_ParticleSystem()]
        survive(pk.Room_Draw, room, S())
        survive(pk.draw_rectangle, 1.0, 1.0, 4.0, 4.0)  # reads the view just drawn
        room.drawn_objects = []
        room.view_visible = [Raising()] * 8
        survive(pk.Room_Draw, room, S())


SHAPES = SCREENS + ["surf_big"]
HOSTILE["surf_big"] = lambda: surface((40, 24), 32, pygame.SRCALPHA)
PARTICLE_SETTINGS = [
    ("plain", lambda t: None),
    ("tinted", lambda t: pk.part_type_color3(t, 0xFF0000, 0xFF00, 0xFF)),
    ("faded", lambda t: pk.part_type_alpha3(t, 0.5, 0.25, 0.0)),
    ("alpha beyond a byte", lambda t: pk.part_type_alpha2(t, 1e300, -1e300)),
    ("alpha nan", lambda t: pk.part_type_alpha2(t, math.nan, math.nan)),
    ("resized", lambda t: pk.part_type_size(t, 0.5, 2.0, 0.25, 0.5)),
    ("size nan", lambda t: pk.part_type_size(t, math.nan, math.nan, math.nan, math.nan)),
    ("size inf", lambda t: pk.part_type_size(t, math.inf, math.inf, 0.0, 0.0)),
    ("size negative", lambda t: pk.part_type_size(t, -2.0, -1.0, -1.0, 0.0)),
    ("scale huge", lambda t: pk.part_type_scale(t, 1e300, -1e300)),
    ("rotated", lambda t: pk.part_type_orientation(t, 0.0, 360.0, 45.0, 10.0, 1.0)),
    ("orientation inf", lambda t: pk.part_type_orientation(t, math.inf, math.nan, math.inf,
                                                           math.inf, math.nan)),
    ("additive", lambda t: pk.part_type_blend(t, 1.0)),
    ("blend mode huge", lambda t: pk.part_type_blend(t, 1e300)),
    ("life nan", lambda t: pk.part_type_life(t, math.nan, math.nan)),
    ("life zero", lambda t: pk.part_type_life(t, 0.0, 0.0)),
    ("life negative", lambda t: pk.part_type_life(t, -5.0, -1.0)),
    ("speed inf", lambda t: (pk.part_type_speed(t, math.inf, math.inf, math.nan, 1e300),
                             pk.part_type_direction(t, math.nan, math.inf, 0.0, 0.0),
                             pk.part_type_gravity(t, math.inf, math.nan))),
]


@pytest.mark.parametrize("shape", SHAPES)
def test_particles_of_any_shape_and_setting(shape):
    for _, setting in PARTICLE_SETTINGS:
        for additive_too in (False, True):
            kind = pk.part_type_create()
            image = hostile(shape)
            image.fill((255, 255, 255, 200))
            try:
                pk.part_type_shape(kind, image)
            except Exception:
                break
            pk.part_type_life(kind, 10.0, 10.0)
            survive(setting, kind)
            if additive_too:
                survive(pk.part_type_blend, kind, 1.0)
            beans = pk.Beancounter()
            for x, y in ((3.0, 3.0), (-20.0, 5.0), (637.0, 479.0), (math.nan, math.inf)):
                particle = pk.CParticle_new_size_color(kind, x, y, 1.5, 0x336699)
                survive(pk.CParticle_attach_beancounter, particle, beans)
                for _ in range(4):
                    survive(pk.CParticle_step, particle)
                    survive(pk.CParticle_dec_ttl_and_render, particle, 0, 0)
            survive(pk.CParticle_type_cache_clear, kind)


@pytest.mark.parametrize("frames", ["surf32", "surf8", "surf_0x0", "sub32", "none", "tavvar_int"])
def test_particle_sprites_and_scale_cache_with_any_frames(natives, frames):
    sprite = pk.TavSprite()
    sprite.name = "hostile_frames"
    for subimages in ([hostile(frames)], [], hostile(frames), [None, hostile(frames)]):
        try:
            sprite.subimages = subimages
        except Exception:
            continue
        kind = pk.part_type_create()
        pk.part_type_life(kind, 10.0, 10.0)
        survive(pk.part_type_sprite, kind, sprite, 1.0, 1.0, 1.0)
        survive(pk.CParticle_dec_ttl_and_render, pk.CParticle_new(kind, 2.0, 2.0), 0, 0)
        for arguments in ((0, 8, 8, 0, 0, -1, 255, 0), (1, 4, 4, 30, 0, 0xFF00, 128, 1),
                          (-1, 0, 0, 0, 0, -1, 0, 0), (2**31 - 1, -4, -4, -90, 0, 0, -1, 1),
                          (0, 1, 1, 2**31 - 1, 0, -2**31, 2**31 - 1, 0)):
            call_native(lambda lib, key: [lib.sprite_scalecache_add(sprite, key, *arguments)],
                        natives, ("key", arguments))


def replace_views(room):
    for name in ("view_xview", "view_wview", "view_xport", "view_wport", "view_object"):
        setattr(room, name, None)


DRAW_ACTIONS = {
    "drop the drawn objects": lambda room: setattr(room, "drawn_objects", None),
    "empty the drawn objects": lambda room: room.drawn_objects.clear(),
    "drop the tiles": lambda room: setattr(room, "tiles", None),
    "replace the views": replace_views,
    "turn views off": lambda room: setattr(room, "view_enabled", 0),
    "hide every view": lambda room: setattr(room, "view_visible", None),
    "draw the room again": lambda room: pk.Room_Draw(room, S()),
    "register another screen": lambda room: swap_screen(),
    "register another engine": lambda room: swap_registration(),
    "pop the self stack": lambda room: tavapi.py_self_stack.clear(),
    "raise": lambda room: boom(),
}


class Acting:
    """A drawn instance whose drawing changes the frame being drawn."""

    depth = 0

    def __init__(self, room, action, views):
        self.room, self.action, self.drawing = room, action, False
        self.object_index = tav6.ObjectRecord("acting")
        self.x = self.y = 1.0
        self.sprite_index, self.image_index = None, 0
        self.image_xscale = self.image_yscale = self.image_alpha = 1.0
        self.image_angle, self.image_blend = 0, 0xFFFFFF
        self.py_Draw = compile("acting.Draw()", "<draw>", "exec") if views else 1

    def Draw(self):
        if not self.drawing:  # once per frame, so that drawing the room again ends
            self.drawing = True
            try:
                self.action(self.room)
            finally:
                self.drawing = False


@pytest.mark.parametrize("views", [False, True])
@pytest.mark.parametrize("action", list(DRAW_ACTIONS))
def test_draw_code_that_changes_the_frame(action, views):
    pk.set_SDL_screen(surface((64, 48), 32))  # held by the registry alone
    room = base_room()
    background = pk.BackgroundData()
    background.surf = surface((8, 8), 32)
    tav6.game.backgrounds.append(background)  # the fixture restores the list
    tile = pk.RoomTileData()
    tile.background_idx, tile.w, tile.h = len(tav6.game.backgrounds) - 1, 4, 4
    room.tiles = [tile]
    if views:
        room.view_enabled = 1
        room.view_visible = [1, 1, 0, 0, 0, 0, 0, 0]
        for v in (0, 1):
            for name, value in (("view_wview", 8), ("view_hview", 8), ("view_wport", 16),
                                ("view_hport", 16), ("view_object", -1)):
                getattr(room, name)[v] = value
    actors = [Acting(room, DRAW_ACTIONS[action], views) for _ in range(3)]
    tavapi.acting = actors[0]
    room.drawn_objects = actors + [tavapi.py_ParticleSystem()]
    stack = list(tavapi.py_self_stack)
    for _ in range(2):
        survive(pk.Room_Draw, room, S())
    if action != "pop the self stack":
        assert tavapi.py_self_stack == stack


# --- registration with the wrong kinds -------------------------------------------------------

REGISTRY_USERS = [
    lambda: pk.InstanceList().append(1),
    lambda: pk.InstanceList([tav6.Instance(None)]).remove(1),
    lambda: pk.InstanceList([1]).__setitem__(0, 2),
    lambda: pk.Room_Draw(base_room(), S()),
    lambda: pk.TavRoom().Create(),
    lambda: pk.TavRoom().AddInstance(1),
    lambda: pickle.loads(pickle.dumps(pk.TavSprite())),
    lambda: pickle.loads(pickle.dumps(pk.BackgroundData())),
    lambda: pk.part_type_shape(pk.part_type_create(), S()),
]


@pytest.mark.parametrize("position", range(4))
def test_registration_of_wrong_kinds_then_use(position):
    valid = FUNCTIONS["RegisterInstancesDict"]()
    for name in NAMES:
        args = valid[:position] + (hostile(name),) + valid[position + 1:]
        try:
            pk.RegisterInstancesDict(*args)
        except Exception:
            continue
        for use in REGISTRY_USERS:
            survive(use)
    pk.RegisterInstancesDict(*valid)


def swap_screen():
    """Registers a new display, releasing the previous one if nothing else holds it."""
    pk.set_SDL_screen(surface((64, 48), 32))


def swap_registration():
    pk.RegisterInstancesDict({1: tav6.Instance(tav6.ObjectRecord("swapped"))}, int, float, str)


class Colour:
    """Drawing properties whose colour and alpha change the registered engine when read."""

    def __init__(self, action):
        self.action = action

    @property
    def color(self):
        self.action()
        return (1, 2, 3)

    @property
    def alpha(self):
        self.action()
        return 0.5


@pytest.mark.parametrize("action", [swap_screen, swap_registration])
@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_conversions_that_replace_the_engine_midway(name, action, monkeypatch):
    """A conversion during a call registers another screen or engine: whatever the call took
    from the registry before must still be valid."""
    monkeypatch.setattr(tavapi, "py_draw_props", Colour(action))
    monkeypatch.setattr(tavapi, "room", base_room())
    valid = FUNCTIONS[name]()
    for position in range(len(valid)):
        pk.set_SDL_screen(surface((64, 48), 32))  # held by the registry alone
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                 tavapi.py_ParticleSystem)
        MUTATIONS[:] = [action]
        survive(getattr(pk, name), *(valid[:position] + (Mutating(),) + valid[position + 1:]))
    if name == "draw_rectangle":
        for action_args in ((1.0, 1.0, 5.0, 5.0), (1.0, 1.0, 5.0, 5.0, 1.0)):
            pk.set_SDL_screen(surface((64, 48), 32))
            survive(pk.draw_rectangle, *action_args)
    MUTATIONS.clear()


@pytest.mark.parametrize("action", [swap_screen, swap_registration])
def test_instance_lists_and_rooms_when_the_engine_is_replaced_midway(action):
    for use in (lambda: pk.InstanceList([1]).append(Mutating()),
                lambda: pk.InstanceList([1]).insert(0, Mutating()),
                lambda: pk.InstanceList([1]).remove(Mutating()),
                lambda: pk.InstanceList([1]).__setitem__(0, Mutating()),
                lambda: pk.InstanceList([1]).__setstate__(Shrinking([Mutating()] * 8)),
                lambda: pk.TavRoom().SetBackgroundIndex(Mutating(), Mutating()),
                lambda: pk.TavVar(5)[(Mutating(), Mutating())]):
        pk.set_SDL_screen(surface((64, 48), 32))
        MUTATIONS[:] = [action]
        survive(use)
    MUTATIONS.clear()


@pytest.mark.parametrize("value", ["none", "raising", "lying", "huge_range", "str", "dict",
                                   "shrinking", "tavvar_int", "instancelist"])
@pytest.mark.parametrize("listing", ["rooms", "sprites", "backgrounds"])
def test_resources_when_the_game_lists_are_wrong(monkeypatch, listing, value):
    monkeypatch.setattr(tav6.game, listing, hostile(value))
    for resource in (pk.TavRoom(), pk.TavSprite(), pk.BackgroundData(), sprite_instance()):
        for use in (str, int, float, lambda r: r == r, lambda r: r < pk.TavRoom(),
                    lambda r: pickle.loads(pickle.dumps(r)), lambda r: pk.TavVar(5)[r]):
            survive(use, resource)


# --- the types' methods and slots ------------------------------------------------------------

def sprite_instance():
    sprite = sprite_with_frames()
    sprite.name = "hostile_sprite"
    return sprite


TYPE_INSTANCES = {
    "TavVar": [lambda: pk.TavVar(5), lambda: pk.TavVar([1, 2]), tavvar_holding_itself,
               lambda: pk.TavVar.__new__(pk.TavVar)],
    "TavSprite": [pk.TavSprite, sprite_instance],
    "BackgroundData": [pk.BackgroundData],
    "RoomTileData": [pk.RoomTileData],
    "InstanceList": [pk.InstanceList, lambda: pk.InstanceList([1, 2, None])],
    "TavRoom": [pk.TavRoom, base_room],
    "Floatlist8": [pk.Floatlist8],
    "Beancounter": [pk.Beancounter],
}


def type_entries(type_name):
    kind = getattr(pk, type_name)
    return [name for name, value in vars(kind).items()
            if callable(value) or hasattr(value, "__get__")]


def spoiler(obj):
    """What a Mutating argument does to the object under test: empties what it can."""
    def spoil():
        # type(), not isinstance(): a variable forwards __class__ to its value
        if type(obj) is pk.InstanceList:
            obj.clear()
        elif type(obj) is pk.TavVar:
            pk.TavVar.__init__(obj, 0)
        elif type(obj) is pk.TavRoom:
            obj.drawn_objects = None
            obj.tiles = None
    return spoil


MEMBER_KINDS = (types.MemberDescriptorType, types.GetSetDescriptorType)
TYPE_CASES = [(t, entry) for t in TYPE_INSTANCES for entry in type_entries(t)]


@pytest.mark.parametrize("type_name, entry", TYPE_CASES, ids=[f"{t}.{e}" for t, e in TYPE_CASES])
def test_type_entry_survives_hostile_arguments(type_name, entry):
    kind = getattr(pk, type_name)
    attribute = vars(kind)[entry]
    for make in TYPE_INSTANCES[type_name]:
        obj = make()
        MUTATIONS[:] = [spoiler(obj)]
        if callable(attribute) and not isinstance(attribute, MEMBER_KINDS):
            bound = getattr(kind, entry)
            survive(bound, obj)
            survive(bound, obj, *(None,) * 5)
            for name in NAMES:
                survive(bound, obj, hostile(name))
                survive(bound, obj, hostile(name), hostile(name))
                survive(bound, obj, 0, hostile(name))
                survive(bound, obj, hostile(name), 1)
            survive(bound, hostile("object"))  # a method of one type on another's object
        else:
            # a member: store every hostile value, then use the object as the game would
            for name in NAMES:
                obj = make()
                try:
                    setattr(obj, entry, hostile(name))
                except Exception:
                    continue
                survive(getattr, obj, entry)
                use_whole_object(obj)
            survive(delattr, make(), entry)
        MUTATIONS.clear()


WHOLE_OBJECT_USES = (str, repr, int, float, bool, hash, len, abs, iter, pickle.dumps,
                     lambda o: pickle.loads(pickle.dumps(o)), lambda o: o == o,
                     lambda o: o < 1, lambda o: o + 1, lambda o: o[0], lambda o: o.__reduce__())


def use_whole_object(obj):
    for use in WHOLE_OBJECT_USES:
        survive(use, obj)
    # the engine renders a room-sized background with pygame: a room of 2**31 rows asks for
    # more memory than the sanitizer's allocator hands out
    if type(obj) is pk.TavRoom and abs(obj.room_width * obj.room_height) <= 1 << 24:
        survive(pk.Room_Draw, obj, S())
        obj.view_enabled = 1
        obj.view_visible = [1] * 8
        survive(pk.Room_Draw, obj, S())


OPERATORS = [
    lambda a, b: a + b, lambda a, b: b + a, lambda a, b: a - b, lambda a, b: b - a,
    # an InstanceList repeats as a list does: by 2**31 it asks for more memory than there is
    lambda a, b: a * b if type(a) is not pk.InstanceList else a,
    lambda a, b: a / b, lambda a, b: b / a, lambda a, b: a // b,
    lambda a, b: a % b, lambda a, b: divmod(a, b), lambda a, b: a ** b, lambda a, b: a << b,
    lambda a, b: a & b, lambda a, b: a == b, lambda a, b: a < b, lambda a, b: b >= a,
    lambda a, b: a[b], lambda a, b: a.__setitem__(b, b), lambda a, b: a.__setitem__(b, a),
    lambda a, b: a.__setitem__((b, b), 1), lambda a, b: a.__delitem__(b),
    lambda a, b: a[(b, 0)], lambda a, b: a[(0, b)], lambda a, b: a(b),
    lambda a, b: getattr(a, "x", b), lambda a, b: setattr(a, "x", b),
    lambda a, b: b in a, lambda a, b: operator_iadd(a, b), lambda a, b: operator_isub(a, b),
]


def operator_iadd(a, b):
    a += b
    return a


def operator_isub(a, b):
    a -= b
    return a


@pytest.mark.parametrize("type_name", list(TYPE_INSTANCES))
def test_type_slots_survive_hostile_operands(type_name):
    for make in TYPE_INSTANCES[type_name]:
        for name in NAMES:
            for op in OPERATORS:
                obj = make()
                MUTATIONS[:] = [spoiler(obj)]
                survive(op, obj, hostile(name))
                MUTATIONS.clear()
        use_whole_object(make())


STATEFUL = [(t, i) for t in TYPE_INSTANCES for i, _ in enumerate(TYPE_INSTANCES[t])
            if t not in ("TavVar", "Beancounter")]


@pytest.mark.parametrize("type_name, which", STATEFUL,
                         ids=[f"{t}-{i}" for t, i in STATEFUL])
def test_setstate_with_each_item_hostile(type_name, which):
    """A pickled state of the right shape with one item of a wrong kind (a member's pair keeps
    its name and gets the hostile value)."""
    make = TYPE_INSTANCES[type_name][which]
    state = make().__reduce__()[2]
    for position in range(len(state)):
        for name in NAMES:
            item = hostile(name)
            if type(state[position]) is tuple and len(state[position]) == 2:
                item = (state[position][0], item)
            obj = make()
            MUTATIONS[:] = [spoiler(obj)]
            hostile_state = state[:position] + (item,) + state[position + 1:]
            survive(obj.__setstate__, hostile_state)
            MUTATIONS.clear()
            survive(obj.__reduce__)
    for cut in (0, 1, len(state) // 2, len(state) - 1):
        survive(make().__setstate__, state[:cut])
        survive(make().__setstate__, list(state[:cut]))


# --- the exported natives with object arguments ----------------------------------------------

@pytest.fixture(scope="module")
def natives(lib):
    obj, c_int, c_char_p = ctypes.py_object, ctypes.c_int, ctypes.c_char_p
    signatures = {
        "invoke": ([obj, obj], ctypes.c_void_p),
        "invoke_4": ([obj, obj, obj, obj, obj], ctypes.c_void_p),
        "GetFirstInstance": ([obj], ctypes.c_void_p),
        "Game_Sequence_Index": ([obj, c_char_p], ctypes.c_void_p),
        "Game_Sequence_Index_F": ([obj, c_char_p], ctypes.c_void_p),
        "Game_Sequence_Index_S": ([obj, c_char_p], ctypes.c_void_p),
        "seqi": ([obj, ctypes.c_int32], ctypes.c_int32),
        "Object_AsInt_richcompare": ([obj, obj, c_int], ctypes.c_void_p),
        "Object_AsInt_compare": ([obj, obj], c_int),
        "membertuple": ([obj, obj], ctypes.c_void_p),
        "load_membertuple": ([obj, obj], ctypes.c_void_p),
        "color_as_int": ([obj], ctypes.c_uint32),
        "PushSelf": ([obj], None),
        "PopSelf": ([], None),
    }
    for name, (argtypes, restype) in signatures.items():
        getattr(lib, name).argtypes = argtypes
        getattr(lib, name).restype = restype
    lib.sprite_scalecache_add.argtypes = [obj, obj] + [c_int] * 8
    lib.sprite_scalecache_add.restype = ctypes.c_void_p
    return lib


def no_references(*results):
    return []


def released(address):
    if address:
        ctypes.pythonapi.Py_DecRef(ctypes.cast(address, ctypes.py_object).value)


NATIVE_CALLS = {
    "invoke": lambda lib, h: [lib.invoke(h, h), lib.invoke(len, h), lib.invoke(h, (h,))],
    "invoke_4": lambda lib, h: [lib.invoke_4(h, h, h, h, h), lib.invoke_4(max, h, 1, 2, 3)],
    "GetFirstInstance": lambda lib, h: [lib.GetFirstInstance(h)],
    "Game_Sequence_Index": lambda lib, h: [lib.Game_Sequence_Index(h, b"rooms"),
                                           lib.Game_Sequence_Index(h, b"no_such")],
    "Game_Sequence_Index_F": lambda lib, h: [lib.Game_Sequence_Index_F(h, b"sprites")],
    "Game_Sequence_Index_S": lambda lib, h: [lib.Game_Sequence_Index_S(h, b"backgrounds")],
    "seqi": lambda lib, h: no_references(lib.seqi(h, 0), lib.seqi(h, -1),
                                         lib.seqi(h, 2**31 - 1)),
    "Object_AsInt_richcompare": lambda lib, h: [lib.Object_AsInt_richcompare(h, 1, op)
                                                for op in (0, 2, 5, 6, -1)],
    "Object_AsInt_compare": lambda lib, h: no_references(lib.Object_AsInt_compare(h, h)),
    "membertuple": lambda lib, h: [lib.membertuple(pk.TavRoom(), h),
                                   lib.membertuple(h, ())],
    "load_membertuple": lambda lib, h: [lib.load_membertuple(pk.TavRoom(), (h,)),
                                        lib.load_membertuple(pk.TavRoom(), ((h, h),)),
                                        lib.load_membertuple(pk.RoomTileData(), (("x", h),)),
                                        lib.load_membertuple(h, (("x", 1),))],
    "color_as_int": lambda lib, h: no_references(lib.color_as_int(h)),
    "PushSelf": lambda lib, h: no_references(lib.PushSelf(h), lib.PopSelf()),
    "sprite_scalecache_add": lambda lib, h: [
        lib.sprite_scalecache_add(sprite_instance(), h, 0, 8, 8, 30, 0, 0xFF00, 128, 0),
        lib.sprite_scalecache_add(sprite_instance(), (1,), 5, -8, 2**31 - 1, -2**31, 0, -1,
                                  -5, 1)],
}


def call_native(call, lib, value):
    try:
        results = call(lib, value)
    except Exception:
        return
    assert pk.breakable() is None
    for address in results or ():
        released(address)


@pytest.mark.parametrize("name", list(NATIVE_CALLS))
def test_native_survives_hostile_objects(natives, name):
    stack = list(tavapi.py_self_stack)
    for value_name in NAMES:
        call_native(NATIVE_CALLS[name], natives, hostile(value_name))
    assert tavapi.py_self_stack == stack
