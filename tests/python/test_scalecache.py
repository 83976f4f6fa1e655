"""sprite_scalecache_add, the exported native that prepares and caches transformed frames."""

import ctypes
import random
import sys

import pygame
import pytest

from conftest import NULL, new_reference

import pelakite_sprites

GFX = ctypes.CDLL("libSDL2_gfx-1.0.so.0")
W, H = 6, 4


def native_call(lib):
    function = lib.sprite_scalecache_add
    function.restype = ctypes.c_void_p
    function.argtypes = [ctypes.py_object, ctypes.py_object] + [ctypes.c_int] * 8
    return lambda *args: new_reference(function(*args))


# Every case runs through the exported native and through pelakite_sprites' binding of it.
@pytest.fixture(params=["native", "binding"])
def add(request, lib):
    function = native_call(lib) if request.param == "native" else pelakite_sprites.scalecache_add

    def call(sprite, key, subimage=0, width=W, height=H, angle=0, colour=None, alpha=255,
             rebuild=0):
        if colour is None:
            colour = white()
        return function(sprite, key, subimage, width, height, angle, 0, colour, alpha, rebuild)

    return call


def white():
    r, g, b, _ = pygame.display.get_surface().get_masks()
    return r | g | b


def pattern(size=(W, H), depth=0, flags=0, seed=1):
    surface = pygame.Surface(size, flags, depth) if depth else pygame.Surface(size, flags)
    rng = random.Random(seed)
    for x in range(size[0]):
        for y in range(size[1]):
            surface.set_at((x, y), (rng.randrange(256), rng.randrange(256), rng.randrange(256),
                                    rng.randrange(256)))
    return surface


def pixels(surface):
    return [[tuple(surface.get_at((x, y))) for x in range(surface.get_width())]
            for y in range(surface.get_height())]


@pytest.fixture
def sprite(pk):
    return pk.TavSprite_from_surface(pattern(), "spr_cached")


def rotozoom_size(w, h, angle, zoom):
    dw, dh = ctypes.c_int(), ctypes.c_int()
    GFX.rotozoomSurfaceSize(w, h, ctypes.c_double(angle), ctypes.c_double(zoom),
                            ctypes.byref(dw), ctypes.byref(dh))
    return dw.value, dh.value


def test_unchanged_request_stores_the_frame_itself(sprite, add):
    frame = sprite.subimages[0]
    assert add(sprite, "plain") is frame
    assert sprite.scalecache == {"plain": frame}


@pytest.mark.parametrize("width, height, expected", [
    (-W, H, lambda p: [row[::-1] for row in p]),
    (W, -H, lambda p: p[::-1]),
    (-W, -H, lambda p: [row[::-1] for row in p[::-1]]),
])
def test_mirrors(sprite, add, width, height, expected):
    frame = sprite.subimages[0]
    before = pixels(frame)
    result = add(sprite, ("m", width, height), width=width, height=height)
    assert result is not frame and result.get_size() == (W, H)
    assert pixels(result) == expected(before)
    assert pixels(frame) == before
    assert sprite.scalecache[("m", width, height)] is result


def test_zoom_is_unsmoothed(sprite, add):
    frame = sprite.subimages[0]
    result = add(sprite, "z", width=2 * W, height=3 * H)
    assert result.get_size() == (2 * W, 3 * H)
    frame_colours = {p[:3] for row in pixels(frame) for p in row}
    assert {p[:3] for row in pixels(result) for p in row} == frame_colours  # no blends
    assert result.get_at((0, 0)) == frame.get_at((0, 0))


def test_rotations_one_or_two_steps(sprite, add):
    assert add(sprite, "r1", angle=30).get_size() == rotozoom_size(W, H, 30, 1.0)
    assert add(sprite, "r2", width=2 * W, height=2 * H, angle=30).get_size() == \
        rotozoom_size(W, H, 30, 2.0)
    # Unequal factors: zoomed to 2W x H first, then turned with factor 1.
    two_step = add(sprite, "r3", width=2 * W, height=H, angle=30).get_size()
    assert two_step == rotozoom_size(2 * W, H, 30, 1.0)
    assert two_step != rotozoom_size(W, H, 30, 2.0)
    assert add(sprite, "r4", width=-2 * W, height=H, angle=90).get_size() == \
        rotozoom_size(2 * W, H, 90, 1.0)


def test_tint_fills_a_copy(pk, sprite, add):
    frame = sprite.subimages[0]
    before = pixels(frame)
    colour = pygame.display.get_surface().map_rgb((10, 20, 30))
    result = add(sprite, "t", colour=colour)
    assert result is not frame
    assert {p[:3] for row in pixels(result) for p in row} == {(10, 20, 30)}
    assert pixels(frame) == before


def test_rebuild_opaque_copies_onto_a_fresh_32_bit_surface(sprite, add):
    frame = sprite.subimages[0]
    result = add(sprite, "rb", rebuild=1)
    assert result is not frame
    assert result.get_bitsize() == 32 and result.get_masks()[:3] == frame.get_masks()[:3]
    assert [[p[:3] for p in row] for row in pixels(result)] == \
        [[p[:3] for p in row] for row in pixels(frame)]


def test_rebuild_translucent_blends_into_the_display_format(pk, sprite, add, screen):
    frame = sprite.subimages[0]
    result = add(sprite, "rb128", rebuild=1, alpha=128)
    assert result.get_masks() == screen.get_masks()
    for y in range(H):
        for x in range(W):
            got, src = result.get_at((x, y)), frame.get_at((x, y))
            assert all(abs(g - s * 128 / 255) <= 1.5 for g, s in zip(got[:3], src[:3]))


def test_sequence_error(sprite, add, cout):
    with pytest.raises(IndexError):
        add(sprite, "k", subimage=1)
    assert cout()[1] == "sequence error.\n"
    sprite.subimages = [5]
    with pytest.raises(TypeError):
        add(sprite, "k")
    assert cout()[1] == "sequence error.\n"
    del sprite.subimages
    with pytest.raises(TypeError):
        add(sprite, "k")
    assert cout()[1] == "sequence error.\n"
    assert sprite.scalecache == {}


def test_no_source(sprite, add, cout):
    sprite.subimages = [pygame.Surface((W, H), 0, 16)]
    with pytest.raises(RuntimeError, match="non-32-bit"):
        add(sprite, "k", width=-W)
    assert cout()[1] == "Cannot horizontally flip non-32-bit surfaces.\nNo source?\n"
    with pytest.raises(RuntimeError):
        add(sprite, "k", width=10 ** 9)  # a row too long for SDL: nothing is allocated
    assert cout()[1] == "No source?\n"
    assert sprite.scalecache == {}


@pytest.mark.parametrize("width, height, angle", [
    (32768, H, 0),  # a side past 32,767
    (23200, 23200, 0),  # each side fits, the pixels do not
    (32000, 1000, 45),  # the zoom (128 MB) fits, the turned copy does not: refused before it
])
def test_copies_past_the_size_limit_are_refused(sprite, add, cout, width, height, angle):
    with pytest.raises(RuntimeError, match="the result would be"):
        add(sprite, "k", width=width, height=height, angle=angle)
    assert cout()[1] == "No source?\n"
    assert sprite.scalecache == {}


def test_storing_fails(pk, sprite, add, cout):
    with pytest.raises(TypeError, match="unhashable"):
        add(sprite, ["unhashable"])
    assert cout()[1] == "Error storing item in scalecache.\n"
    sprite.__reduce__()  # drops the cache
    with pytest.raises(AttributeError):
        add(sprite, "k")
    assert cout()[1] == "Error storing item in scalecache.\n"


def test_refuses_what_is_not_a_sprite(pk, add):
    with pytest.raises(TypeError, match="TavSprite"):
        add(pk.BackgroundData(), "k")


@pytest.mark.parametrize("size", [(0, H), (W, 0)])
def test_empty_frames(pk, add, size):
    sprite = pk.TavSprite_from_surface(pygame.Surface(size, 0, 32))
    for args in [dict(width=-3, height=-2), dict(width=5, height=7), dict(angle=45, width=4),
                 dict(rebuild=1, alpha=100)]:
        result = add(sprite, repr(args), **args)
        assert result is not NULL


def test_replacing_a_key_and_holding_no_references(sprite, add):
    frame, key = sprite.subimages[0], ("".join(["k", "ey"]),)
    before = sys.getrefcount(frame), sys.getrefcount(key)
    for _ in range(30):
        for args in [dict(), dict(width=-W), dict(width=2 * W, angle=10), dict(colour=0),
                     dict(alpha=100), dict(rebuild=1, alpha=100), dict(rebuild=1)]:
            add(sprite, key, **args)
        with pytest.raises(IndexError):
            add(sprite, key, subimage=9)
    assert len(sprite.scalecache) == 1
    sprite.scalecache.clear()
    assert (sys.getrefcount(frame), sys.getrefcount(key)) == before


def translucentified(p, a, masks):
    """One pixel as the fade leaves it: its alpha field scaled by a, bits outside the masks 0."""
    r, g, b, alpha_mask = masks
    rgb = r | g | b
    if alpha_mask and (alpha_mask & -alpha_mask).bit_length() - 1 >= 24:
        return ((((p >> 8) * a) & 0xFFFFFFFF) & alpha_mask) | (p & rgb)
    return (((((p & alpha_mask) * a) & 0xFFFFFFFF) >> 8) & alpha_mask) | (p & rgb)


def mapped(surface):
    return [[surface.get_at_mapped((x, y)) & 0xFFFFFFFF for x in range(surface.get_width())]
            for y in range(surface.get_height())]


@pytest.mark.parametrize("masks", [(0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                                   (0xFF000000, 0xFF0000, 0xFF00, 0xFF)])
@pytest.mark.parametrize("alpha", [128, 0, 0x1FF])
def test_fade_scales_per_pixel_alpha_on_a_copy(pk, add, masks, alpha):
    sprite = pk.TavSprite()
    frame = pygame.Surface((W, H), pygame.SRCALPHA, 32, masks)
    rng = random.Random(alpha)
    for x in range(W):
        for y in range(H):
            frame.set_at((x, y), tuple(rng.randrange(256) for _ in range(4)))
    sprite.subimages = [frame]
    before = mapped(frame)
    result = add(sprite, "fade", alpha=alpha)
    assert result is not frame and mapped(frame) == before
    assert mapped(result) == [[translucentified(p, alpha & 0xFF, masks) for p in row]
                              for row in before]


def test_fade_without_per_pixel_alpha_sets_the_surface_alpha(sprite, add, screen):
    frame = sprite.subimages[0]
    before = pixels(frame)
    result = add(sprite, "fade", alpha=100)
    assert result is not frame and pixels(frame) == before
    assert result.get_alpha() == 100
    assert [[p[:3] for p in row] for row in pixels(result)] == \
        [[p[:3] for p in row] for row in before]


def test_fade_of_a_16_bit_frame_writes_no_32_bit_words(pk, add):
    sprite = pk.TavSprite()
    frame = pattern(depth=16)
    sprite.subimages = [frame]
    before = mapped(frame)
    result = add(sprite, "fade", alpha=60)
    assert result.get_alpha() == 60 and mapped(result) == before


@pytest.mark.parametrize("width, colour", [(2 * W, None), (-W, 0x123456), (W, 0xFF0A141E)])
def test_the_binding_prepares_what_the_native_does(pk, lib, width, colour):
    """Same entries and pixels from both, for a colour past the signed range too."""
    colour = white() if colour is None else colour
    args = (0, width, H, 30, 0, colour, 100, 0)
    sprites = [pk.TavSprite_from_surface(pattern(), "spr_%d" % k) for k in range(2)]
    made = [native_call(lib)(sprites[0], "k", *args),
            pelakite_sprites.scalecache_add(sprites[1], "k", *args)]
    assert [list(s.scalecache) for s in sprites] == [["k"], ["k"]]
    assert [s.scalecache["k"] for s in sprites] == made
    assert mapped(made[0]) == mapped(made[1]) and made[0].get_alpha() == made[1].get_alpha()


@pytest.mark.parametrize("args, error, message", [
    (("k", "k", 0, W, H, 0, 0, 0, 255, 0), TypeError, "must be pelakite.TavSprite, not str"),
    ((...,), TypeError, "takes exactly 10 arguments"),
    ((..., "k", 0.0, W, H, 0, 0, 0, 255, 0), TypeError, "float"),
    ((..., "k", 0, W, "4", 0, 0, 0, 255, 0), TypeError, "str"),
    ((..., "k", 0, 2 ** 31, H, 0, 0, 0, 255, 0), OverflowError, "maximum"),
    ((..., "k", 0, W, H, 0, 0, 2 ** 32, 255, 0), OverflowError, "32-bit pixel value"),
    ((..., "k", 0, W, H, 0, 0, -2 ** 31 - 1, 255, 0), OverflowError, "32-bit pixel value"),
])
def test_the_binding_refuses_bad_arguments(sprite, args, error, message):
    args = tuple(sprite if a is ... else a for a in args)
    with pytest.raises(error, match=message):
        pelakite_sprites.scalecache_add(*args)
    assert sprite.scalecache == {}
