"""Surface transforms: flips, rotoscale, scale, and the natives clone_surface and RGBA_copy."""

import ctypes
import math
import os
import random
import sys

import pygame
import pytest

from sdl_records import SDL, SDLSurface, sdl_surface

GFX = ctypes.CDLL("libSDL2_gfx-1.0.so.0")


def random_surface(size, depth, seed=0, flags=0):
    surface = pygame.Surface(size, flags, depth)
    rng = random.Random(seed)
    count = surface.get_pitch() * size[1]
    if count:  # pygame 2.6 fails an assertion writing the buffer of a surface without pixels
        surface.get_buffer().write(bytes(rng.randrange(256) for _ in range(count)))
    return surface


def rows(surface):
    """Each row's pixel bytes, without the padding after them (read through SDL's own record:
    pygame's buffer of a subsurface reaches past its parent's pixels)."""
    s = SDLSurface.from_address(sdl_surface(surface))
    width = s.w * s.format.contents.BytesPerPixel
    return [ctypes.string_at(s.pixels + y * s.pitch, width) for y in range(s.h)]


def mirrored(row, bytesize=4):
    return b"".join(row[i:i + bytesize] for i in range(len(row) - bytesize, -1, -bytesize))


def same_format(a, b):
    return (a.get_size(), a.get_bitsize(), a.get_bytesize(), a.get_masks()) == \
        (b.get_size(), b.get_bitsize(), b.get_bytesize(), b.get_masks())


# ---- flips ---------------------------------------------------------------------------------

@pytest.mark.parametrize("depth", [8, 16, 24, 32])
def test_flip_v_any_depth(pk, depth):
    source = random_surface((7, 5), depth)
    before = rows(source)
    result = pk.flip_v(source)
    assert same_format(result, source)
    assert rows(result) == before[::-1]
    assert rows(source) == before
    s = SDLSurface.from_address(sdl_surface(result))
    row_bytes = s.w * s.format.contents.BytesPerPixel
    assert all(ctypes.string_at(s.pixels + y * s.pitch + row_bytes, s.pitch - row_bytes) ==
               bytes(s.pitch - row_bytes) for y in range(s.h))  # row padding cleared


@pytest.mark.parametrize("flip, message", [
    ("flip_h", "Cannot horizontally flip non-32-bit surfaces.\n"),
    ("flip_vh", "Error: non-32bit surfaces not yet flippable.\n"),
])
@pytest.mark.parametrize("depth", [8, 16, 24])
def test_flip_h_and_vh_refuse_other_depths(pk, cout, flip, message, depth):
    with pytest.raises(RuntimeError, match=message.strip()):
        getattr(pk, flip)(random_surface((3, 3), depth))
    assert cout()[1] == message


@pytest.mark.parametrize("size", [(1, 1), (2, 2), (3, 7), (17, 5), (64, 3)])
def test_flip_h_and_vh_32_bit(pk, size):
    source = random_surface(size, 32, seed=size[0])
    before = rows(source)
    h, vh = pk.flip_h(source), pk.flip_vh(source)
    assert same_format(h, source) and same_format(vh, source)
    assert rows(h) == [mirrored(r) for r in before]
    assert rows(vh) == [mirrored(r) for r in before[::-1]]
    assert rows(vh) == rows(pk.flip_h(pk.flip_v(source)))
    assert rows(source) == before


def test_flip_vh_turns_2x2_by_half_a_turn(pk):
    source = pygame.Surface((2, 2), 0, 32)
    for (x, y), colour in {(0, 0): (1, 2, 3), (1, 0): (4, 5, 6), (0, 1): (7, 8, 9),
                           (1, 1): (10, 11, 12)}.items():
        source.set_at((x, y), colour)
    result = pk.flip_vh(source)
    assert result.get_at((0, 0)) == source.get_at((1, 1))
    assert result.get_at((1, 0)) == source.get_at((0, 1))


def test_flips_of_subsurfaces_use_each_pitch(pk):
    parent = random_surface((16, 8), 32, seed=3)
    for rect in [(3, 2, 5, 4), (11, 4, 5, 4)]:  # the second ends at the parent's last pixel
        child = parent.subsurface(rect)
        assert child.get_pitch() > child.get_width() * 4
        assert rows(pk.flip_v(child)) == rows(child)[::-1]
        assert rows(pk.flip_vh(child)) == [mirrored(r) for r in rows(child)[::-1]]
    parent24 = random_surface((4, 4), 24, seed=4)
    corner = parent24.subsurface((3, 3, 1, 1))
    assert rows(pk.flip_v(corner)) == rows(corner)


@pytest.mark.parametrize("size", [(0, 0), (0, 4), (4, 0)])
@pytest.mark.parametrize("flip", ["flip_v", "flip_h", "flip_vh"])
def test_flips_of_empty_surfaces(pk, size, flip):
    result = getattr(pk, flip)(pygame.Surface(size, 0, 32))
    assert result.get_size() == size


def test_flip_gives_no_colour_key_and_reads_rle_surfaces(pk, screen):
    source = random_surface((6, 4), 32, seed=5)
    expected = rows(source)[::-1]
    source.set_colorkey(source.get_at((0, 0)), pygame.RLEACCEL)
    screen.blit(source, (0, 0))  # makes SDL encode the surface
    assert source.get_flags() & pygame.RLEACCEL
    result = pk.flip_v(source)
    assert result.get_colorkey() is None
    assert rows(result) == expected


@pytest.mark.parametrize("call", [
    lambda pk: pk.flip_v(5), lambda pk: pk.flip_h(None), lambda pk: pk.flip_vh("surface"),
    lambda pk: pk.rotoscale(pygame.Rect(0, 0, 1, 1), 1.0, 1.0, 0.0),
    lambda pk: pk.scale([], 1.0, 1.0),
    lambda pk: pk.flip_v(), lambda pk: pk.rotoscale(pygame.Surface((1, 1)), 1.0, 1.0),
    lambda pk: pk.scale(pygame.Surface((1, 1)), "x", 1.0),
])
def test_transforms_refuse_bad_arguments(pk, call):
    with pytest.raises(TypeError):
        call(pk)


# ---- rotoscale and scale -----------------------------------------------------------------

def gfx_size(function, *args):
    w, h = ctypes.c_int(), ctypes.c_int()
    getattr(GFX, function)(*args, ctypes.byref(w), ctypes.byref(h))
    return w.value, h.value


def rotozoom_size(w, h, angle, zoom):
    return gfx_size("rotozoomSurfaceSize", ctypes.c_int(w), ctypes.c_int(h),
                    ctypes.c_double(angle), ctypes.c_double(zoom))


def rotozoom_xy_size(w, h, angle, zx, zy):
    return gfx_size("rotozoomSurfaceSizeXY", ctypes.c_int(w), ctypes.c_int(h),
                    ctypes.c_double(angle), ctypes.c_double(zx), ctypes.c_double(zy))


def test_rotoscale_truncates_the_angle_and_picks_one_or_two_factors(pk):
    source = random_surface((100, 10), 32)
    for angle, whole in [(45.7, 45), (-31.9, -31)]:
        assert rotozoom_size(100, 10, whole, 2.0) != rotozoom_size(100, 10, angle, 2.0)
        expected = rotozoom_size(100, 10, whole, 2.0)
        assert pk.rotoscale(source, 2.0, 2.0, angle).get_size() == expected
    two = pk.rotoscale(source, 2.0, 1.0, 45.0).get_size()
    assert two == rotozoom_xy_size(100, 10, 45, 2.0, 1.0)
    assert two not in (rotozoom_size(100, 10, 45, 2.0), rotozoom_size(100, 10, 45, 1.0))


def checker(size=(8, 8)):
    surface = pygame.Surface(size, 0, 32)
    for x in range(size[0]):
        for y in range(size[1]):
            surface.set_at((x, y), (255, 255, 255) if (x + y) % 2 else (0, 0, 0))
    return surface


def colours(surface):
    return {tuple(surface.get_at((x, y)))[:3]
            for x in range(surface.get_width()) for y in range(surface.get_height())}


def test_rotoscale_is_unsmoothed_and_scale_smoothed(pk):
    source = checker()
    assert colours(pk.rotoscale(source, 3.0, 3.0, 0.0)) <= {(0, 0, 0), (255, 255, 255)}
    assert colours(pk.rotoscale(source, 3.0, 2.0, 10.0)) <= {(0, 0, 0), (255, 255, 255)}
    assert len(colours(pk.scale(source, 3.0, 3.0))) > 2


def test_scale_size_and_colour_key(pk):
    source = checker((10, 6))
    result = pk.scale(source, 2.5, 0.5)
    assert result.get_size() == (25, 3)
    assert result.get_colorkey() is None
    source.set_colorkey((255, 255, 255))
    keyed = pk.scale(source, 2.0, 2.0)
    assert keyed.get_colorkey() == source.get_colorkey()
    assert rows(source) == rows(checker((10, 6)))


def test_failed_transforms(pk):
    # Rows too long for SDL (pitch beyond 2**31) fail before anything is allocated.
    source = pygame.Surface((64, 64), 0, 32)
    with pytest.raises(ValueError, match="32767"):
        pk.scale(source, 1e7, 1.0)
    with pytest.raises(ValueError, match="32767"):
        pk.rotoscale(source, 1e7, 1e7, 0.0)


@pytest.mark.parametrize("call", [
    lambda pk, s: pk.scale(s, 1e7, 1.0),  # 7.7 GB if it were made
    lambda pk, s: pk.scale(s, 2048.0, 1.0),  # 32768 wide
    lambda pk, s: pk.scale(s, 1.0, 2731.0),  # 32772 high
    lambda pk, s: pk.scale(s, 2000.0, 2000.0),  # each side fits, the pixels do not
    lambda pk, s: pk.scale(s, math.nan, 1.0),
    lambda pk, s: pk.rotoscale(s, 1e30, 1e30, 3.4e38),
    lambda pk, s: pk.rotoscale(s, 2.0, 3.0, math.inf),
    lambda pk, s: pk.rotoscale(s, 2000.0, 2000.0, 45.0),
    lambda pk, s: pk.rotoscale(s, -3e38, 1.0, 0.0),
])
@pytest.mark.parametrize("depth", [8, 32])
def test_results_beyond_the_size_limit_fail_at_once(pk, call, depth):
    with pytest.raises(ValueError, match="each side at most 32767 pixels"):
        call(pk, pygame.Surface((16, 12), 0, depth))


@pytest.mark.parametrize("call, size", [
    (lambda pk, s: pk.scale(s, 2047.9, 1.0), (32766, 12)),
    (lambda pk, s: pk.scale(s, -2047.9, 1.0), (32766, 12)),
    (lambda pk, s: pk.rotoscale(s, 1.0, 2730.0, 0.0), (16, 32760)),
])
def test_results_up_to_the_size_limit_are_made(pk, call, size):
    assert call(pk, pygame.Surface((16, 12), 0, 8)).get_size() == size


# An 8-bit surface zoomed with negative factors is mirrored in those axes, as other depths are.
@pytest.mark.parametrize("call, flip, zoom", [
    (lambda pk, s: pk.scale(s, -1.0, 1.0), (True, False), (1, 1)),
    (lambda pk, s: pk.scale(s, 1.0, -1.0), (False, True), (1, 1)),
    (lambda pk, s: pk.scale(s, -2.0, -3.0), (True, True), (2, 3)),
    (lambda pk, s: pk.rotoscale(s, -1.0, -1.0, 0.0), (True, True), (1, 1)),
    (lambda pk, s: pk.rotoscale(s, -1.0, 1.0, 0.4), (True, False), (1, 1)),
    (lambda pk, s: pk.rotoscale(s, 2.0, -1.0, 0.0), (False, True), (2, 1)),
])
def test_negative_factors_mirror_an_8_bit_surface(pk, call, flip, zoom):
    source = random_surface((7, 5), 8)
    source.set_palette([(i, 255 - i, i // 2) for i in range(256)])
    result = call(pk, source)
    grown = pk.scale(source, *map(float, zoom)) if zoom != (1, 1) else source
    expected = pygame.transform.flip(grown, *flip)
    assert result.get_bitsize() == 8 and result.get_size() == expected.get_size()
    assert rows(result) == rows(expected)
    assert result.get_palette() == source.get_palette()
    assert rows(source) == rows(random_surface((7, 5), 8))


GFX.rotozoomSurfaceXY.restype = GFX.zoomSurface.restype = ctypes.POINTER(SDLSurface)
GFX.rotozoomSurfaceXY.argtypes = [ctypes.c_void_p] + [ctypes.c_double] * 3 + [ctypes.c_int]
GFX.zoomSurface.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int]


def gfx_result(call, *args):
    """SDL2_gfx's own result: its size, format, masks and pixel rows (freed at once)."""
    result = getattr(GFX, call)(*args)
    try:
        r = result.contents
        f = r.format.contents
        width = r.w * f.BytesPerPixel
        return ((r.w, r.h, r.pitch, f.format, f.Rmask, f.Gmask, f.Bmask, f.Amask),
                [ctypes.string_at(r.pixels + y * r.pitch, width) for y in range(r.h)])
    finally:
        SDL.SDL_FreeSurface(result)


def own_result(surface):
    r = SDLSurface.from_address(sdl_surface(surface))
    f = r.format.contents
    return (r.w, r.h, r.pitch, f.format, f.Rmask, f.Gmask, f.Bmask, f.Amask), rows(surface)


def display_sources(screen):
    """The display, a copy in its format (convert()) and a part of it (rows padded), their
    unused byte random."""
    screen.get_buffer().write(random.Random(5).randbytes(screen.get_pitch() * screen.get_height()))
    converted = random_surface((37, 23), 32).convert(screen)
    return [screen, converted, screen.subsurface((3, 2, 29, 17))]


# The display's own format goes through the own kernels: SDL2_gfx's bytes, format and pitch.
@pytest.mark.parametrize("call, gfx_call", [
    (lambda pk, s: pk.rotoscale(s, 1.0, 1.0, 30.0), ("rotozoomSurfaceXY", 30.0, 1.0, 1.0, 0)),
    (lambda pk, s: pk.rotoscale(s, 1.0, 1.0, 90.0), ("rotozoomSurfaceXY", 90.0, 1.0, 1.0, 0)),
    (lambda pk, s: pk.rotoscale(s, -1.5, 0.5, -137.0),
     ("rotozoomSurfaceXY", -137.0, -1.5, 0.5, 0)),
    (lambda pk, s: pk.rotoscale(s, 2.0, -2.0, 0.0), ("rotozoomSurfaceXY", 0.0, 2.0, -2.0, 0)),
    (lambda pk, s: pk.scale(s, 0.5, 0.5), ("zoomSurface", 0.5, 0.5, 1)),
    (lambda pk, s: pk.scale(s, 1.7, -0.3), ("zoomSurface", 1.7, -0.3, 1)),
])
def test_display_format_transforms_give_sdl_gfx_results(pk, screen, call, gfx_call):
    for source in display_sources(screen):
        assert source.get_masks()[3] == 0
        assert own_result(call(pk, source)) == gfx_result(gfx_call[0], sdl_surface(source),
                                                          *gfx_call[1:])


# SDL2_gfx turns other depths than 8 and 32 bits as an RGBA copy that SDL's blit refuses to
# make of a locked surface: a locked surface is turned and zoomed as the unlocked one is.
@pytest.mark.parametrize("call", [
    lambda pk, s: pk.rotoscale(s, 1.0, 1.0, 30.0),
    lambda pk, s: pk.rotoscale(s, -2.0, 1.0, 0.0),
    lambda pk, s: pk.scale(s, 0.5, 1.5),
])
@pytest.mark.parametrize("depth", [16, 24])
def test_locked_surfaces_of_other_depths_transform_as_unlocked(pk, call, depth):
    source = random_surface((13, 9), depth, seed=depth)
    unlocked = own_result(call(pk, source))
    assert any(any(row) for row in unlocked[1])
    source.lock()
    try:
        assert own_result(call(pk, source)) == unlocked
    finally:
        source.unlock()


# A run-length encoded surface that is locked keeps its pixels: SDL2_gfx's result, the source
# untouched and readable.
def test_locked_run_length_encoded_surface_stays_whole(pk):
    source = random_surface((13, 9), 24, seed=3)
    source.set_colorkey(source.get_at((0, 0)), pygame.RLEACCEL)
    pygame.Surface((13, 9)).blit(source, (0, 0))  # encodes it
    before = rows(source)
    source.lock()
    try:
        expected = gfx_result("rotozoomSurfaceXY", sdl_surface(source), 30.0, 1.0, 1.0, 0)
        assert own_result(pk.rotoscale(source, 1.0, 1.0, 30.0)) == expected
        assert rows(source) == before
    finally:
        source.unlock()
    assert rows(source) == before


@pytest.mark.parametrize("size", [(0, 5), (5, 0), (0, 0)])
def test_empty_surfaces_transform_to_empty_surfaces(pk, size):
    source = pygame.Surface(size, 0, 32)
    for result in (pk.rotoscale(source, 2.0, 2.0, 30.0), pk.rotoscale(source, 2.0, 3.0, 30.0),
                   pk.scale(source, 2.0, 2.0)):
        assert result.get_size() == size and same_format(result, source)


def test_transforms_hold_no_references(pk):
    source = random_surface((8, 8), 32)
    before = sys.getrefcount(source)
    for _ in range(50):
        pk.flip_v(source), pk.flip_h(source), pk.flip_vh(source)
        pk.rotoscale(source, 1.5, 1.5, 33.0), pk.rotoscale(source, 1.0, 2.0, 0.0)
        pk.scale(source, 0.5, 2.0)
        with pytest.raises(RuntimeError):
            pk.flip_h(pygame.Surface((1, 1), 0, 16))
    assert sys.getrefcount(source) == before


# ---- natives -----------------------------------------------------------------------------

@pytest.fixture
def natives(lib):
    for name in ("flip_v", "flip_h", "flip_vh", "clone_surface", "RGBA_copy"):
        getattr(lib, name).restype = ctypes.POINTER(SDLSurface)
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    return lib


@pytest.mark.parametrize("depth", [8, 16, 24, 32])
def test_clone_surface_same_size_and_format_no_pixels(natives, depth):
    source = random_surface((5, 3), depth)
    clone = natives.clone_surface(sdl_surface(source))
    try:
        c, s = clone.contents, SDLSurface.from_address(sdl_surface(source))
        assert (c.w, c.h, c.format.contents.format) == (s.w, s.h, s.format.contents.format)
        assert ctypes.string_at(c.pixels, c.pitch * c.h) == bytes(c.pitch * c.h)
    finally:
        SDL.SDL_FreeSurface(clone)


@pytest.mark.parametrize("screen_masks, copy_masks", [
    ((0xFF, 0xFF00, 0xFF0000, 0), (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
    ((0xFF0000, 0xFF00, 0xFF, 0), (0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
])
def test_rgba_copy_follows_the_display(pk, natives, screen, screen_masks, copy_masks):
    pk.set_SDL_screen(pygame.Surface((4, 4), 0, 32, screen_masks))
    source = pygame.Surface((3, 2), 0, 16)
    source.fill((255, 0, 0))
    copy = natives.RGBA_copy(sdl_surface(source))
    try:
        f = copy.contents.format.contents
        assert (f.BytesPerPixel, f.Rmask, f.Gmask, f.Bmask, f.Amask) == (4,) + copy_masks
        first = ctypes.c_uint32.from_address(copy.contents.pixels).value
        assert first == copy_masks[0] | copy_masks[3]  # opaque red
    finally:
        SDL.SDL_FreeSurface(copy)


def test_flip_v_of_rows_whose_span_passes_the_int_range(natives):
    """A surface 1 pixel wide and 23,171 high whose rows lie 92,684 bytes apart (over 2 GiB in
    all, pages only read, never written, but for three rows) flips row by row."""
    import mmap
    h, pitch = 23171, 92684
    SDL.SDL_CreateRGBSurfaceWithFormatFrom.restype = ctypes.c_void_p
    SDL.SDL_CreateRGBSurfaceWithFormatFrom.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [
        ctypes.c_uint32]
    # Reserved, not committed (Linux's MAP_NORESERVE, which Python 3.11's mmap does not name):
    # a machine with less memory than that maps it all the same.
    no_reserve = getattr(mmap, "MAP_NORESERVE", 0x4000)
    memory = mmap.mmap(-1, pitch * h, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | no_reserve)
    try:
        words = {0: 1, 5: 3, h - 1: 2}
        for row, word in words.items():
            memory[row * pitch:row * pitch + 4] = word.to_bytes(4, sys.byteorder)
        base = ctypes.c_char.from_buffer(memory)
        argb8888 = 0x16362004
        source = SDL.SDL_CreateRGBSurfaceWithFormatFrom(ctypes.addressof(base), 1, h, 32, pitch,
                                                        argb8888)
        flipped = natives.flip_v(source)
        try:
            f = flipped.contents
            assert (f.w, f.h) == (1, h)
            read = {row: ctypes.c_uint32.from_address(f.pixels + (h - 1 - row) * f.pitch).value
                    for row in (0, 5, h - 1, 7)}
            assert read == {**words, 7: 0}
        finally:
            SDL.SDL_FreeSurface(flipped)
            SDL.SDL_FreeSurface(source)
            del base
    finally:
        memory.close()


@pytest.mark.parametrize("name", ["flip_v", "flip_h", "flip_vh", "clone_surface", "RGBA_copy"])
def test_natives_refuse_a_null_surface(natives, name):
    assert not getattr(natives, name)(None)

