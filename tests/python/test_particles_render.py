"""Particle rendering: the four paths, their cache keys, blending and the cache bound, checked on
the pixels of the screen."""

import ctypes
import sys

import pygame
import pytest

from particle_records import particle_record, type_record
from sdl_records import SDL, SDLSurface, sdl_surface

BACKGROUND = (0, 0, 100)
GFX = ctypes.CDLL("libSDL2_gfx-1.0.so.0")


SDL.SDL_GetError.restype = ctypes.c_char_p
GFX.zoomSurface.restype = GFX.rotozoomSurface.restype = ctypes.c_void_p
GFX.zoomSurface.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int]
GFX.rotozoomSurface.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int]


def opaque_pixels(surface):
    w, h = surface.get_size()
    return {(x, y) for x in range(w) for y in range(h) if surface.get_at((x, y)).a > 0}


def gfx_opaque_pixels(shape, zoom, angle):
    """Where an unsmoothed SDL_gfx zoom and rotation of a 32-bit ARGB shape is not transparent."""
    z = GFX.zoomSurface(sdl_surface(shape), zoom, zoom, 0)
    r = GFX.rotozoomSurface(z, angle, 1.0, 0)
    s = SDLSurface.from_address(r)
    row = ctypes.c_uint32 * (s.pitch // 4)
    pixels = {(x, y) for y in range(s.h)
              for x, p in enumerate(row.from_address(s.pixels + y * s.pitch)[:s.w]) if p >> 24}
    SDL.SDL_FreeSurface(r)
    SDL.SDL_FreeSurface(z)
    return pixels


@pytest.fixture
def target(pk, screen):
    """A 64 x 48 XRGB8888 screen, registered for the test."""
    surface = pygame.Surface((64, 48), 0, 32)
    surface.fill(BACKGROUND)
    pk.set_SDL_screen(surface)
    return surface


def shape_with_border(size=6, colour=(255, 255, 255, 255)):
    """An opaque square inside a one-pixel transparent border."""
    shape = pygame.Surface((size, size), pygame.SRCALPHA, 32)
    shape.fill((0, 0, 0, 0))
    shape.fill(colour, pygame.Rect(1, 1, size - 2, size - 2))
    return shape


def make_type(pk, shape, **settings):
    t = pk.part_type_create()
    pk.part_type_shape(t, shape)
    for setter, args in settings.items():
        getattr(pk, "part_type_" + setter)(t, *args)
    return t


def particle_at(pk, t, x, y, ttl=None, orientation=None):
    handle = pk.CParticle_new(t, x, y)
    p = particle_record(handle)
    if ttl is not None:
        p.ttl = ttl
    if orientation is not None:
        p.orientation = orientation
    return handle


def cache_of(t):
    return type_record(t).object("cache")


def rgb(surface, x, y):
    return tuple(surface.get_at((x, y)))[:3]


def changed(surface):
    """The pixels that differ from the background."""
    return {(x, y) for x in range(surface.get_width()) for y in range(surface.get_height())
            if rgb(surface, x, y) != BACKGROUND}


def test_white_opaque_unscaled_is_blitted_from_its_shape(pk, target):
    shape = pygame.Surface((5, 3), pygame.SRCALPHA, 32)
    shape.fill((255, 255, 255, 255))
    shape.set_at((0, 0), (10, 20, 30, 255))
    t = make_type(pk, shape, orientation=(0, 360, 0, 0, 0))
    p = particle_at(pk, t, 20.7, 10.2, orientation=45.0)
    assert pk.CParticle_dec_ttl_and_render(p, 3, -2) == 29
    # centre (23, 8), odd width 5 drawn from x 23 - 2, height 3 from y 8 - 1
    assert changed(target) == {(x, y) for x in range(21, 26) for y in range(7, 10)}
    assert rgb(target, 21, 7) == (10, 20, 30) and rgb(target, 25, 9) == (255, 255, 255)
    assert cache_of(t) == {}


def test_last_frame_draws_nothing(pk, target):
    t = make_type(pk, shape_with_border())
    p = particle_at(pk, t, 20, 20, ttl=1)
    assert pk.CParticle_dec_ttl_and_render(p, 0, 0) == 0
    assert changed(target) == set()
    assert pk.CParticle_dec_ttl_and_render(p, 0, 0) == -1
    assert changed(target) == set()


def test_tinted_opaque_unscaled_uses_a_four_element_key(pk, target):
    t = make_type(pk, shape_with_border(), color3=(0x0000FF, 0x0000FF, 0x0000FF),
                  orientation=(0, 360, 0, 0, 0))
    p = particle_at(pk, t, 10, 10, orientation=90.0)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert list(cache_of(t)) == [(6, 6, 0xFF, 255)]
    assert changed(target) == {(x, y) for x in range(8, 12) for y in range(8, 12)}
    assert rgb(target, 8, 8) == (255, 0, 0)
    prepared = cache_of(t)[(6, 6, 0xFF, 255)]
    assert prepared.get_size() == (6, 6)  # not rotated


def test_translucent_unscaled_keeps_its_transparency(pk, target):
    """The fade keeps the shape's alpha on a screen without an alpha channel."""
    t = make_type(pk, shape_with_border(), alpha3=(0.5, 0.5, 0.5))
    p = particle_at(pk, t, 10, 10)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert list(cache_of(t)) == [(6, 6, 0xFFFFFF, 127, 0)]
    assert changed(target) == {(x, y) for x in range(8, 12) for y in range(8, 12)}
    r, g, b = rgb(target, 9, 9)
    assert 120 <= r <= 130 and r == g and 160 <= b <= 180


def test_translucent_on_a_screen_with_alpha_uses_its_format(pk, screen):
    surface = pygame.Surface((32, 32), pygame.SRCALPHA, 32)
    surface.fill((0, 0, 0, 255))
    pk.set_SDL_screen(surface)
    t = make_type(pk, shape_with_border(), alpha3=(0.5, 0.5, 0.5))
    p = particle_at(pk, t, 10, 10)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    prepared = next(iter(cache_of(t).values()))
    assert prepared.get_masks() == surface.get_masks()
    assert 120 <= rgb(surface, 9, 9)[0] <= 130 and rgb(surface, 7, 7) == (0, 0, 0)


def test_second_half_of_life_uses_the_middle_values(pk, target):
    t = make_type(pk, shape_with_border(), alpha3=(1.0, 0.5, 0.0),
                  color3=(0x0000FF, 0x00FF00, 0xFF0000))
    p = particle_at(pk, t, 10, 10, ttl=16)  # the step leaves 15 of 30
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert list(cache_of(t)) == [(6, 6, 0x00FF00, 127, 0)]


@pytest.mark.parametrize("orientation, resize, key_tail, angle", [
    (17.9, (2.0, 2.0), (16,), 16),     # resized: steps of 16 degrees
    (17.9, (1.0, 1.0), (17,), 17),     # unresized translucent: whole degrees
    (15.9, (2.0, 2.0), (0,), 0),
])
def test_orientation_of_prepared_images(pk, target, orientation, resize, key_tail, angle):
    shape = pygame.Surface((20, 3), pygame.SRCALPHA, 32)
    shape.fill((255, 255, 255, 255))
    t = make_type(pk, shape, alpha3=(0.5, 0.5, 0.5), scale=resize,
                  orientation=(0, 360, 0, 0, 0))
    p = particle_at(pk, t, 30, 20, orientation=orientation)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    (key, prepared), = cache_of(t).items()
    w, h = int(20 * resize[0]), int(3 * resize[1])
    assert key == (w, h, 0xFFFFFF, 127) + key_tail
    assert opaque_pixels(prepared) == gfx_opaque_pixels(shape, resize[0], angle)
    assert opaque_pixels(prepared) != gfx_opaque_pixels(shape, resize[0], angle + 1)
    bbox = changed(target)
    xs, ys = {x for x, _ in bbox}, {y for _, y in bbox}
    assert abs((min(xs) + max(xs)) / 2 - 30) <= 1 and abs((min(ys) + max(ys)) / 2 - 20) <= 1


def test_resized_opaque_white_shape(pk, target):
    t = make_type(pk, shape_with_border(4), size=(2, 2, 0, 0))
    p = particle_at(pk, t, 16, 16)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert list(cache_of(t)) == [(8, 8, 0xFFFFFF, 255, 0)]
    assert changed(target) == {(x, y) for x in range(14, 18) for y in range(14, 18)}
    assert rgb(target, 15, 15) == (255, 255, 255)


def test_size_wiggle_always_resizes(pk, target):
    t = make_type(pk, shape_with_border(4), size=(1, 1.0001, 0, 0.0001))
    p = particle_at(pk, t, 16, 16)
    particle_record(p).size = 1.0
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    (key,) = cache_of(t)
    assert len(key) == 5 and key[:2] == (4, 4)


def test_too_small_draws_nothing(pk, target):
    shape = pygame.Surface((50, 50), pygame.SRCALPHA, 32)
    shape.fill((255, 255, 255, 255))
    t = make_type(pk, shape, size=(0.01, 0.01, 0, 0))
    p = particle_at(pk, t, 16, 16)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert changed(target) == set() and cache_of(t) == {}


SOLID = (200, 150, 100, 255)


@pytest.mark.parametrize("scale", [(1.0, 1.0), (2.0, 2.0)])
@pytest.mark.parametrize("blend", [1.0, 128.0])
def test_additive_lowers_each_byte_before_the_saturating_add(pk, target, scale, blend):
    target.fill((10, 20, 200))
    shape = pygame.Surface((4, 4), pygame.SRCALPHA, 32)
    shape.fill(SOLID)
    t = make_type(pk, shape, blend=(blend,), alpha3=(0.5, 0.5, 0.5), scale=scale)
    p = particle_at(pk, t, 16, 16)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    # a = 127: every byte of the image loses 128, then adds to the screen with saturation
    assert rgb(target, 16, 16) == (10 + 72, 20 + 22, 200 + 0)
    assert rgb(target, 0, 0) == (10, 20, 200)


def test_additive_opaque_adds_the_shape(pk, target):
    target.fill((100, 100, 100))
    shape = pygame.Surface((4, 4), pygame.SRCALPHA, 32)
    shape.fill(SOLID)
    t = make_type(pk, shape, blend=(1.0,))
    p = particle_at(pk, t, 0, 0)  # hangs over the top-left corner
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert rgb(target, 0, 0) == (255, 250, 200) and rgb(target, 1, 1) == (255, 250, 200)
    assert rgb(target, 2, 2) == (100, 100, 100)
    assert cache_of(t) == {}


# Images the transforms' limit allows no more (each side at most 32,767 pixels, at most INT_MAX
# bytes) are refused before anything is made, as a failed zoom or rotation is: not drawn, nothing
# stored, no message; SDL's error says why. Their neighbours inside the limit are drawn. All are
# white shapes, additive at alpha 0.5: 127 added to a black screen.
SIZE_LIMIT_CASES = {
    "2 GiB square": ((1, 1), dict(size=(23171, 23171, 0, 0)), False),
    "a side past 32767": ((1, 1), dict(scale=(32768.0, 1.0)), False),
    "turned past 2 GiB": ((1, 1), dict(size=(20000, 20000, 0, 0), orientation=(45, 45, 0, 0, 0)),
                          False),
    "unresized, turned past 2 GiB": ((32766, 2), dict(orientation=(45, 45, 0, 0, 0)), False),
    "a side of 32767": ((1, 1), dict(scale=(32767.0, 1.0)), True),
    "unresized, turned upright": ((32766, 2), dict(orientation=(90, 90, 0, 0, 0)), True),
}


@pytest.mark.parametrize("case", SIZE_LIMIT_CASES)
def test_images_past_the_size_limit_are_refused(pk, target, cout, case):
    size, settings, drawn = SIZE_LIMIT_CASES[case]
    target.fill((0, 0, 0))
    shape = pygame.Surface(size, pygame.SRCALPHA, 32)
    shape.fill((255, 255, 255, 255))
    t = make_type(pk, shape, blend=(1.0,), alpha3=(0.5, 0.5, 0.5), **settings)
    p = particle_at(pk, t, 20, 20)
    SDL.SDL_ClearError()
    assert pk.CParticle_dec_ttl_and_render(p, 0, 0) > 0
    assert cout() == ("", "")
    if drawn:
        assert rgb(target, 20, 20) == (127, 127, 127) and len(cache_of(t)) == 1
    else:
        assert changed_from(target, (0, 0, 0)) == set() and cache_of(t) == {}
        assert SDL.SDL_GetError().startswith(b"the result would be ")


def changed_from(surface, background):
    w, h = surface.get_size()
    return {(x, y) for x in range(w) for y in range(h) if rgb(surface, x, y) != background}


def test_cache_hit_draws_the_prepared_image(pk, target):
    t = make_type(pk, shape_with_border(), color3=(0xFF, 0xFF, 0xFF))
    first = particle_at(pk, t, 10, 10)
    pk.CParticle_dec_ttl_and_render(first, 0, 0)
    prepared = cache_of(t)[(6, 6, 0xFF, 255)]
    pk.part_type_shape(t, shape_with_border(colour=(0, 0, 0, 255)))  # not seen through the cache
    second = particle_at(pk, t, 30, 30)
    pk.CParticle_dec_ttl_and_render(second, 0, 0)
    assert cache_of(t)[(6, 6, 0xFF, 255)] is prepared and len(cache_of(t)) == 1
    assert rgb(target, 30, 30) == (255, 0, 0)
    assert sys.getrefcount(prepared) == 3  # the cache, `prepared` and the call's argument


def _green_image(pk, t, cache, key):
    image = pygame.Surface((6, 6), pygame.SRCALPHA, 32)
    image.fill((0, 255, 0, 255))
    cache[key] = image


def _memo_off(pk, t, cache, key):
    pk.__fastpaths__(hit_memo=False)


# What changes once a hit is remembered, the colour the next particles then draw, and which of
# the next three the memo serves (a miss prepares the image and remembers it, a hit found in the
# dict is remembered, and from then on the memo serves it).
MEMO_CHANGES = {
    "nothing": (lambda pk, t, cache, key: None, (255, 0, 0), [1, 1, 1]),
    "image replaced from Python": (_green_image, (0, 255, 0), [0, 1, 1]),
    "entry deleted": (lambda pk, t, cache, key: cache.pop(key), (255, 0, 0), [0, 1, 1]),
    "cache cleared": (lambda pk, t, cache, key: pk.CParticle_type_cache_clear(t), (255, 0, 0),
                      [0, 1, 1]),
    "another key added": (lambda pk, t, cache, key: cache.update({(1, 2, 3, 4): None}),
                          (255, 0, 0), [0, 1, 1]),
    "memo turned off": (_memo_off, (255, 0, 0), [0, 0, 0]),
}


@pytest.mark.parametrize("change, colour, served", MEMO_CHANGES.values(), ids=MEMO_CHANGES.keys())
def test_remembered_hits_follow_the_cache(pk, target, change, colour, served):
    """A hit is served by the memo only while the cache dict is unchanged: after any change the
    next particles draw what the dict holds."""
    t = make_type(pk, shape_with_border(), color3=(0xFF, 0xFF, 0xFF))
    key = (6, 6, 0xFF, 255)

    def draw(x):
        before = pk.__fastpaths__()["memo_hits"]
        pk.CParticle_dec_ttl_and_render(particle_at(pk, t, x, 10), 0, 0)
        return pk.__fastpaths__()["memo_hits"] - before

    assert [draw(x) for x in (10, 20, 30)] == [0, 1, 1]
    try:
        change(pk, t, cache_of(t), key)
        assert [draw(x) for x in (40, 50, 60)] == served
        assert [rgb(target, x, 10) for x in (40, 50, 60)] == [colour] * 3
    finally:
        pk.__fastpaths__(hit_memo=True)


def _cache_dict_replaced(pk, t, key):
    """The type's cache dict freed and a new one put in its place, at the same address."""
    record = type_record(t)
    old, address = record.object("cache"), record.cache
    record.cache = None
    ctypes.pythonapi.Py_DecRef(ctypes.py_object(old))  # the record's reference
    drained = [{} for _ in range(100)]  # the interpreter's free dicts taken: the next is `old`
    del old
    replacement = {}
    del drained
    assert id(replacement) == address
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(replacement))
    record.cache = address


# Changes made after a look's image is remembered and before another look's miss stores a new
# image (the module's own insert): the colour the first look then draws and whether the memo
# serves it. The insert alone keeps the remembered hits; with any change before it they go.
OWN_INSERT_CHANGES = {
    "nothing": (lambda pk, t, key: None, (255, 0, 0), 1),
    "image replaced from Python": (lambda pk, t, key: _green_image(pk, t, cache_of(t), key),
                                   (0, 255, 0), 0),
    "another key added from Python": (lambda pk, t, key: cache_of(t).update({(1, 2, 3, 4): 0}),
                                      (255, 0, 0), 0),
    "entry deleted": (lambda pk, t, key: cache_of(t).pop(key), (255, 0, 0), 0),
    "cache cleared": (lambda pk, t, key: pk.CParticle_type_cache_clear(t), (255, 0, 0), 0),
    "cache dict replaced": (_cache_dict_replaced, (255, 0, 0), 0),
}
OTHER_LOOK = 0x00FF00


def memo_hits_of(pk, draw):
    before = pk.__fastpaths__()["memo_hits"]
    draw()
    return pk.__fastpaths__()["memo_hits"] - before


@pytest.mark.parametrize("change, colour, served", OWN_INSERT_CHANGES.values(),
                         ids=OWN_INSERT_CHANGES.keys())
def test_remembered_hits_outlast_the_modules_own_inserts_only(pk, target, change, colour, served):
    t = make_type(pk, shape_with_border(), color3=(0xFF, 0xFF, 0xFF))
    key = (6, 6, 0xFF, 255)

    def draw(x, look=None):
        handle = (particle_at(pk, t, x, 10) if look is None
                  else pk.CParticle_new_size_color(t, x, 10, 1.0, look))
        return memo_hits_of(pk, lambda: pk.CParticle_dec_ttl_and_render(handle, 0, 0))

    assert [draw(10), draw(20)] == [0, 1]
    change(pk, t, key)
    assert [draw(30, OTHER_LOOK), draw(40), draw(50, OTHER_LOOK)] == [0, served, 1]
    assert rgb(target, 40, 10) == colour and rgb(target, 30, 10) == rgb(target, 50, 10)
    assert set(cache_of(t)) >= {key, (6, 6, OTHER_LOOK, 255)}


def test_a_change_made_within_the_modules_own_insert_is_seen(pk, target):
    """A stored key whose comparison with the new key replaces another look's image while the
    module inserts: that look's next particle draws the new image, not the remembered one."""
    t = make_type(pk, shape_with_border(), color3=(0xFF, 0xFF, 0xFF))
    key, other_key = (6, 6, 0xFF, 255), (6, 6, OTHER_LOOK, 255)
    cache = cache_of(t)
    compared = []
    change_at = [None]

    class Colliding:
        def __hash__(self):
            return hash(other_key)

        def __eq__(self, other):
            compared.append(other)
            if len(compared) == change_at[0]:
                _green_image(pk, t, cache, key)
            return False

    cache[Colliding()] = None
    for x in (10, 20):
        pk.CParticle_dec_ttl_and_render(particle_at(pk, t, x, 10), 0, 0)
    assert cache.get(other_key) is None
    lookup = len(compared)  # the comparisons of one look-up of the new key (a probe may repeat)
    compared.clear()
    change_at[0] = lookup + 1  # the insert's first, after the render's look-up
    pk.CParticle_dec_ttl_and_render(pk.CParticle_new_size_color(t, 30, 10, 1.0, OTHER_LOOK), 0, 0)
    assert compared == [other_key] * (2 * lookup)
    assert memo_hits_of(pk, lambda: pk.CParticle_dec_ttl_and_render(
        particle_at(pk, t, 40, 10), 0, 0)) == 0
    assert rgb(target, 40, 10) == (0, 255, 0) and rgb(target, 20, 10) == (255, 0, 0)


@pytest.mark.parametrize("batch", [False, True], ids=["per-particle", "batch"])
def test_cache_hits_blend_as_sdl_blends_the_image(pk, target, batch):
    """A tinted image keeps its shape's surface alpha, so SDL, not the plain alpha blend, draws
    it: on the miss that prepares it, on the first hit and on every hit remembered after."""
    import pelakite_batch
    shape = shape_with_border()
    shape.set_alpha(128)
    t = make_type(pk, shape, color3=(0xFF, 0xFF, 0xFF))
    for x in (10, 30, 50):
        p = particle_at(pk, t, x, 10)
        if batch:
            pelakite_batch.render([p], 0, 0)
        else:
            pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert len(cache_of(t)) == 1
    drawn = {rgb(target, x, 10) for x in (10, 30, 50)}
    assert len(drawn) == 1
    red, green, blue = drawn.pop()
    assert 120 <= red <= 136 and green == 0 and 45 <= blue <= 55  # half red over the background


def test_stored_keys_keep_their_values(pk, target):
    """Hits and misses of other values, a cleared cache and keys held from Python leave every
    key that was handed out as it was."""
    t = make_type(pk, shape_with_border(4), alpha3=(0.8, 0.5, 0.2), life=(40, 40))
    colours = [0x123456 + 999 * i for i in range(6)]
    particles = [pk.CParticle_new_size_color(t, 8, 8, 1.0, c) for c in colours]
    for _ in range(3):
        for handle in particles + particles[::-1]:
            pk.CParticle_dec_ttl_and_render(handle, 0, 0)
    keys = list(cache_of(t))
    values = [list(key) for key in keys]
    assert len(set(map(tuple, values))) == len(keys) == len(colours) * 6
    assert all(len(k) == 5 and k[:2] == [4, 4] and k[2] in colours and k[4] == 0
               for k in values)
    pk.CParticle_type_cache_clear(t)
    for handle in particles:
        pk.CParticle_dec_ttl_and_render(handle, 0, 0)
    assert [list(key) for key in keys] == values
    assert sorted(key[2] for key in cache_of(t)) == colours
    assert all(len(key) == 5 and key[3] < min(k[3] for k in values) for key in cache_of(t))


# Resized (path A), unresized and translucent (B), unresized, opaque and tinted (D): each miss
# that finds more than 100 entries empties the cache first.
@pytest.mark.parametrize("size, alphas, key", [
    (2.0, (1.0, 1.0, 1.0), lambda colour: (8, 8, colour, 255, 0)),
    (1.0, (0.5, 0.5, 0.5), lambda colour: (4, 4, colour, 127, 0)),
    (1.0, (1.0, 1.0, 1.0), lambda colour: (4, 4, colour, 255)),
], ids=["resized", "translucent", "tinted"])
def test_cache_bound_empties_the_cache_at_the_102nd_entry(pk, target, size, alphas, key):
    t = make_type(pk, shape_with_border(4), alpha3=alphas)
    particles = [pk.CParticle_new_size_color(t, 8, 8, size, colour) for colour in range(102)]
    for handle in particles[:101]:
        pk.CParticle_dec_ttl_and_render(handle, 0, 0)
    assert len(cache_of(t)) == 101
    pk.CParticle_dec_ttl_and_render(particles[101], 0, 0)
    assert list(cache_of(t)) == [key(101)]
    # hits do not count: drawing what is cached again leaves it as it is
    for _ in range(3):
        pk.CParticle_dec_ttl_and_render(particles[101], 0, 0)
    assert list(cache_of(t)) == [key(101)]


@pytest.mark.parametrize("alphas, key_alpha", [((2.0, 2.0, 2.0), 255), ((-1.0, -1.0, -1.0), 0)])
def test_alpha_bytes_are_clamped(pk, target, alphas, key_alpha):
    t = make_type(pk, shape_with_border(), alpha3=alphas, color3=(0xFF, 0xFF, 0xFF))
    p = particle_at(pk, t, 10, 10)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    (key,) = cache_of(t)
    assert key[3] == key_alpha
    assert (rgb(target, 10, 10) == (255, 0, 0)) == (key_alpha == 255)
    assert (rgb(target, 10, 10) == BACKGROUND) == (key_alpha == 0)


@pytest.mark.parametrize("shape", [None, "sprite"])
def test_without_a_drawable_shape_nothing_is_drawn(pk, target, shape):
    t = pk.part_type_create()
    if shape is not None:
        pk.part_type_sprite(t, shape, 0, 0, 0)
    p = particle_at(pk, t, 10, 10)
    assert pk.CParticle_dec_ttl_and_render(p, 0, 0) == 29
    assert changed(target) == set()


@pytest.mark.parametrize("position", [(1e12, 5), (-1e12, 5), (float("nan"), 0), (5, 3e9)])
def test_far_positions_are_clipped(pk, target, position):
    t = make_type(pk, shape_with_border(), blend=(1.0,))
    p = particle_at(pk, t, *position)
    pk.CParticle_dec_ttl_and_render(p, 2**31 - 1, -2**31)
    assert changed(target) == set()


def test_offsets_place_the_particle(pk, target):
    t = make_type(pk, shape_with_border(4), blend=(1.0,))
    p = particle_at(pk, t, 1000.0, -500.0)
    pk.CParticle_dec_ttl_and_render(p, -990, 510)
    assert changed(target) == {(9, 9), (10, 9), (9, 10), (10, 10)}


@pytest.mark.parametrize("depth, masks", [(16, (0xF800, 0x07E0, 0x001F, 0)), (24, None)])
@pytest.mark.parametrize("settings", [
    {"blend": (1.0,)},
    {"blend": (1.0,), "alpha3": (0.5, 0.5, 0.5)},
    {"alpha3": (0.5, 0.5, 0.5)},
    {"size": (2, 2, 0, 0), "blend": (1.0,), "alpha3": (0.5, 0.5, 0.5)},
    {"color3": (0xFF, 0xFF, 0xFF)},
])
def test_screens_that_are_not_32_bit(pk, screen, depth, masks, settings):
    surface = pygame.Surface((16, 16), 0, depth, *([masks] if masks else []))
    pk.set_SDL_screen(surface)
    t = make_type(pk, shape_with_border(), **settings)
    for x in (-2, 8, 15):
        pk.CParticle_dec_ttl_and_render(particle_at(pk, t, x, x), 0, 0)
    assert surface.get_at((8, 8)) != (0, 0, 0, 255)


@pytest.mark.parametrize("depth", [8, 24])
@pytest.mark.parametrize("settings", [
    {"blend": (1.0,)},
    {"blend": (1.0,), "color3": (0xFF, 0xFF, 0xFF)},
    {"size": (2, 2, 0, 0), "color3": (0xFF, 0xFF, 0xFF), "alpha3": (0.5, 0.5, 0.5)},
    {"size": (2, 2, 0, 0), "blend": (1.0,)},
])
def test_shapes_that_are_not_32_bit(pk, target, depth, settings):
    shape = pygame.Surface((6, 6), 0, depth)
    shape.fill((255, 255, 255))
    t = make_type(pk, shape, **settings)
    pk.CParticle_dec_ttl_and_render(particle_at(pk, t, 10, 10), 0, 0)
    assert rgb(target, 10, 10) != BACKGROUND


def test_unexpected_blend_mode_blits_plainly(pk, target, cout):
    t = make_type(pk, shape_with_border(), blend=(2.0,))
    pk.CParticle_dec_ttl_and_render(particle_at(pk, t, 10, 10), 0, 0)
    assert cout() == ("Error: Unexpected additive blend mode 2\n", "")
    assert rgb(target, 10, 10) == (255, 255, 255)


def test_render_native(pk, lib, target):
    t = make_type(pk, shape_with_border(4))
    handle = particle_at(pk, t, 5, 5)
    lib.particle_render_low.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32]
    lib.particle_render_low(ctypes.addressof(particle_record(handle)), 10, 10)
    assert rgb(target, 15, 15) == (255, 255, 255)
    assert particle_record(handle).ttl == 30  # drawing does not step


@pytest.mark.parametrize("args, error", [
    ((), TypeError), ((1, 2), TypeError), (("p", 1.5, 0), TypeError), (("p", 0, "0"), TypeError),
    (("p", 2**31, 0), OverflowError), (("p", 0, -2**31 - 1), OverflowError),
    (("type", 0, 0), ValueError), ((5, 0, 0), ValueError),
])
def test_render_argument_errors(pk, target, args, error):
    t = make_type(pk, shape_with_border())
    p = particle_at(pk, t, 10, 10)
    subst = {"p": p, "type": t}
    args = tuple(subst.get(a, a) if isinstance(a, str) and a in subst else a for a in args)
    with pytest.raises(error):
        pk.CParticle_dec_ttl_and_render(*args)
    assert particle_record(p).ttl == 30
    assert pk.CParticle_dec_ttl_and_render(p, True, False) == 29  # ints of any kind


def test_no_references_leak_while_rendering(pk, target):
    shape = shape_with_border(4)
    t = make_type(pk, shape, alpha3=(1.0, 0.5, 0.0), color3=(0xFF, 0xFF00, 0xFF0000),
                  size=(0.5, 2.0, 0.05, 0.1), orientation=(0, 360, 7, 3, 0))
    refs = (sys.getrefcount(t), sys.getrefcount(shape))
    for frame in range(5):
        batch = [pk.CParticle_new(t, 30, 20) for _ in range(600)]
        for p in batch:
            while pk.CParticle_dec_ttl_and_render(p, frame, -frame) > 0:
                pass
        del batch, p
    assert (sys.getrefcount(t), sys.getrefcount(shape)) == refs
    assert all(sys.getrefcount(image) == 3 for image in cache_of(t).values())
    pk.CParticle_type_cache_clear(t)
    assert cache_of(t) == {}


def test_engine_particle_system_draws_and_drops(pk, target):
    import tavapi
    t = make_type(pk, shape_with_border(4), life=(3, 3))
    system = tavapi.py_ParticleSystem()
    system.particles = [pk.CParticle_new(t, 10, 10), pk.CParticle_new(t, 20, 20)]
    system.py_RealDraw(5, 5)
    assert len(system.particles) == 2 and rgb(target, 15, 15) == (255, 255, 255)
    system.py_RealDraw(0, 0)
    assert len(system.particles) == 2
    system.py_RealDraw(0, 0)
    assert system.particles == []


def test_random_settings_draw_safely(pk, target):
    """Shapes, sizes, scales, orientations, alphas and blend modes drawn anywhere on and off the
    screen: nothing is written outside it (the sanitizer run checks) and the cache stays sane."""
    import random
    rng = random.Random(20)
    shapes = [pygame.Surface((rng.randint(1, 9), rng.randint(1, 9)), flags, depth)
              for depth, flags in ((32, pygame.SRCALPHA), (32, 0), (24, 0), (16, 0), (8, 0))
              for _ in range(2)]
    for shape in shapes:
        shape.fill((200, 120, 40))
    for _ in range(150):
        t = make_type(pk, rng.choice(shapes),
                      size=(rng.uniform(-2, 3), rng.uniform(-2, 3), rng.uniform(-1, 1),
                            rng.choice((0, 0, rng.uniform(0, 1)))),
                      scale=(rng.uniform(-2, 3), rng.uniform(-2, 3)),
                      orientation=(-720, 720, rng.uniform(-40, 40), rng.choice((0, 30)), 0),
                      alpha3=tuple(rng.uniform(-0.5, 1.5) for _ in range(3)),
                      color3=tuple(rng.randrange(0, 1 << 24) for _ in range(3)),
                      blend=(rng.choice((0.0, 1.0, 128.0)),), life=(2, 12))
        for _ in range(3):
            p = pk.CParticle_new(t, rng.uniform(-20, 84), rng.uniform(-20, 68))
            particle_record(p).orientation = rng.uniform(-720, 720)
            while pk.CParticle_dec_ttl_and_render(p, rng.randint(-5, 5), rng.randint(-5, 5)) > 0:
                pass
        assert all(isinstance(k, tuple) and isinstance(v, pygame.Surface)
                   for k, v in cache_of(t).items())


def test_setters_reach_live_particles(pk, target):
    t = make_type(pk, shape_with_border(4))
    p = particle_at(pk, t, 10, 10)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert cache_of(t) == {}
    pk.part_type_scale(t, 2.0, 1.0)
    pk.CParticle_dec_ttl_and_render(p, 0, 0)
    assert list(cache_of(t)) == [(8, 4, 0xFFFFFF, 255, 0)]
