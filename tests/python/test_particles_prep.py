"""What the batch path reads once for many particles (the display, each type's record and shape,
each handle's record found ahead, the type's last cache hit) is read again wherever Python code
may have changed it: the batch draws, counts and leaves what the loop of one call per particle
does."""

import weakref

import pygame
import pytest

from particle_records import LIBC, particle_record, type_record
from test_particles_batch import batch_render, loop_render, shape


def burst_types(pk):
    """Types whose particles, emitted in bursts of one life, share their looks one after another:
    faded, additive, opaque tinted, and resized with a wiggle (a look of its own each)."""
    specs = [(0, None, (1.0, 0.5, 0.0)), (1, None, (1.0, 0.6, 0.2)), (0, None, (1.0, 1.0, 1.0)),
             (0, (0.5, 2.0, 0.0, 0.3), (1.0, 0.7, 0.2))]
    types = []
    for i, (blend, size, alpha) in enumerate(specs):
        t = pk.part_type_create()
        pk.part_type_shape(t, shape(6, 32, seed=20 + i))
        pk.part_type_blend(t, blend)
        pk.part_type_life(t, 12, 12)
        pk.part_type_speed(t, 0.5, 2, 0, 0)
        pk.part_type_direction(t, 0, 360, 0, 0)
        pk.part_type_alpha3(t, *alpha)
        pk.part_type_color3(t, 0x40C0FF, 0x2080FF, 0x0000A0)
        if size:
            pk.part_type_size(t, *size)
        types.append(t)
    return types


@pytest.mark.parametrize("threads", [1, 4])
def test_bursts_draw_as_the_loop(pk, screen, threads):
    """Bursts of one type and age, the types interleaved: the same bytes, records and cache keys
    as the loop."""
    def frames(render):
        LIBC.srand48(5)
        screen.fill((20, 40, 60))
        types = burst_types(pk)
        particles = []
        for frame in range(30):
            for t in types:
                particles += [pk.CParticle_new(t, 10 + 25 * (frame % 20), 15 + 9 * i)
                              for i in range(6)]
            particles = render(pk, particles, 0, 0)
        return (pygame.image.tostring(screen, "RGBA"),
                [[getattr(particle_record(p), f) for f, _ in particle_record(p)._fields_[:6]]
                 for p in particles],
                [sorted(type_record(t).object("cache")) for t in types])

    assert frames(batch_render(threads)) == frames(loop_render)


@pytest.mark.parametrize("render", [loop_render, batch_render(1), batch_render(4)],
                         ids=["loop", "batch 1 thread", "batch 4 threads"])
def test_a_burst_of_one_look_counts_a_memo_hit_for_each_particle_after_the_first(pk, screen,
                                                                                render):
    """Ten particles of one look: the first prepares the image and the memo remembers it as it
    is stored, then serves the other nine, each counted once."""
    t = pk.part_type_create()
    pk.part_type_shape(t, shape(6, 32, seed=40))
    pk.part_type_alpha3(t, 1.0, 0.5, 0.5)
    pk.part_type_life(t, 20, 20)
    particles = [pk.CParticle_new(t, 5 + 8 * i, 20) for i in range(10)]
    before = pk.__fastpaths__()["memo_hits"]
    render(pk, particles, 0, 0)
    assert pk.__fastpaths__()["memo_hits"] - before == 9


class Entry:
    pass


def overflowing_cache(t, on_death):
    """Fills t's cache to its bound with entries whose death calls on_death: the next miss of a
    resized image clears the cache, mid-frame."""
    cache = type_record(t).object("cache")
    entry = Entry()
    dead = weakref.ref(entry, on_death)
    for i in range(101):
        cache[(-1, -1, 0, 0, i)] = entry
    return dead


def plain_and_resized(pk):
    """A faded type found in its cache, and a resized one whose images are made anew."""
    plain = pk.part_type_create()
    pk.part_type_shape(plain, shape(6, 32, seed=30))
    pk.part_type_alpha3(plain, 1.0, 0.5, 0.5)
    resized = pk.part_type_create()
    pk.part_type_shape(resized, shape(6, 32, seed=31))
    pk.part_type_size(resized, 2.0, 2.0, 0, 0)
    return plain, resized


def mid_frame(pk, render, change):
    """A frame of plain particles, interleaved by one resized particle whose miss clears its
    type's cache and so runs `change(particles)` in the middle of the frame."""
    LIBC.srand48(9)
    plain, resized = plain_and_resized(pk)
    particles = [pk.CParticle_new(plain, 6 + 7 * i, 20) for i in range(12)]
    render(pk, list(particles), 0, 0)  # every plain image prepared and remembered
    particles = [pk.CParticle_new(plain, 6 + 7 * i, 40) for i in range(24)]
    particles.insert(3, pk.CParticle_new(resized, 30, 60))
    ran = []
    dead = overflowing_cache(resized, lambda _: ran.append(change(particles)))
    alive = render(pk, particles, 0, 0)
    assert ran and dead() is None
    return alive


@pytest.mark.parametrize("threads", [1, 4])
def test_a_display_changed_mid_frame_takes_the_rest(pk, screen, threads):
    """Python code run mid-frame registers another display: every particle after it is drawn
    there, by the batch as by the loop."""
    first = pygame.Surface((180, 80), 0, 32)
    second = pygame.Surface((180, 80), 0, 32)

    def frame(render):
        for s in (first, second):
            s.fill((10, 20, 30))
        pk.set_SDL_screen(first)
        mid_frame(pk, render, lambda particles: pk.set_SDL_screen(second))
        return [pygame.image.tostring(s, "RGBA") for s in (first, second)]

    expected = frame(loop_render)
    blank = pygame.Surface((180, 80), 0, 32)
    blank.fill((10, 20, 30))
    assert expected[1] != pygame.image.tostring(blank, "RGBA")  # the second display drawn on
    assert frame(batch_render(threads)) == expected


@pytest.mark.parametrize("threads", [1, 4])
def test_handles_replaced_mid_frame_are_walked_as_the_loop_walks_them(pk, screen, threads):
    """Python code run mid-frame replaces handles a few places ahead (those whose records the
    batch has found ahead) with particles of another place and type: the batch steps and draws
    what the list holds when it gets there."""
    target = pygame.Surface((180, 80), 0, 32)
    other = pk.part_type_create()
    pk.part_type_shape(other, shape(6, 32, seed=32))
    pk.part_type_blend(other, 1)

    def replace(particles):
        for i in range(5, 14):
            particles[i] = pk.CParticle_new(other, 8 * i, 70)

    def frame(render):
        target.fill((10, 20, 30))
        pk.set_SDL_screen(target)
        alive = mid_frame(pk, render, replace)
        return pygame.image.tostring(target, "RGBA"), [particle_record(p).x for p in alive]

    assert frame(batch_render(threads)) == frame(loop_render)


@pytest.mark.parametrize("x, offset", [
    (2.0 ** 30, -(2 ** 30) + 7),      # an offset of one digit, read in place
    (-(2.0 ** 30), 2 ** 30 + 7),      # of two digits: through the parser
    (-(2.0 ** 30) + 64, 2 ** 30 - 57),
    (2.0 ** 31, -(2 ** 31) + 7),
    (7.0, 0),
])
def test_offsets_of_any_size_place_the_particle(pk, screen, x, offset):
    """An offset is added exactly whatever its size, negative or not, read in place or parsed,
    by one call per particle and by the batch path."""
    target = pygame.Surface((24, 24), 0, 32)
    pk.set_SDL_screen(target)
    t = pk.part_type_create()
    pk.part_type_shape(t, shape(2, 32, seed=50))
    pk.part_type_life(t, 5, 5)
    for render in (loop_render, batch_render(1)):
        target.fill((0, 0, 0))
        render(pk, [pk.CParticle_new(t, x, 2 ** 24)], offset, -(2 ** 24) + 12)
        drawn = [(px, py) for py in range(24) for px in range(24)
                 if target.get_at((px, py))[:3] != (0, 0, 0)]
        assert drawn == [(6, 11), (7, 11), (6, 12), (7, 12)]


@pytest.mark.parametrize("render", [loop_render, batch_render(1), batch_render(4)],
                         ids=["loop", "batch 1 thread", "batch 4 threads"])
def test_a_finalizer_changing_a_remembered_image_mid_frame_is_seen_past_the_next_insert(
        pk, screen, render):
    """Mid-frame a finalizer replaces the image of a look the memo remembers, and then a miss of
    the same type stores a new image (the module's own insert): the look's later particles draw
    the replaced image, as with the memo off, and the caches hold the same keys."""
    target = pygame.Surface((180, 80), 0, 32)
    green = pygame.Surface((6, 6), pygame.SRCALPHA, 32)
    green.fill((0, 255, 0, 255))

    def frame(render, memo):
        pk.__fastpaths__(hit_memo=memo)
        LIBC.srand48(9)
        target.fill((10, 20, 30))
        pk.set_SDL_screen(target)
        plain, resized = plain_and_resized(pk)
        render(pk, [pk.CParticle_new(plain, 6 + 7 * i, 20) for i in range(4)], 0, 0)
        cache = type_record(plain).object("cache")
        (key,) = cache
        dead = overflowing_cache(resized, lambda _: cache.__setitem__(key, green))
        particles = [pk.CParticle_new(plain, 6 + 7 * i, 40) for i in range(3)]
        particles += [pk.CParticle_new(resized, 40, 60),
                      pk.CParticle_new_size_color(plain, 60, 60, 1.0, 0x123456)]
        particles += [pk.CParticle_new(plain, 80 + 7 * i, 40) for i in range(5)]
        render(pk, particles, 0, 0)
        assert dead() is None
        return (pygame.image.tostring(target, "RGBA"), target.get_at((80, 40))[:3],
                sorted(cache), sorted(type_record(resized).object("cache")))

    try:
        expected = frame(loop_render, False)
        assert expected[1] == (0, 255, 0)
        assert frame(render, True) == expected
    finally:
        pk.__fastpaths__(hit_memo=True)
