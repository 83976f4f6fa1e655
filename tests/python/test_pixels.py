"""The exported colour arithmetic, called through the shared object on real pygame surfaces and
checked against pygame's own blend modes and the Python model."""

import ctypes

import numpy as np
import pygame
import pytest

import pixel_model as m
from sdl_records import sdl_surface


class SDLRect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("w", ctypes.c_int), ("h", ctypes.c_int)]


@pytest.fixture(scope="module")
def natives(lib):
    lib.multalpha.argtypes = [ctypes.c_int, ctypes.c_uint8]
    lib.blend.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
    lib.interpolate_unformatted.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_float]
    lib.Tint_Surface.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.Translucentify.argtypes = [ctypes.c_void_p, ctypes.c_uint8]
    lib.flagged_blit.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(SDLRect),
                                 ctypes.c_int]
    lib.blend_mode_flatten.argtypes = [ctypes.c_int]
    return lib


@pytest.mark.parametrize("name, args, result", [
    ("multalpha", (0xFFFFFF, 255), 0xFEFEFE),
    ("multalpha", (0x123456, 0), 0),
    ("blend", (0x7F123456, 0x654321, 256), 0x123456),
    ("blend", (0x123456, 0x654321, 0), 0x654321),
    ("interpolate_unformatted", (0xFFFFFF, 0, 1.0), 0xFFFFFF),
    ("blend_mode_flatten", (128,), 1),
    ("blend_mode_flatten", (2,), 0),
])
def test_formulas_through_the_shared_object(natives, name, args, result):
    assert getattr(natives, name)(*args) == result


@pytest.mark.parametrize("tint", [0xFFFFFF, 0, 0x0080FF, 0x204060, 0x7F7F7F])
@pytest.mark.parametrize("flags", [0, pygame.SRCALPHA], ids=["xrgb", "argb"])
def test_tint_equals_pygame_rgb_subtraction(natives, tint, flags):
    ours = m.random_surface((37, 11), flags, seed=tint)
    theirs = ours.copy()
    before = m.pixels(ours)
    natives.Tint_Surface(sdl_surface(ours), tint)
    complement = 0xFFFFFF - tint
    theirs.fill((complement & 0xFF, (complement >> 8) & 0xFF, complement >> 16), None,
                pygame.BLEND_RGB_SUB)
    after = m.pixels(ours)
    np.testing.assert_array_equal(after & 0xFFFFFF, m.pixels(theirs) & 0xFFFFFF)
    # The top byte (alpha, or unused) is never reduced; pygame clears an unused one.
    np.testing.assert_array_equal(after >> 24, before >> 24)


@pytest.mark.parametrize("alpha", [0, 1, 128, 255])
def test_translucentify_scales_alpha(natives, alpha):
    surface = m.random_surface((13, 7), pygame.SRCALPHA, seed=alpha)
    p = m.pixels(surface).astype(np.uint64)
    natives.Translucentify(sdl_surface(surface), alpha)
    scaled = ((p >> np.uint64(8)) * np.uint64(alpha)) & np.uint64(0xFF000000)
    expected = scaled | (p & np.uint64(0xFFFFFF))
    np.testing.assert_array_equal(m.pixels(surface), expected.astype(np.uint32))


@pytest.mark.parametrize("position", [(3, 4), (30, 2), (-5, -3), (10, -15), (-15, 10), (40, 0),
                                      (0, 40), (-2000, -2000), (2**31 - 1, 0)])
@pytest.mark.parametrize("mode", [1, 128])
def test_additive_blit_equals_pygame_blend_add(natives, mode, position):
    sprite = m.random_surface((16, 16), pygame.SRCALPHA, seed=1)
    ours = m.random_surface((40, 30), 0, seed=2)
    theirs = ours.copy()
    rect = SDLRect(*position, 0, 0)
    natives.flagged_blit(sdl_surface(sprite), sdl_surface(ours), ctypes.byref(rect), mode)
    theirs.blit(sprite, position, None, pygame.BLEND_ADD)
    # pygame leaves the unused top byte alone; the module adds every byte.
    np.testing.assert_array_equal(m.pixels(ours) & 0xFFFFFF, m.pixels(theirs) & 0xFFFFFF)


def test_unexpected_blend_mode_prints_then_blits(natives, cout):
    sprite = pygame.Surface((4, 4), 0, 32)
    sprite.fill((10, 20, 30))
    target = pygame.Surface((8, 8), 0, 32)
    rect = SDLRect(6, 6, 0, 0)
    natives.flagged_blit(sdl_surface(sprite), sdl_surface(target), ctypes.byref(rect), 3)
    out, _ = cout()
    assert out == "Error: Unexpected additive blend mode 3\n"
    assert target.get_at((7, 7))[:3] == (10, 20, 30) and target.get_at((5, 5))[:3] == (0, 0, 0)
    assert (rect.x, rect.y, rect.w, rect.h) == (6, 6, 2, 2)
