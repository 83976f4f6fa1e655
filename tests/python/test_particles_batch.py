"""The batch path: pelakite_batch.render over a list of handles against the loop of one
CParticle_dec_ttl_and_render per handle, on the screen's bytes, the records, the caches, the
counters and the random generator."""

import ctypes
import random

import pygame
import pytest

import pelakite_batch
from conftest import run_python
from particle_records import LIBC, particle_record, type_record


def loop_render(pk, particles, x, y):
    """The engine's loop: a particle whose time has run out (0 or below) is dropped."""
    return [p for p in particles if pk.CParticle_dec_ttl_and_render(p, x, y) > 0]


def batch_render(threads):
    def render(pk, particles, x, y):
        # every frame split into bands, every list stepped by the threads
        pelakite_batch.set_threads(threads, min_pixels=0, min_particles=1)
        try:
            return pelakite_batch.render(particles, x, y)
        finally:
            pelakite_batch.set_threads(4, min_pixels=262144, min_particles=0)
    return render


def shape(size, depth, flags=pygame.SRCALPHA, seed=0):
    rng = random.Random(seed)
    surface = pygame.Surface((size, size), flags, depth)
    for y in range(size):
        for x in range(size):
            surface.set_at((x, y), (rng.randrange(256), rng.randrange(256), rng.randrange(256),
                                    rng.randrange(256)))
    return surface


def make_types(pk):
    """Types for every drawing path and blend mode: resized and rotated (with a size wiggle
    that overflows the cache bound within a frame), faded and turned, opaque tinted, opaque
    white (the shape itself), additive, an unexpected mode, shapes of 8, 24 and 32 bits."""
    specs = [
        # (shape, blend, size, alpha, colours, orientation)
        (shape(8, 32), 0, None, (1.0, 0.5, 0.0), (0x40C0FF, 0x2080FF, 0x0000A0), None),
        (shape(8, 32, seed=1), 1, None, (1.0, 0.6, 0.0), (0xFFFFFF, 0x80FF20, 0x000080), None),
        (shape(6, 32, seed=2), 128, (0.5, 2.0, 0.01, 0.3), (1.0, 0.7, 0.2),
         (0xFFFFFF, 0x3050FF, 0x101010), (0, 360, 7, 3)),
        (shape(7, 32, seed=3), 0, (0.5, 2.5, 0.02, 0.2), (1.0, 1.0, 1.0),
         (0xFFFFFF, 0xFFFFFF, 0xFFFFFF), (0, 360, 5, 0)),
        (shape(5, 32, seed=4), 0, None, (1.0, 1.0, 1.0), (0xFFFFFF, 0xFFFFFF, 0xFFFFFF), None),
        (shape(5, 32, seed=5), 1, None, (1.0, 1.0, 1.0), (0x80FF80, 0x2020FF, 0xFFFFFF), None),
        (shape(6, 32, seed=6), 0, None, (0.9, 0.4, 0.1), (0xFFFFFF, 0xFFFFFF, 0xFFFFFF),
         (-20, 20, 3, 2)),
        (shape(6, 24, 0, seed=7), 1, None, (1.0, 1.0, 1.0), (0xFFFFFF, 0xFFFFFF, 0xFFFFFF), None),
        (shape(4, 8, 0, seed=8), 0, None, (1.0, 1.0, 1.0), (0xFFFFFF, 0xFFFFFF, 0xFFFFFF), None),
        (shape(5, 32, seed=9), 3, None, (1.0, 1.0, 1.0), (0xFFFFFF, 0xFFFFFF, 0xFFFFFF), None),
    ]
    types = []
    for surface, blend, size, alpha, colours, orientation in specs:
        t = pk.part_type_create()
        pk.part_type_shape(t, surface)
        pk.part_type_blend(t, blend)
        pk.part_type_life(t, 3, 40)
        pk.part_type_speed(t, 0.5, 4, 0, 0)
        pk.part_type_direction(t, 0, 360, 0, 0)
        pk.part_type_alpha3(t, *alpha)
        pk.part_type_color3(t, *colours)
        if size:
            pk.part_type_size(t, *size)
        if orientation:
            pk.part_type_orientation(t, *orientation, 0)
        types.append(t)
    return types


def record_values(handle, types, counters):
    """The record's bytes, its two pointers as the indexes of the type and counter they name."""
    r = particle_record(handle)
    ids = [id(t) for t in types], [id(c) for c in counters]
    values = [getattr(r, name) for name, _ in r._fields_]
    values[6] = ids[1].index(r.beancounter) if r.beancounter else None
    values[7] = ids[0].index(r.ptype)
    return [ctypes.c_float(v).value.hex() if isinstance(v, float) else v for v in values]


def run_frames(pk, screen, render, frames, seed, clip=None):
    """A few hundred random frames from one seed; returns everything they leave behind."""
    rng = random.Random(seed)
    LIBC.srand48(seed)
    screen.set_clip(None)
    screen.fill((30, 60, 90, 200))
    screen.set_clip(clip)
    types = make_types(pk)
    counters = [pk.Beancounter() for _ in range(3)]
    particles = []
    w, h = screen.get_size()
    for _ in range(frames):
        for _ in range(rng.randrange(30)):
            p = pk.CParticle_new(rng.choice(types), rng.uniform(-10, w + 10),
                                 rng.uniform(-10, h + 10))
            if rng.random() < 0.3:
                pk.CParticle_attach_beancounter(p, rng.choice(counters))
            particles.append(p)
        particles = render(pk, particles, rng.randrange(-3, 4), rng.randrange(-3, 4))
    return {
        "screen": pygame.image.tostring(screen, "RGBA"),
        "records": [record_values(p, types, counters) for p in particles],
        "caches": [sorted(type_record(t).object("cache")) for t in types],
        "counters": [int(c) for c in counters],
        "random": [LIBC.drand48() for _ in range(3)],
    }


@pytest.fixture(params=[0, pygame.SRCALPHA], ids=["xrgb", "argb"])
def frame_screen(request, pk, screen):
    surface = pygame.Surface((96, 72), request.param, 32)
    pk.set_SDL_screen(surface)
    return surface


THREAD_COUNTS = [1, 2, 3, 4, 8]


@pytest.mark.parametrize("threads", THREAD_COUNTS)
def test_batch_equals_the_loop_byte_for_byte(pk, frame_screen, threads, cout):
    expected = run_frames(pk, frame_screen, loop_render, 300, seed=5)
    loop_out = cout()
    got = run_frames(pk, frame_screen, batch_render(threads), 300, seed=5)
    assert cout() == loop_out  # the unexpected mode's reports, as many and in order
    assert "Unexpected additive blend mode" in loop_out[0]
    assert got["screen"] == expected["screen"]
    assert got == expected


def test_a_clip_rectangle_is_kept(pk, frame_screen, cout):
    clip = pygame.Rect(10, 5, 60, 50)
    expected = run_frames(pk, frame_screen, loop_render, 60, seed=9, clip=clip)
    got = run_frames(pk, frame_screen, batch_render(4), 60, seed=9, clip=clip)
    frame_screen.set_clip(None)
    assert got == expected


def test_a_bad_handle_fails_as_the_loop_fails(pk, frame_screen):
    def attempt(render):
        LIBC.srand48(3)
        frame_screen.fill((0, 0, 0))
        t = make_types(pk)[1]
        good = [pk.CParticle_new(t, 20 + 5 * i, 30) for i in range(4)]
        with pytest.raises(Exception) as caught:
            render(pk, good[:2] + [pk.part_type_create()] + good[2:], 0, 0)
        return (type(caught.value), str(caught.value), pygame.image.tostring(frame_screen, "RGB"),
                [record_values(p, [t], []) for p in good])

    loop = attempt(loop_render)
    batch = attempt(batch_render(4))
    assert batch == loop
    assert loop[0] is ValueError
    assert loop[3][0] != loop[3][3]  # the first ones stepped, the last not


@pytest.mark.parametrize("args, error", [
    ((5, 0, 0), TypeError),                 # not a list
    (([], "x", 0), None),                   # no particle, no call: nothing to fail
    (([None], "x", 0), TypeError),
    (([None], 0, 0), ValueError),
    (([], 0), TypeError),
])
def test_arguments(pk, args, error):
    if error is None:
        assert pelakite_batch.render(*args) == []
    else:
        with pytest.raises(error):
            pelakite_batch.render(*args)


@pytest.mark.parametrize("args, error", [((0,), ValueError), ((65,), ValueError),
                                         (("4",), TypeError), ((2, -1), ValueError),
                                         ((2, 0, -1), ValueError)])
def test_set_threads_refuses(args, error):
    with pytest.raises(error):
        pelakite_batch.set_threads(*args)
    assert pelakite_batch.threads() == 4


def test_shares_pelakite_and_leaves_its_namespace(pk):
    public = [n for n in dir(pk) if not n.startswith("__")]
    assert len(public) == 49
    # One state: a handle made by pelakite is drawn on pelakite's screen by the batch module.
    t = pk.part_type_create()
    assert pelakite_batch.render([pk.CParticle_new(t, 0, 0)], 0, 0)


def test_workers_end_with_the_interpreter():
    result = run_python(
        "import os, boot, pygame\n"
        "pk, screen = boot.start((320, 240))\n"
        "import pelakite_batch as b\n"
        "b.set_threads(4, min_pixels=0)\n"
        "t = pk.part_type_create()\n"
        "s = pygame.Surface((8, 8), pygame.SRCALPHA, 32); s.fill((255, 0, 0, 128))\n"
        "pk.part_type_shape(t, s)\n"
        "ps = [pk.CParticle_new(t, i % 320, i % 240) for i in range(2000)]\n"
        "ps = b.render(ps, 0, 0)\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    b.render(ps, 0, 0); os._exit(0 if screen.get_at((5, 5)).r else 3)\n"
        "_, status = os.waitpid(pid, 0)\n"
        "print('child', status, len(ps))\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[-3:] == ["child", "0", "2000"]


def test_engine_draws_through_the_batch_path(pk, frame_screen, monkeypatch):
    import tavapi

    def draw(batch):
        monkeypatch.setattr(tavapi, "pelakite_batch", batch)
        rng = random.Random(4)
        LIBC.srand48(4)
        frame_screen.fill((0, 0, 0))
        system = tavapi.py_ParticleSystem()
        types = make_types(pk)
        calls = []
        for _ in range(40):
            for _ in range(10):
                system.create(rng.choice(types), rng.uniform(0, 96), rng.uniform(0, 72))
            system.py_RealDraw(2, -1)
            calls.append(len(system.particles))
        return calls, pygame.image.tostring(frame_screen, "RGB")

    assert tavapi.pelakite_batch is pelakite_batch
    assert draw(pelakite_batch) == draw(None)


@pytest.mark.parametrize("threads", [1, 4])
def test_python_code_run_mid_frame_comes_after_the_blits_before_it(pk, frame_screen, threads):
    """A release in the middle of a frame runs Python code: a resized image's miss finds its
    type's cache over its bound and clears it, and an entry's death paints over the blits drawn
    so far and replaces the type's shape; the old shape dies when the render lets go of it, and
    a callback on its death paints over the resized blit. The batch path draws every blit
    queued before each of them first, as the loop has."""
    import weakref

    class Entry:
        pass

    def frame(render):
        LIBC.srand48(3)
        frame_screen.fill((0, 0, 0))
        plain = pk.part_type_create()  # white and opaque: its shape is queued as it is
        pk.part_type_shape(plain, shape(8, 32, seed=10))
        t = pk.part_type_create()
        pk.part_type_shape(t, shape(8, 32, seed=11))
        pk.part_type_size(t, 2.0, 2.0, 0, 0)  # drawn at 16 x 16: a resized image
        ran = []

        def entry_died(_):
            ran.append("entry")
            frame_screen.fill((0, 0, 200), (0, 0, 35, 72))  # the first two blits
            pk.part_type_shape(t, shape(8, 32, seed=12))  # the render holds the old one

        def shape_died(_):
            ran.append("shape")
            frame_screen.fill((200, 0, 0), (35, 0, 20, 72))  # the first resized blit

        old_shape = weakref.ref(type_record(t).object("shape"), shape_died)
        cache = type_record(t).object("cache")
        entry = Entry()
        dead_entry = weakref.ref(entry, entry_died)
        for i in range(101):  # one more than a resized type's cache keeps: the next miss clears
            cache[(-1, -1, 0, 0, i)] = entry
        del entry
        particles = [pk.CParticle_new(plain, 10, 30), pk.CParticle_new(plain, 25, 40),
                     pk.CParticle_new(t, 45, 30), pk.CParticle_new(plain, 60, 30),
                     pk.CParticle_new(t, 75, 40)]
        render(pk, particles, 0, 0)
        assert ran == ["entry", "shape"] and dead_entry() is None and old_shape() is None
        return pygame.image.tostring(frame_screen, "RGBA")

    expected = frame(loop_render)
    assert frame(batch_render(threads)) == expected


def outcome(pk, screen, universe, alive, types, counters=()):
    """What a frame leaves behind: the screen, every record, the returned list (as indexes into
    `universe`), the caches' keys and the next random draw."""
    ids = [id(p) for p in universe]
    return {
        "screen": pygame.image.tostring(screen, "RGBA"),
        "records": [record_values(p, types, list(counters)) for p in universe],
        "alive": [ids.index(id(p)) for p in alive],
        "caches": [sorted(type_record(t).object("cache")) for t in types],
        "random": LIBC.drand48(),
    }


def long_list(pk, types, n, seed):
    rng = random.Random(seed)
    return [pk.CParticle_new(types[rng.randrange(len(types))], rng.uniform(0, 96),
                             rng.uniform(0, 72)) for _ in range(n)]


@pytest.mark.parametrize("threads", THREAD_COUNTS)
@pytest.mark.parametrize("bad_at", [0, 130, 699])
def test_a_bad_handle_in_a_long_list_stops_it_there(pk, frame_screen, threads, bad_at):
    """Particles prepared ahead of a bad handle are left as they were: the ones before it
    stepped and drawn, its error raised, the ones after it untouched."""
    def attempt(render):
        LIBC.srand48(8)
        frame_screen.fill((10, 20, 30))
        types = make_types(pk)
        good = long_list(pk, types, 700, seed=2)
        items = good[:bad_at] + [pk.part_type_create()] + good[bad_at:]
        with pytest.raises(ValueError) as caught:
            render(pk, items, 1, -1)
        return str(caught.value), outcome(pk, frame_screen, good, [], types)

    expected = attempt(loop_render)
    assert attempt(batch_render(threads)) == expected


@pytest.mark.parametrize("threads", [2, 3, 8])
def test_a_particle_listed_twice_is_stepped_twice(pk, frame_screen, threads):
    """A record met again in the same chunk is stepped from what its first turn left."""
    def frame(render):
        LIBC.srand48(4)
        frame_screen.fill((0, 0, 0))
        types = make_types(pk)
        ps = long_list(pk, types, 300, seed=6)
        items = ps + ps[::3] + [ps[5]] * 3 + ps[:40]
        for _ in range(6):
            items = render(pk, items, 0, 0)
        return outcome(pk, frame_screen, ps, items, types)

    assert frame(batch_render(threads)) == frame(loop_render)


@pytest.mark.parametrize("threads", [1, 2, 4, 8])
def test_python_code_mid_frame_sees_the_later_particles_unstepped(pk, frame_screen, threads):
    """A cache miss in the middle of a long list clears an overfull cache, and a callback on an
    entry's death runs Python code that reads and steps a later particle, makes a particle
    (drawing random numbers) onto the list, deletes a later item, turns on a later type's
    wiggle and gives another type a larger shape. What the frame leaves is the loop's."""
    import weakref

    class Entry:
        pass

    def frame(render):
        LIBC.srand48(12)
        frame_screen.fill((0, 0, 0))
        types = make_types(pk)
        plain = [types[i] for i in (0, 1, 4, 5)]  # no random draws in their steps
        resized = pk.part_type_create()
        pk.part_type_shape(resized, shape(8, 32, seed=11))
        pk.part_type_size(resized, 2.0, 2.0, 0, 0)
        ps = long_list(pk, plain, 400, seed=3)
        ps.insert(150, pk.CParticle_new(resized, 40, 30))
        items = list(ps)
        seen = []

        def entry_died(_):
            seen.append(record_values(ps[300], types + [resized], []))
            pk.CParticle_step(ps[300])
            made = pk.CParticle_new(types[2], 30, 30)
            ps.append(made)
            items.append(made)
            del items[320]
            pk.part_type_orientation(plain[1], 0, 360, 0, 5, 0)
            pk.part_type_shape(plain[2], shape(9, 32, seed=13))

        cache = type_record(resized).object("cache")
        entry = Entry()
        dead = weakref.ref(entry, entry_died)
        for i in range(101):  # one more than a resized type's cache keeps: the miss clears it
            cache[(-1, -1, 0, 0, i)] = entry
        del entry
        alive = render(pk, items, 0, 0)
        assert dead() is None and len(seen) == 1
        return seen, outcome(pk, frame_screen, ps, alive, types + [resized])

    expected = frame(loop_render)
    assert frame(batch_render(threads)) == expected
