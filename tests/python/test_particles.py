"""Particle types, particles and Beancounters: stored values, random draws, the step, counts."""

import gc
import math
import sys

import pygame
import pytest

from particle_records import LIBC, f32, particle_record, type_record


@pytest.fixture
def ptype(pk):
    return pk.part_type_create()


def fields(record, names):
    return {name: getattr(record, name) for name in names}


# --- particle types ---

def test_new_type_defaults(pk, screen):
    t = pk.part_type_create(1, "ignored")
    r = type_record(t)
    white = screen.get_masks()[0] | screen.get_masks()[1] | screen.get_masks()[2]
    assert fields(r, ["blend", "animated", "stretch", "life_min", "life_max", "life_range"]) == {
        "blend": 0, "animated": 0, "stretch": 0, "life_min": 30, "life_max": 30, "life_range": 0}
    assert (r.size_min, r.size_max, r.size_range, r.xscale, r.yscale) == (1.0, 1.0, 0.0, 1.0, 1.0)
    assert (r.alpha1, r.alpha2, r.alpha3) == (1.0, 1.0, 1.0)
    assert (r.color1, r.color2, r.color3) == (white,) * 3
    assert r.shape is None and r.object("cache") == {}
    assert type(t).__name__ == "PyCapsule"


def test_new_type_takes_the_screens_white(pk, screen):
    pk.set_SDL_screen(pygame.Surface((4, 4), 0, 16, (0xF800, 0x07E0, 0x001F, 0)))
    r = type_record(pk.part_type_create())
    assert (r.color1, r.color2, r.color3) == (0xFFFF,) * 3


@pytest.mark.parametrize("setter, args, expected", [
    ("part_type_alpha2", (1.0, 0.0), {"alpha1": 1.0, "alpha2": 0.5, "alpha3": 0.0}),
    ("part_type_alpha3", (0.25, 0.5, 0.75), {"alpha1": 0.25, "alpha2": 0.5, "alpha3": 0.75}),
    ("part_type_life", (10.9, 20.5), {"life_min": 10, "life_max": 20, "life_range": 10}),
    ("part_type_life", (-1.5, 3.0), {"life_min": -1, "life_max": 3, "life_range": 4}),
    ("part_type_life", (float("nan"), 1e30), {"life_min": 0, "life_max": 2**31 - 1,
                                              "life_range": 2**31 - 1}),
    ("part_type_size", (1.0, 3.0, 0.5, 0.1),
     {"size_min": 1.0, "size_max": 3.0, "size_range": 2.0, "size_incr": 1.0,
      "size_wiggle": f32(f32(0.1) * 2.0)}),
    ("part_type_size", (2.0, 2.0, 0.5, 0.1),
     {"size_range": 0.0, "size_incr": 0.0, "size_wiggle": 0.0}),
    ("part_type_scale", (2.5, 0.5), {"xscale": 2.5, "yscale": 0.5}),
    ("part_type_blend", (1.9,), {"blend": 1}),
    ("part_type_blend", (-0.5,), {"blend": 0}),
    ("part_type_blend", (128.0,), {"blend": 128}),
    ("part_type_orientation", (0, 360, 2, 0, 0.7),
     {"orient_min": 0.0, "orient_max": 360.0, "orient_incr": 2.0, "orient_wiggle": 0.0,
      "orient_relative": 0.0}),
    ("part_type_orientation", (-10, 10, -1, 3, -2.5),
     {"orient_min": -10.0, "orient_max": 10.0, "orient_incr": -1.0, "orient_wiggle": 3.0,
      "orient_relative": -2.0}),
    ("part_type_color3", (0xFF, 0xFF00, -1), {"color1": 0xFF, "color2": 0xFF00, "color3": -1}),
    ("part_type_speed", (1.0, 4.0, 0.5, 0.25),
     {"speed_min": 1.0, "speed_max": 4.0, "speed_range": 3.0, "speed_incr": 0.5,
      "speed_wiggle": 0.25}),
    ("part_type_direction", (90.0, 45.0, 1.0, 2.0),
     {"dir_min": 90.0, "dir_max": 45.0, "dir_range": -45.0, "dir_incr": 1.0, "dir_wiggle": 2.0}),
    ("part_type_gravity", (0.5, 270.0), {"gravity_amount": 0.5, "gravity_dir": 270.0}),
])
def test_setters_store(pk, ptype, setter, args, expected):
    assert getattr(pk, setter)(ptype, *args) is None
    assert fields(type_record(ptype), expected) == expected


@pytest.mark.parametrize("call", [
    lambda pk, t: pk.part_type_size(t, 1.0),
    lambda pk, t: pk.part_type_color3(t, 1.5, 2, 3),
    lambda pk, t: pk.part_type_life(t, "a", 1),
    lambda pk, t: pk.part_type_shape(t),
    lambda pk, t: pk.CParticle_type_cache_clear(),
])
def test_setter_parse_errors_store_nothing(pk, ptype, call, cout):
    before = bytes(type_record(ptype))
    with pytest.raises(TypeError):
        call(pk, ptype)
    assert bytes(type_record(ptype)) == before
    assert cout() == ("", "")


@pytest.mark.parametrize("bad", [5, "type", None, object()])
def test_setters_refuse_what_is_not_a_type_handle(pk, bad, cout):
    with pytest.raises(SystemError):
        pk.part_type_blend(bad, 1.0)
    with pytest.raises(SystemError):
        pk.CParticle_new(bad, 0, 0)
    assert cout() == ("Returning NULL!\nReturning NULL!\n", "")


def test_particle_handle_is_not_a_type(pk, ptype, cout):
    particle = pk.CParticle_new(ptype, 0, 0)
    with pytest.raises(SystemError):
        pk.part_type_scale(particle, 2.0, 2.0)
    assert cout() == ("Returning NULL!\n", "")
    with pytest.raises(ValueError):
        pk.CParticle_step(ptype)
    with pytest.raises(ValueError):
        pk.CParticle_dec_ttl(5)


def test_a_capsule_of_the_same_name_made_elsewhere_is_a_handle(pk, ptype, cout):
    """Handles are recognised by their name's text, not by where the module keeps it."""
    import ctypes
    new = ctypes.pythonapi.PyCapsule_New
    new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_char_p,
                                                   ctypes.c_void_p]
    particle = pk.CParticle_new(ptype, 0, 0)
    names = [ctypes.create_string_buffer(b"pelakite.CParticleType"),
             ctypes.create_string_buffer(b"pelakite.CParticle")]  # kept alive with the capsules
    type_alias = new(ctypes.addressof(type_record(ptype)), names[0], None)
    particle_alias = new(ctypes.addressof(particle_record(particle)), names[1], None)
    pk.part_type_scale(type_alias, 3.0, 4.0)
    assert type_record(ptype).xscale == 3.0
    ttl = particle_record(particle).ttl
    assert pk.CParticle_dec_ttl(particle_alias) == ttl - 1 == particle_record(particle).ttl
    with pytest.raises(ValueError):
        pk.CParticle_dec_ttl(type_alias)
    assert cout() == ("", "")


def test_a_tavvar_stands_for_its_type(pk, ptype, cout):
    var = pk.TavVar(ptype)
    pk.part_type_scale(var, 3.0, 4.0)
    assert (type_record(ptype).xscale, type_record(ptype).yscale) == (3.0, 4.0)
    handle = pk.CParticle_new(var, 0, 0)
    assert particle_record(handle).object("ptype") is ptype
    handle = pk.CParticle_new_size_color(var, 0, 0, 2.0, 5)
    assert particle_record(handle).object("ptype") is ptype
    with pytest.raises(ValueError):
        pk.CParticle_step(pk.TavVar(handle))  # particle functions take the handle itself
    assert cout() == ("", "")


@pytest.mark.parametrize("held", [None, 5, "particle"])
def test_a_tavvar_holding_something_else_fails_silently(pk, ptype, held, cout):
    if held == "particle":
        held = pk.CParticle_new(ptype, 0, 0)
    var = pk.TavVar(held)
    for call in (lambda: pk.part_type_blend(var, 1.0), lambda: pk.CParticle_new(var, 0, 0),
                 lambda: pk.CParticle_new_size_color(var, 0, 0, 1.0, 0),
                 lambda: pk.CParticle_type_cache_clear(var)):
        with pytest.raises(SystemError):
            call()
    assert cout() == ("", "")


def test_shape_is_held_and_replaced(pk):
    ptype = pk.part_type_create()
    first, second = pygame.Surface((4, 4)), pygame.Surface((2, 2))
    refs = sys.getrefcount(first)
    pk.part_type_shape(ptype, first)
    assert type_record(ptype).object("shape") is first
    assert sys.getrefcount(first) == refs + 1
    pk.part_type_shape(ptype, second)
    assert type_record(ptype).object("shape") is second
    assert sys.getrefcount(first) == refs
    del ptype
    gc.collect()
    assert sys.getrefcount(second) == refs


class SurfaceSubclass(pygame.Surface):
    pass


@pytest.mark.parametrize("bad", [5, "surface", SurfaceSubclass((2, 2))])
def test_shape_must_be_exactly_a_surface(pk, ptype, bad, cout):
    kept = pygame.Surface((3, 3))
    pk.part_type_shape(ptype, kept)
    with pytest.raises(SystemError):
        pk.part_type_shape(ptype, bad)
    assert cout() == ("", "part_type_shape: A pygame Surface is required.\n")
    assert type_record(ptype).object("shape") is kept


def test_shape_is_checked_before_the_handle(pk, cout):
    with pytest.raises(SystemError):
        pk.part_type_shape(5, 5)
    assert cout() == ("", "part_type_shape: A pygame Surface is required.\n")


@pytest.mark.parametrize("args, animated, stretch, out", [
    ((0.0, 5.0, 1.0), 0, 0, "XXX need to select a random subimage.\n"),
    ((0.0, 5.0, float("nan")), 0, 0, "XXX need to select a random subimage.\n"),
    ((0.0, 5.0, 0.0), 0, 0, ""),
    ((1.0, 2.9, 0.0), 1, 2, ""),
    ((float("nan"), -2.9, 1.0), 1, -2, ""),
])
def test_sprite(pk, ptype, args, animated, stretch, out, cout):
    sprite = object()
    assert pk.part_type_sprite(ptype, sprite, *args) is None
    r = type_record(ptype)
    assert (r.animated, r.stretch, r.object("shape")) == (animated, stretch, sprite)
    assert cout() == (out, "")


def test_cache_clear_releases_prepared_surfaces(pk, ptype):
    cache = type_record(ptype).object("cache")
    surface = pygame.Surface((1, 1))
    cache[(1, 1, 2, 255)] = surface
    refs = sys.getrefcount(surface)
    assert pk.CParticle_type_cache_clear(ptype) is None
    assert cache == {} and type_record(ptype).object("cache") is cache
    assert sys.getrefcount(surface) == refs - 1


# --- particles ---

def test_life_and_ttl(pk, ptype):
    p = pk.CParticle_new(ptype, 0, 0)
    r = particle_record(p)
    assert (r.ttl, r.life) == (30, 30.0)
    assert [pk.CParticle_step(p) for _ in range(32)] == list(range(29, -3, -1))
    assert pk.CParticle_dec_ttl(p) == -3
    assert r.life == 30.0


def test_life_range_excludes_its_maximum(pk, ptype):
    pk.part_type_life(ptype, 10, 12)
    LIBC.srand48(7)
    particles = [pk.CParticle_new(ptype, 0, 0) for _ in range(400)]
    ttls = {particle_record(p).ttl for p in particles}
    assert ttls == {10, 11}


def test_dec_ttl_changes_nothing_else(pk, ptype):
    pk.part_type_speed(ptype, 3, 3, 0, 0)
    pk.part_type_orientation(ptype, 0, 360, 5, 5, 0)
    pk.part_type_size(ptype, 0, 9, 0.1, 0.1)
    p = pk.CParticle_new(ptype, 4, 5)
    before = bytes(particle_record(p))
    LIBC.srand48(11)
    expected_next = LIBC.drand48()
    LIBC.srand48(11)
    assert pk.CParticle_dec_ttl(p) == 29
    assert LIBC.drand48() == expected_next  # no draw
    after = particle_record(p)
    after.ttl = 30
    assert bytes(after) == before


def test_birth_draws_in_order(pk, ptype):
    pk.part_type_direction(ptype, 10, 100, 0, 0)
    pk.part_type_speed(ptype, 1, 5, 0, 0)
    pk.part_type_size(ptype, 0.5, 2.5, 0, 0)
    pk.part_type_life(ptype, 20, 60)
    pk.part_type_orientation(ptype, -30, 30, 0, 0, 0)
    pk.part_type_color3(ptype, 0x10, 0x20, 0x30)
    LIBC.srand48(1234)
    r1, r2, r3, r4, r5 = (LIBC.drand48() for _ in range(5))
    LIBC.srand48(1234)
    handle = pk.CParticle_new(ptype, 1.5, -2.5)
    p = particle_record(handle)
    assert (p.x, p.y) == (1.5, -2.5)
    assert p.direction == f32(10 + r1 * 90)
    assert p.speed == f32(1 + r2 * 4)
    assert p.size == f32(0.5 + r3 * 2)
    assert p.ttl == int(20 + r4 * 40) and p.life == p.ttl
    assert p.orientation == f32(-30 + r5 * 60)
    assert (p.color1, p.color2, p.color3) == (0x10, 0x20, 0x30)
    assert p.beancounter is None and p.object("ptype") is ptype


def test_new_size_color_draws_in_order(pk, ptype):
    pk.part_type_direction(ptype, 10, 100, 0, 0)
    pk.part_type_speed(ptype, 1, 5, 0, 0)
    pk.part_type_size(ptype, 5, 9, 0, 0)
    pk.part_type_life(ptype, 20, 60)
    pk.part_type_orientation(ptype, -30, 30, 0, 0, 0)
    LIBC.srand48(99)
    r1, r2, r3, r4 = (LIBC.drand48() for _ in range(4))
    LIBC.srand48(99)
    handle = pk.CParticle_new_size_color(ptype, 0, 0, 3.0, 0xFF)
    p = particle_record(handle)
    assert (p.size, p.color1, p.color2, p.color3) == (3.0, 0xFF, 0xFF, 0xFF)
    assert p.direction == f32(10 + r1 * 90)
    assert p.speed == f32(1 + r2 * 4)
    assert p.orientation == f32(-30 + r3 * 60)
    assert p.ttl == int(20 + r4 * 40) and p.life == p.ttl


@pytest.mark.parametrize("direction, hspeed, vspeed", [
    (0, 2 * math.cos(math.pi / 2), 2.0),
    (90, -2.0, 2 * math.sin(math.pi)),
    (180, 2 * math.cos(math.pi * 1.5), -2.0),
    (270, 2.0, 2 * math.sin(2 * math.pi)),
])
def test_velocities(pk, ptype, direction, hspeed, vspeed):
    pk.part_type_direction(ptype, direction, direction, 0, 0)
    pk.part_type_speed(ptype, 2, 2, 0, 0)
    handle = pk.CParticle_new(ptype, 10, 20)
    p = particle_record(handle)
    assert (p.hspeed, p.vspeed) == (f32(hspeed), f32(vspeed))
    assert p.hspeed != 0 or direction % 180  # about 1.2e-16, not exactly 0
    pk.CParticle_step(handle)
    assert (p.x, p.y) == (f32(10 + p.hspeed), f32(20 + p.vspeed))


def test_reset_velocities_native(pk, lib, ptype):
    import ctypes
    handle = pk.CParticle_new(ptype, 0, 0)
    p = particle_record(handle)
    p.direction, p.speed = 270.0, 3.0
    lib.CParticle_reset_velocities.argtypes = [ctypes.c_void_p]
    lib.CParticle_reset_velocities(ctypes.addressof(p))
    assert (p.hspeed, p.vspeed) == (3.0, f32(3 * math.sin(2 * math.pi)))
    lib.CParticle_step_low.argtypes = [ctypes.c_void_p]
    lib.CParticle_step_low(ctypes.addressof(p))
    assert (p.ttl, p.x) == (29, 3.0)


@pytest.mark.parametrize("start, incr, bounds, expected", [
    (355, 10, (0, 360), 5),
    (5, -10, (0, 360), 355),
    (5, -10, (0, 180), 180),
    (350, 10, (0, 360), 360),   # exactly 360 stays
    # sums that round to 360 when stored as a float stay 360, not wrapped to near 0
    (359.99997, 0.00004, (0, 360), 360),
    (360, 0.00001, (0, 360), 360),
    (-390, -10, (0, 360), 0),   # raised once to -40, then clamped
    (100, 10, (0, 0), 0),
    (50, 0, (0, 40), 40),       # clamped even without increment or wiggle
])
def test_orientation_wrap_and_clamp(pk, ptype, start, incr, bounds, expected):
    pk.part_type_orientation(ptype, bounds[0], bounds[1], incr, 0, 0)
    handle = pk.CParticle_new(ptype, 0, 0)
    p = particle_record(handle)
    p.orientation = start
    pk.CParticle_step(handle)
    assert p.orientation == expected


def test_orientation_wiggle_draw(pk, ptype):
    pk.part_type_orientation(ptype, -100, 100, 0, 4, 0)
    handle = pk.CParticle_new(ptype, 0, 0)
    p = particle_record(handle)
    p.orientation = 10.0
    LIBC.srand48(5)
    r = LIBC.drand48()
    LIBC.srand48(5)
    pk.CParticle_step(handle)
    assert p.orientation == f32(10 + r * 8 - 4)


def test_size_grows_to_its_maximum(pk, ptype):
    pk.part_type_size(ptype, 1, 2, 0.5, 0)
    handle = pk.CParticle_new(ptype, 0, 0)
    p = particle_record(handle)
    p.size = 1.0
    sizes = []
    for _ in range(4):
        pk.CParticle_step(handle)
        sizes.append(p.size)
    assert sizes == [1.5, 2.0, 2.0, 2.0]


def test_size_clamps_and_wiggle(pk, ptype):
    handle = pk.CParticle_new(ptype, 0, 0)
    p = particle_record(handle)
    p.size = 7.0                       # no rate: left outside the bounds
    pk.CParticle_step(handle)
    assert p.size == 7.0
    pk.part_type_size(ptype, 1, 3, -0.25, 0)   # increment -0.5: clamped from above first
    pk.CParticle_step(handle)
    assert p.size == 3.0
    p.size = 0.2
    pk.CParticle_step(handle)
    assert p.size == 1.0
    pk.part_type_size(ptype, 0, 10, 0, 0.1)    # wiggle 1.0
    p.size = 5.0
    LIBC.srand48(3)
    r = LIBC.drand48()
    LIBC.srand48(3)
    pk.CParticle_step(handle)
    assert p.size == f32(5 + r * 2 - 1)


# --- Beancounter ---

def test_beancounter_type(pk):
    bc = pk.Beancounter()
    assert int(bc) == 0
    assert type(bc).__name__ == "Beancounter" and pk.Beancounter.__doc__ == "A counter."
    assert pk.Beancounter.__module__ == "pelakite"
    with pytest.raises(TypeError):
        type("Sub", (pk.Beancounter,), {})
    with pytest.raises(AttributeError):
        bc.count


def test_beancounter_counts(pk, ptype):
    first, second = pk.Beancounter(), pk.Beancounter()
    a, b = pk.CParticle_new(ptype, 0, 0), pk.CParticle_new(ptype, 0, 0)
    assert pk.CParticle_attach_beancounter(a, first) is None
    pk.CParticle_attach_beancounter(b, first)
    assert int(first) == 2
    pk.CParticle_attach_beancounter(a, first)          # the same counter again
    assert int(first) == 2
    pk.CParticle_attach_beancounter(a, second)         # moved
    assert (int(first), int(second)) == (1, 1)
    assert particle_record(a).object("beancounter") is second
    del a
    assert (int(first), int(second)) == (1, 0)
    del b
    assert int(first) == 0


def test_particle_holds_its_beancounter(pk, ptype):
    p = pk.CParticle_new(ptype, 0, 0)
    bc = pk.Beancounter()
    refs = sys.getrefcount(bc)
    pk.CParticle_attach_beancounter(p, bc)
    assert sys.getrefcount(bc) == refs + 1
    del p
    assert sys.getrefcount(bc) == refs and int(bc) == 0


@pytest.mark.parametrize("bad", [0, None, "counter"])
def test_attach_refuses_what_is_not_a_beancounter(pk, ptype, bad):
    p = pk.CParticle_new(ptype, 0, 0)
    bc = pk.Beancounter()
    pk.CParticle_attach_beancounter(p, bc)
    with pytest.raises(TypeError):
        pk.CParticle_attach_beancounter(p, bad)
    assert int(bc) == 1 and particle_record(p).object("beancounter") is bc
    with pytest.raises(ValueError):
        pk.CParticle_attach_beancounter(ptype, bc)


def test_particles_hold_their_type(pk):
    t = pk.part_type_create()
    base = sys.getrefcount(t)
    particles = [pk.CParticle_new(t, 0, 0) for _ in range(3)]
    assert sys.getrefcount(t) == base + 3
    r = type_record(t)
    del t
    assert r.life_min == 30  # still alive through the particles
    del particles


def test_no_references_leak_over_many_particles(pk, ptype):
    shape = pygame.Surface((4, 4))
    pk.part_type_shape(ptype, shape)
    counter = pk.Beancounter()
    refs = (sys.getrefcount(ptype), sys.getrefcount(counter), sys.getrefcount(shape))
    for _ in range(5):
        batch = [pk.CParticle_new(ptype, i, i) for i in range(1000)]
        batch += [pk.CParticle_new_size_color(ptype, 0, 0, 1.0, i) for i in range(1000)]
        for p in batch:
            pk.CParticle_attach_beancounter(p, counter)
            pk.CParticle_step(p)
        assert int(counter) == 2000
        del batch, p
    assert int(counter) == 0
    assert (sys.getrefcount(ptype), sys.getrefcount(counter), sys.getrefcount(shape)) == refs
