"""Start-up, the function table, the published types and registration."""

import ctypes
import os
import re
import sys
import types

import pygame
import pytest

import tav6
import tavapi
from conftest import ROOT, run_python

# The module's functions in table order; each area adds its own at their places.
FUNCTIONS = [
    "breakable",
    "fast_draw_gradient_v",
    "fast_draw_gradients_vc",
    "fast_draw_gradients_vv",
    "fast_draw_gradients_vcv",
    "fast_draw_gradients_vcvvc",
    "fast_draw_rectangle_color",
    "draw_rectangle",
    "fill_translucent",
    "init_subsystems",
    "CParticle_new",
    "CParticle_new_size_color",
    "CParticle_step",
    "CParticle_dec_ttl",
    "CParticle_dec_ttl_and_render",
    "CParticle_attach_beancounter",
    "CParticle_type_cache_clear",
    "flip_vh",
    "flip_v",
    "flip_h",
    "part_type_alpha2",
    "part_type_alpha3",
    "part_type_blend",
    "part_type_color3",
    "part_type_create",
    "part_type_direction",
    "part_type_gravity",
    "part_type_life",
    "part_type_orientation",
    "part_type_scale",
    "part_type_shape",
    "part_type_size",
    "part_type_speed",
    "part_type_sprite",
    "rotoscale",
    "scale",
    "set_SDL_screen",
    "RegisterInstancesDict",
    "TavSprite_from_surface",
    "Room_Draw",
    "draw_sprite_ext",
]
TYPES = [
    "TavVar",
    "TavSprite",
    "BackgroundData",
    "RoomTileData",
    "InstanceList",
    "TavRoom",
    "Floatlist8",
    "Beancounter",
]


def test_function_table_in_order(pk):
    names = [name for name, value in vars(pk).items()
             if isinstance(value, types.BuiltinFunctionType) and not name.startswith("__")]
    assert names == FUNCTIONS
    assert pk.__doc__ is None
    assert pk.breakable.__doc__ == "A hook for GDB."
    assert pk.RegisterInstancesDict.__doc__ == "Store data for InstanceList."


def test_published_types(pk):
    published = [name for name, value in vars(pk).items() if isinstance(value, type)]
    assert published == TYPES


def test_namespace_is_the_functions_and_types_and_a_version(pk):
    assert [name for name in vars(pk) if not name.startswith("__")] == FUNCTIONS + TYPES
    with open(os.path.join(ROOT, "meson.build")) as build:
        declared = re.search(r"version: '([^']+)'", build.read()).group(1)
    assert pk.__version__ == declared


# The layout the drawing loop's attribute reader reads, and what tells the hit memo a changed
# dict, on each interpreter that the module knows.
FAST_PATHS = {
    (3, 11): ("values before the object head (CPython 3.11)", "dict version tags"),
    (3, 12): ("values behind the managed dict word (CPython 3.12)", "dict watcher"),
    (3, 13): ("inline values after the object head (CPython 3.13)", "dict watcher"),
}


def test_fast_paths_are_on_for_this_interpreter(pk):
    state = pk.__fastpaths__()
    assert (state["attribute_reader"], state["hit_memo"]) == FAST_PATHS[sys.version_info[:2]]
    assert state["attribute_reader_on"] and state["hit_memo_on"]
    try:
        off = pk.__fastpaths__(attribute_reader=False, hit_memo=False)
        assert not off["attribute_reader_on"] and not off["hit_memo_on"]
        assert pk.__fastpaths__(hit_memo=None)["hit_memo_on"] is False  # None leaves it
    finally:
        on = pk.__fastpaths__(attribute_reader=True, hit_memo=True)
    assert on["attribute_reader_on"] and on["hit_memo_on"]


@pytest.mark.parametrize("args, kwargs", [((True,), {}), ((), {"attribute_reader": 1}),
                                          ((), {"hit_memo": "yes"}), ((), {"other": True})])
def test_fast_paths_refuse_other_settings(pk, args, kwargs):
    before = pk.__fastpaths__()
    with pytest.raises(TypeError):
        pk.__fastpaths__(*args, **kwargs)
    assert pk.__fastpaths__() == before


def test_state_after_import_before_registration():
    out = run_python(
        "import ctypes, sys, tav6, tavapi, pelakite\n"
        "lib = ctypes.PyDLL(pelakite.__file__)\n"
        "lib.color_as_int.restype = ctypes.c_uint32\n"
        "lib.color_as_int.argtypes = [ctypes.py_object]\n"
        "print(hex(lib.color_as_int((1, 2))))\n"
        "lib.PushSelf.argtypes = [ctypes.py_object]\n"
        "try:\n"
        "    lib.PushSelf(1)\n"
        "except RuntimeError as e:\n"
        "    print('RuntimeError', 'RegisterInstancesDict' in str(e))\n"
        "lib.Game_Sequence_Index_S.restype = ctypes.py_object\n"
        "lib.Game_Sequence_Index_S.argtypes = [ctypes.py_object, ctypes.c_char_p]\n"
        "tav6.game.rooms.append(r := object())\n"
        "print(lib.Game_Sequence_Index_S(r, b'rooms'))\n"
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:3] == ["0xffffff", "RuntimeError True", "0"]


def test_import_without_engine_creates_empty_engine_modules():
    out = run_python("import sys, pelakite\nprint(type(sys.modules['tav6']).__name__, "
                     "sorted(k for k in vars(sys.modules['tavapi']) if not k.startswith('__')))")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "module []"


@pytest.mark.parametrize("depth, masks, white", [
    (16, (0xF800, 0x07E0, 0x001F, 0), 0xFFFF),
    (32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), 0xFFFFFF),
    (32, (0xFF, 0xFF00, 0xFF0000, 0), 0xFFFFFF),
])
def test_color_white_from_screen_masks(pk, lib, screen, depth, masks, white):
    surface = pygame.Surface((4, 4), 0, depth, masks)
    pk.set_SDL_screen(surface)
    lib.color_as_int.restype = ctypes.c_uint32
    lib.color_as_int.argtypes = [ctypes.py_object]
    assert lib.color_as_int(()) == white


def test_set_screen_twice_keeps_surface_alive(pk, lib, screen):
    surface = pygame.Surface((8, 8), 0, 32)
    before = sys.getrefcount(surface)
    pk.set_SDL_screen(surface)
    pk.set_SDL_screen(surface)
    assert sys.getrefcount(surface) == before + 1
    lib.color_as_int.restype = ctypes.c_uint32
    lib.color_as_int.argtypes = [ctypes.py_object]
    assert lib.color_as_int((0, 0, 255)) == 0xFF
    surface.fill((1, 2, 3))
    assert surface.get_at((7, 7))[:3] == (1, 2, 3)
    pk.set_SDL_screen(screen)
    assert sys.getrefcount(surface) == before


@pytest.mark.parametrize("bad", [5, None, "screen", pygame.Rect(0, 0, 1, 1)])
def test_set_screen_refuses_non_surface(pk, lib, screen, bad):
    with pytest.raises(TypeError, match="pygame Surface"):
        pk.set_SDL_screen(bad)
    lib.color_as_int.restype = ctypes.c_uint32
    lib.color_as_int.argtypes = [ctypes.py_object]
    assert lib.color_as_int(()) == screen.get_masks()[0] | screen.get_masks()[1] | screen.get_masks()[2]


def register_default(pk):
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)


def test_second_registration_replaces_its_entries(pk, lib):
    lib.PushSelf.argtypes = [ctypes.py_object]
    old_stack, new_stack = tavapi.py_self_stack, []
    instances = {}
    try:
        tavapi.py_self_stack = new_stack
        pk.RegisterInstancesDict(instances, int, float, str)
        refs = sys.getrefcount(instances)
        lib.PushSelf("pushed")
        lib.PopSelf()
        assert new_stack == [] and old_stack == []
        tavapi.py_self_stack = old_stack
        register_default(pk)
        assert sys.getrefcount(instances) == refs - 1
    finally:
        tavapi.py_self_stack = old_stack
        register_default(pk)


@pytest.mark.parametrize("module, name", [
    (tav6, "Room_Leave"), (tav6, "SpriteData_load_images"), (tav6, "EV_DRAW"),
    (tavapi, "py_self_stack"), (tavapi.pygame, "Surface"),
])
def test_registration_with_missing_attribute_changes_nothing(pk, lib, module, name):
    saved = getattr(module, name)
    tavapi_stack = tavapi.py_self_stack
    decoy = {}
    delattr(module, name)
    try:
        with pytest.raises(AttributeError, match=name):
            pk.RegisterInstancesDict(decoy, int, float, str)
    finally:
        setattr(module, name, saved)
    assert sys.getrefcount(decoy) == 2  # the registry kept nothing of the failed call
    lib.PushSelf.argtypes = [ctypes.py_object]
    previous = tavapi.self
    lib.PushSelf("x")
    assert tavapi_stack == [previous] and tavapi.self == "x"  # still the registered stack
    lib.PopSelf()
    assert tavapi_stack == [] and tavapi.self is previous


@pytest.mark.parametrize("call", [
    lambda pk: pk.RegisterInstancesDict(1, 2, 3),
    lambda pk: pk.RegisterInstancesDict(1, 2, 3, 4, 5),
    lambda pk: pk.set_SDL_screen(),
    lambda pk: pk.set_SDL_screen(1, 2),
])
def test_parse_errors(pk, call):
    with pytest.raises(TypeError):
        call(pk)


def test_init_subsystems(pk):
    assert pk.init_subsystems() is None
    assert pk.init_subsystems(1, "ignored") is None


def test_init_subsystems_many_times_keeps_the_display():
    """SDL 2 counts subsystem starts in a byte: the 256th start used to restart video and free
    the registered display's surface under the module."""
    result = run_python(
        "import boot, pygame\n"
        "pk, screen = boot.start((32, 24))\n"
        "for _ in range(300):\n"
        "    pk.init_subsystems()\n"
        "assert pygame.display.get_surface() is screen\n"
        "pk.fast_draw_rectangle_color(2, 2, 5, 5, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0, 0)\n"
        "assert screen.get_at((3, 3))[:3] == (255, 255, 255), screen.get_at((3, 3))\n"
        "pygame.display.quit()\n"
        "pk.init_subsystems()\n"
        "assert pygame.display.get_init()\n"
        "print('drawn')\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().endswith("drawn")


def test_draw_sprite_ext_is_disabled(pk, cout):
    with pytest.raises(SystemError):
        pk.draw_sprite_ext(1, 2, 3)
    out, err = cout()
    assert err == ("This does not behave properly on Mac, and does not provide the desired "
                   "speed boost on Linux.\n")


# Each draws a white square around (45, 35) on the registered display, with what it does once
# the display has quit: a rectangle fails, a particle (drawn every frame) is skipped.
DISPLAY_USERS = {
    "rectangle": ("pk.fast_draw_rectangle_color(40, 30, 50, 40, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, "
                  "0xFFFFFF, 1.0, 0)",
                  "RuntimeError pelakite: the registered display surface is gone (display quit)"),
    "particle": ("shape = pygame.Surface((10, 10), pygame.SRCALPHA, 32)\n"
                 "shape.fill((255, 255, 255, 255))\n"
                 "t = pk.part_type_create()\n"
                 "pk.part_type_shape(t, shape)\n"
                 "pk.CParticle_dec_ttl_and_render(pk.CParticle_new(t, 45, 35), 0, 0)",
                 "not drawn"),
}

DISPLAY_CHANGE = """
import boot, pygame
pk, screen = boot.start((32, 24), 32)
new = pygame.display.set_mode((64, 48), 0, 32)
print(new is screen, screen.get_size())
new.fill((0, 0, 0))
{draw}
print(tuple(new.get_at((45, 35)))[:3])
pygame.display.quit()
try:
{indented}
except Exception as e:
    print(type(e).__name__, e)
else:
    print("not drawn")
"""


@pytest.mark.parametrize("user", sorted(DISPLAY_USERS))
def test_display_mode_change_draws_on_the_new_display_and_never_on_a_freed_one(user):
    """pygame keeps its display Surface object and re-points it on set_mode, and empties it on
    quit; the registered display follows it instead of keeping the first SDL surface."""
    draw, after_quit = DISPLAY_USERS[user]
    indented = "\n".join("    " + line for line in draw.split("\n"))
    out = run_python(DISPLAY_CHANGE.format(draw=draw, indented=indented))
    assert out.returncode == 0, out.stderr
    lines = out.stdout.strip().split("\n")
    assert lines == ["True (64, 48)", "(255, 255, 255)", after_quit]
