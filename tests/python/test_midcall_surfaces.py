"""Python code that runs in the middle of a draw (a collection's callbacks, a finalizer) and
re-initialises or drops the Surface the draw reads from: the draw goes on with pixels that are
still there, and nothing reads freed memory (the sanitizer run checks every case)."""

import contextlib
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
def reinitialised_mid_call(surface, colour):
    """Within the block, _inside(...) re-initialises `surface` (same size and flags, refilled
    with `colour`, a new SDL surface: pygame frees the old one) at every collection that starts
    during the native call, and every allocation of a tracked object starts a collection. Yields
    the list of the re-initialisations done. Each new SDL surface is blitted once, so that it
    has a blit map for SDL to free with it: a conversion of the freed surface then crashes
    rather than reading its stale pixels unseen."""
    size, flags, depth = surface.get_size(), surface.get_flags(), surface.get_bitsize()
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

    drained = [tuple(range(n)) for n in (4, 5) for _ in range(2100)]  # as in the callback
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
