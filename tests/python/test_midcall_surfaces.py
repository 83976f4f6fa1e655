"""Python code that runs in the middle of a draw (a collection's callbacks, a finalizer) and
re-initialises or drops the Surface the draw reads from: the draw goes on with pixels that are
still there, and nothing reads freed memory (the sanitizer run checks every case)."""

import contextlib
import ctypes
import gc
import sys

import pygame
import pytest

import pelakite_batch
import tavapi
from particle_records import particle_record

BACKGROUND = (0, 0, 100)


def _inside(call, args):
    # No allocation of its own: a collection while this is the innermost Python frame started
    # inside the native call.
    return call(*args)


@contextlib.contextmanager
def reinitialised_mid_call(surface, colour, size=None):
    """Within the block, _inside(...) re-initialises `surface` (same flags, its size or `size`,
    refilled with `colour`, a new SDL surface: pygame frees the old one) at every collection
    that starts during the native call, and every allocation of a tracked object starts a
    collection. Yields the list of the re-initialisations done. Each new SDL surface is blitted
    once, so that it has a blit map for SDL to free with it: a conversion of the freed surface
    then crashes rather than reading its stale pixels unseen."""
    size, flags, depth = size or surface.get_size(), surface.get_flags(), surface.get_bitsize()
    done, ballast = [], []
    scratch = pygame.Surface((1, 1), 0, 32)

    def callback(phase, info):
        if phase == "stop":
            # Tracked objects counted, so that the next allocation collects, and tuples of the
            # key lengths taken off the interpreter's free lists, so that the key tuple the call
            # makes is such an allocation.
            ballast.append([tuple(range(n)) for n in (4, 5) for _ in range(100)])
        elif sys._getframe(1).f_code is _inside.__code__:
            surface.__init__(size, flags & pygame.SRCALPHA, depth)
            surface.fill(colour)
            scratch.blit(surface, (0, 0))
            done.append(size)

    # The free lists hold up to 2,000 tuples of each length: all taken, as in the callback.
    drained = [tuple(range(n)) for n in (4, 5) for _ in range(2100)]
    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1)
    try:
        gc.collect()
        yield done
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(callback)
        del drained


@pytest.fixture
def target(pk, screen):
    surface = pygame.Surface((64, 48), 0, 32)
    surface.fill(BACKGROUND)
    pk.set_SDL_screen(surface)
    return surface


def rgb(surface, x, y):
    return tuple(surface.get_at((x, y)))[:3]


# Each path that prepares an image from the shape, and the colour its middle pixel comes out.
PARTICLE_PATHS = {
    "resized": (dict(size=(2.0, 2.0, 0.0, 0.0)), (255, 255, 255)),
    "faded": (dict(alpha3=(0.5, 0.5, 0.5)), (125, 125, 175)),
    "tinted": (dict(color3=(0xFF, 0xFF, 0xFF)), (255, 0, 0)),
    "additive resized": (dict(size=(2.0, 2.0, 0.0, 0.0), alpha3=(0.5, 0.5, 0.5), blend=(1.0,)),
                         (127, 127, 227)),
}


@pytest.mark.parametrize("caller", ["per-particle", "batch"])
@pytest.mark.parametrize("path", PARTICLE_PATHS)
def test_particle_shape_reinitialised_while_its_image_is_prepared(pk, target, caller, path):
    settings, expected = PARTICLE_PATHS[path]
    shape = pygame.Surface((6, 6), pygame.SRCALPHA, 32)
    shape.fill((255, 255, 255, 255))
    t = pk.part_type_create()
    pk.part_type_shape(t, shape)
    for setter, args in settings.items():
        getattr(pk, "part_type_" + setter)(t, *args)
    # A first image stored under the scratch key, so that the next miss makes a new key tuple.
    size = settings.get("size", (1.0,))[0]
    pk.CParticle_dec_ttl_and_render(pk.CParticle_new_size_color(t, 40, 40, size, 0x00FF00), 0, 0)
    p = pk.CParticle_new(t, 20, 20)
    with reinitialised_mid_call(shape, (255, 255, 255, 255)) as done:
        if caller == "batch":
            assert _inside(pelakite_batch.render, ([p], 0, 0)) == [p]
        else:
            assert _inside(pk.CParticle_dec_ttl_and_render, (p, 0, 0)) > 0
    assert done
    assert rgb(target, 20, 20) == expected
    assert particle_record(p).ptype is not None


def test_tile_background_dropped_before_its_blit(pk, screen, monkeypatch):
    """A backgrounds sequence that hands out a new background for every index: its surface is
    the tile's source until the blit, though nothing else holds it once it is looked up."""
    import tav6

    class Fresh:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            if index != 0:
                raise IndexError(index)
            bg = pk.BackgroundData()
            bg.surf = pygame.Surface((16, 16), 0, screen)
            bg.surf.fill((0, 200, 0))
            return bg

    monkeypatch.setattr(tavapi.game, "backgrounds", Fresh())
    monkeypatch.setattr(tav6, "Room_DrawBackgrounds", lambda *args: None)
    room = pk.TavRoom()
    room.drawn_objects = []
    tile = pk.RoomTileData()
    tile.w = tile.h = 8
    tile.x, tile.y = 30, 20
    room.tiles = [tile]
    screen.fill(0)
    assert pk.Room_Draw(room, screen) is None
    assert rgb(screen, 30, 20) == rgb(screen, 37, 27) == (0, 200, 0)
    assert rgb(screen, 38, 28) == (0, 0, 0)


def test_sprite_frame_reinitialised_while_its_scaled_copy_is_made(pk, lib, screen):
    """Mirrored, resized, tinted and faded: every step makes a Surface, and the sprite's frame
    is re-initialised at each; the copy is made from whichever frame each step reads."""
    add = lib.sprite_scalecache_add
    add.restype = ctypes.py_object
    add.argtypes = [ctypes.py_object, ctypes.py_object] + [ctypes.c_int] * 8
    source = pygame.Surface((6, 4), 0, screen)
    source.fill((200, 100, 50))
    sprite = pk.TavSprite_from_surface(source, "spr_midcall")
    frame = sprite.subimages[0]
    with reinitialised_mid_call(frame, (200, 100, 50)) as done:
        made = _inside(add, (sprite, "key", 0, -12, 4, 0, 0, 0x0000FF, 128, 0))
    assert done
    assert made.get_size() == (12, 4) and sprite.scalecache["key"] is made
    assert len({tuple(made.get_at((x, y))) for x in range(12) for y in range(4)}) == 1


def test_source_reinitialised_while_a_sprite_is_made_from_it(pk, screen):
    source = pygame.Surface((6, 4), 0, 32)
    source.fill((1, 2, 3))
    with reinitialised_mid_call(source, (1, 2, 3), size=(3, 5)) as done:
        sprite = _inside(pk.TavSprite_from_surface, (source, "spr_midcall"))
    assert done
    assert (sprite.w, sprite.h) == (3, 5) and sprite.subimages[0].get_size() == (3, 5)


def reinit_screen(surface, size):
    surface.__init__(size, 0, 32)
    surface.fill((0, 0, 0))


@pytest.fixture
def view_frame(pk, screen, monkeypatch):
    """A 64 x 48 display and a frame function: Room_Draw of a room whose view 0 shows 32 x 24
    unscaled into a port at (4, 2), with `backgrounds` as the engine's background drawing."""
    import tav6
    display = pygame.Surface((64, 48), 0, 32)
    display.fill((0, 0, 0))
    pk.set_SDL_screen(display)
    room = pk.TavRoom()
    room.room_width, room.room_height = 64, 48
    room.drawn_objects, room.tiles = [], []
    for name in ("xview", "yview", "object", "hborder", "vborder", "wview", "hview", "xport",
                 "yport", "wport", "hport"):
        setattr(room, "view_" + name, pk.Floatlist8())
    settings = dict(object=-1, wview=32, hview=24, xport=4, yport=2, wport=32, hport=24)
    for name, value in settings.items():
        getattr(room, "view_" + name)[0] = value
    room.view_visible = [1] + [0] * 7
    room.view_enabled = 1
    monkeypatch.setattr(tavapi, "room", room)

    def frame(backgrounds):
        monkeypatch.setattr(tav6, "Room_DrawBackgrounds", backgrounds)
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                 tavapi.py_ParticleSystem)
        return pk.Room_Draw(room, display)

    yield display, frame
    monkeypatch.undo()
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                             tavapi.py_ParticleSystem)


def test_display_reinitialised_while_a_view_draws_its_backgrounds(view_frame):
    """The view's port is blitted to the display as the backgrounds' engine code left it."""
    display, frame = view_frame

    def backgrounds(room, surface, xview, yview):
        surface.fill((0, 200, 0))
        reinit_screen(display, (10, 8))

    assert frame(backgrounds) is None
    assert display.get_size() == (10, 8)
    assert rgb(display, 3, 1) == (0, 0, 0)
    assert rgb(display, 4, 2) == rgb(display, 9, 7) == (0, 200, 0)


def test_display_reinitialised_by_the_colour_conversion_of_draw_rectangle(view_frame,
                                                                           monkeypatch, pk):
    """The translucent rectangle converts its colour through the engine, which here makes the
    display smaller: the fill is clipped to the display as it is after."""
    display, frame = view_frame
    frame(lambda *args: None)  # the view's scale and origin, for the rectangle's corners

    def to_int(colour):
        reinit_screen(display, (8, 6))
        return 0xFFFFFF

    props = tavapi.py_draw_props
    monkeypatch.setattr(props, "alpha", 0.5)
    monkeypatch.setattr(props, "color", (255, 255, 255))
    monkeypatch.setattr(tavapi, "__color_to_int", to_int)
    assert pk.draw_rectangle(-4, -2, 60, 40) is None
    assert display.get_size() == (8, 6)
    # Grey to the display's last column, which the fill's clipping leaves out.
    assert {tuple(rgb(display, x, y) for x in range(8)) for y in range(6)} == {
        ((126, 126, 126),) * 7 + ((0, 0, 0),)}
