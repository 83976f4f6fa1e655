"""Particle systems per frame: pelakite's particles against the same system in pure Python with
pygame, on a 1920 x 1080 XRGB8888 screen, half of the particles additive."""

import math
import os
import random
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python"))
sys.path.insert(0, os.path.abspath(BUILD))
sys.path.insert(0, os.path.join(ROOT, "engine"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")

import boot  # noqa: E402
import harness  # noqa: E402
import pygame  # noqa: E402
import tavapi  # noqa: E402

try:
    import pelakite_batch  # noqa: E402
except ImportError:
    pelakite_batch = None  # a build from before the batch path

pk, _display = boot.start()
W, H = 1920, 1080
SCREEN = pygame.Surface((W, H), 0, 32)  # XRGB8888, the display's format
pk.set_SDL_screen(SCREEN)

LIFE = (30, 60)
COLOURS = (0x40C0FF, 0x2080FF, 0x0000A0)   # 0xBBGGRR
ALPHAS = (1.0, 0.6, 0.0)


def make_shape(size):
    shape = pygame.Surface((size, size), pygame.SRCALPHA, 32)
    shape.fill((0, 0, 0, 0))
    c = size / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - c, y + 0.5 - c) / c
            if d < 1:
                v = int(255 * (1 - d))
                shape.set_at((x, y), (255, 255, 255, v))
    return shape


SHAPES = {8: make_shape(8), 16: make_shape(16)}


# --- the engine's way: handles in a Python list, one call per particle per frame ---

def pelakite_types(size):
    types = []
    for additive in (0.0, 1.0):
        t = pk.part_type_create()
        pk.part_type_shape(t, SHAPES[size])
        pk.part_type_life(t, *LIFE)
        pk.part_type_speed(t, 1, 3, 0, 0)
        pk.part_type_direction(t, 0, 360, 0, 0)
        pk.part_type_color3(t, *COLOURS)
        pk.part_type_alpha3(t, *ALPHAS)
        pk.part_type_blend(t, additive)
        types.append(t)
    return types


class PelakiteSystem:
    """The engine's particle system: it draws through py_RealDraw, as frame drawing calls it,
    with the per-particle loop (threads=None) or the batch path on that many threads."""

    def __init__(self, size, count, threads=None):
        self.types = pelakite_types(size)
        self.count = count
        self.system = tavapi.py_ParticleSystem()
        tavapi.pelakite_batch = pelakite_batch if threads else None
        if threads:
            pelakite_batch.set_threads(threads)

    def emit(self, n):
        new, particles = pk.CParticle_new, self.system.particles
        for i in range(n):
            particles.append(new(self.types[i & 1], random.uniform(0, W), random.uniform(0, H)))

    def frame(self):
        self.system.py_RealDraw(0, 0)
        self.emit(self.count - len(self.system.particles))


# --- the same system in pure Python with pygame ---

def interpolate(c1, c2, f):
    t = int(256.0 * f)
    u = 256 - t
    return ((((c1 & 0xFF) * t + (c2 & 0xFF) * u) >> 8)
            + (((((c2 & 0xFF00) * u) >> 8) + (((c1 & 0xFF00) * t) >> 8)) & 0xFF00)
            + ((((c2 & 0xFF0000) * u + (c1 & 0xFF0000) * t) >> 8) & 0xFF0000))


class PyParticle:
    __slots__ = ("x", "y", "hspeed", "vspeed", "ttl", "life", "additive")


class PythonSystem:
    def __init__(self, size, count):
        self.shape = SHAPES[size]
        self.count = count
        self.particles = []
        self.cache = ({}, {})

    def emit(self, n):
        for i in range(n):
            p = PyParticle()
            p.x, p.y = random.uniform(0, W), random.uniform(0, H)
            direction = random.uniform(0, 360)
            speed = random.uniform(1, 3)
            theta = direction * math.pi / 180 + math.pi / 2
            p.hspeed, p.vspeed = speed * math.cos(theta), speed * math.sin(theta)
            p.ttl = int(random.uniform(*LIFE))
            p.life = float(p.ttl)
            p.additive = i & 1
            self.particles.append(p)

    def prepare(self, colour, a, additive):
        image = self.shape.copy()
        tint = (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255)
        image.fill(tint, special_flags=pygame.BLEND_RGBA_MULT)
        if additive:
            image.fill((a, a, a, 255), special_flags=pygame.BLEND_RGBA_MULT)
        else:
            image.fill((255, 255, 255, a), special_flags=pygame.BLEND_RGBA_MULT)
        return image

    def frame(self):
        blit, alive = SCREEN.blit, []
        c1, c2, c3 = COLOURS
        a1, a2, a3 = ALPHAS
        size = self.shape.get_width()
        w2 = h2 = size >> 1
        for p in self.particles:
            p.x += p.hspeed
            p.y += p.vspeed
            p.ttl -= 1
            if p.ttl <= 0:
                continue
            alive.append(p)
            f = p.ttl / p.life
            if f > 0.5:
                u = 2 * f - 1
                colour, alpha = interpolate(c1, c2, u), u * a1 + (1 - u) * a2
            else:
                u = 2 * f
                colour, alpha = interpolate(c2, c3, u), u * a2 + (1 - u) * a3
            a = min(255, max(0, int(alpha * 255.0)))
            key = (size, size, colour, a, 0)  # as the module keys an unresized translucent image
            cache = self.cache[p.additive]
            image = cache.get(key)
            if image is None:
                image = cache[key] = self.prepare(colour, a, p.additive)
            if p.additive:
                blit(image, (int(p.x) - w2, int(p.y) - h2), special_flags=pygame.BLEND_ADD)
            else:
                blit(image, (int(p.x) - w2, int(p.y) - h2))
        self.particles = alive
        self.emit(self.count - len(alive))


def s_per_frame(system, frames):
    system.emit(system.count)
    for _ in range(70):  # every age present and every image prepared
        system.frame()
    start = time.perf_counter()
    for _ in range(frames):
        system.frame()
    return (time.perf_counter() - start) / frames


def ms_per_frame(system, frames):
    return 1000.0 * s_per_frame(system, frames)


def bare_loop_s(count, trivial=pk.CParticle_dec_ttl):
    """A Python loop calling a trivial C function per handle, as the engine's loop does."""
    t = pk.part_type_create()
    handles = [pk.CParticle_new(t, 0, 0) for _ in range(count)]
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        handles = [p for p in handles if trivial(p) > -10**9]
        best = min(best, time.perf_counter() - start)
    return best / count


def hit_s(size, count, additive, spread=True):
    """One CParticle_dec_ttl_and_render per particle with every image already prepared."""
    t = pelakite_types(size)[additive]
    pk.part_type_life(t, 10**6, 10**6)
    w, h = (W, H) if spread else (1, 1)
    new, uniform = pk.CParticle_new, random.uniform
    handles = [new(t, uniform(0, w), uniform(0, h)) for _ in range(count)]
    render = pk.CParticle_dec_ttl_and_render
    for p in handles:
        render(p, 0, 0)
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        handles = [p for p in handles if render(p, 0, 0) > 0]
        best = min(best, time.perf_counter() - start)
    return best / count


def floor_ms(frames=20):
    """The physical floor: one pass writing the whole screen's memory."""
    best = float("inf")
    for _ in range(frames):
        start = time.perf_counter()
        SCREEN.fill((1, 2, 3))
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def scale_rows():
    """One line per measurement, as JSON: the paths side by side at 1,000 to 100,000."""
    import json
    random.seed(1)
    paths = [("per-particle", None)]
    if pelakite_batch is not None:
        paths += [("batch 1 thread", 1), ("batch 4 threads", 4)]
    print(json.dumps({"row": "floor", "ms": floor_ms()}), flush=True)
    for count in (1000, 20000, 100000):
        for size in (8, 16):
            frames = 30 if count < 100000 else 10
            slow = ms_per_frame(PythonSystem(size, count), 3 if count == 100000 else 8)
            print(json.dumps({"row": f"{count} {size}x{size}", "path": "pure python",
                              "ms": slow}), flush=True)
            for name, threads in paths:
                fast = min(ms_per_frame(PelakiteSystem(size, count, threads), frames)
                           for _ in range(2))
                print(json.dumps({"row": f"{count} {size}x{size}", "path": name, "ms": fast}),
                      flush=True)


def frame_parts(system, frames, xoff=0):
    """The best time of the drawing call and of the engine's emitting over `frames` frames
    after the warm-up, in ms. A far x offset clips every blit away: what is left is the
    particles' own work, their images found and their blits planned."""
    system.emit(system.count)
    for _ in range(70):
        system.frame()
    draw = emit = float("inf")
    for _ in range(frames):
        start = time.perf_counter()
        system.system.py_RealDraw(xoff, 0)
        drawn = time.perf_counter()
        system.emit(system.count - len(system.system.particles))
        draw = min(draw, drawn - start)
        emit = min(emit, time.perf_counter() - drawn)
    return draw * 1000.0, emit * 1000.0


def breakdown(runs=int(os.environ.get("BENCH_RUNS", "3"))):
    """Where a frame of 8 x 8 particles goes: the Python loop and its calls, the particles' own
    work (stepping, images found, blits planned), the blits, and the engine's emitting. Each
    figure is the best of `runs` rounds that measure every path in turn."""
    random.seed(1)
    far = -10**7
    paths = [("per-particle", None)]
    if pelakite_batch is not None:
        paths += [("batch 1 thread", 1), ("batch 4 threads", 4)]
    print(f"{'particles':>9s}  {'path':16s} {'frame ms':>9s} {'loop+calls':>11s} "
          f"{'particles':>10s} {'blits':>7s} {'engine emit':>12s}")
    for count in (20000, 100000):
        frames = 20 if count < 100000 else 10
        best = {}
        for _ in range(runs):
            for name, threads in paths:
                for xoff in (0, far):
                    draw, emit = frame_parts(PelakiteSystem(8, count, threads), frames, xoff)
                    key = (name, xoff)
                    old = best.get(key, (float("inf"), float("inf")))
                    best[key] = (min(old[0], draw), min(old[1], emit))
            best["loop"] = min(best.get("loop", float("inf")), bare_loop_s(count) * count * 1e3)
        for name, threads in paths:
            (full, emit), (clipped, _) = best[(name, 0)], best[(name, far)]
            if threads is None:
                loop = best["loop"]
                parts = f"{loop:11.2f} {clipped - loop:10.2f}"
            else:
                # With workers the blits are drawn while the particles are prepared: what is
                # left of them is what the frame waits for after the last particle.
                parts = f"{'-':>11s} {clipped:10.2f}"
            print(f"{count:9d}  {name:16s} {full:9.2f} {parts} {full - clipped:7.2f} "
                  f"{emit:12.2f}", flush=True)


def compare(before_build, runs=int(os.environ.get("BENCH_RUNS", "2"))):
    """Runs scale_rows with main's build and this one, alternately, and prints the best of each
    beside the pure-Python system's time in the same run."""
    import json
    import subprocess
    best = {}
    for _ in range(runs):
        for label, build in (("before", before_build), ("after", BUILD)):
            env = dict(os.environ, PELAKITE_BUILD=os.path.abspath(build))
            out = subprocess.run([sys.executable, os.path.abspath(__file__), "--rows"], env=env,
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                if line.startswith("{"):
                    r = json.loads(line)
                    key = (label, r["row"], r.get("path", ""))
                    best[key] = min(best.get(key, float("inf")), r["ms"])
    print(f"floor (one pass writing the 1920x1080 screen): {best[('after', 'floor', '')]:.2f} ms")
    print(f"{'particles':15s} {'path':16s} {'before ms':>10s} {'ratio':>6s} {'after ms':>9s} "
          f"{'ratio':>6s} {'pure python ms':>15s}")
    rows = sorted({k[1] for k in best if k[1] != "floor"},
                  key=lambda r: (int(r.split()[0]), r.split()[1]))
    for row in rows:
        slow = best[("after", row, "pure python")]
        for path in ("per-particle", "batch 1 thread", "batch 4 threads"):
            b, a = best.get(("before", row, path)), best.get(("after", row, path))
            if a is None:
                continue
            before = f"{b:10.2f} {b / best[('before', row, 'pure python')]:6.3f}" if b else \
                f"{'-':>10s} {'-':>6s}"
            print(f"{row:15s} {path:16s} {before} {a:9.2f} {a / slow:6.3f} {slow:15.1f}")


def main():
    if "--rows" in sys.argv:
        scale_rows()
        return
    if "--compare" in sys.argv:
        compare(sys.argv[sys.argv.index("--compare") + 1])
        return
    if "--breakdown" in sys.argv:
        breakdown()
        return
    random.seed(1)
    bench = harness.Bench("particles", "particle systems on a 1920 x 1080 screen")
    bench.section("a frame of the engine's particle system against the same in pure Python")
    for count in (1000, 5000, 20000):
        frames = 60 if count < 20000 else 20
        for size in (8, 16):
            fast = s_per_frame(PelakiteSystem(size, count), frames)
            slow = s_per_frame(PythonSystem(size, count), max(5, frames // 4))
            bench.row("%d particles, %dx%d" % (count, size, size), fast, slow,
                      "pure Python with pygame", series="frame, %dx%d" % (size, size), x=count)
    bench.section("per particle, cache hits against a bare loop calling a trivial C function")
    bare = bare_loop_s(20000)
    bench.row("bare loop, builtin id", bare_loop_s(20000, id), bare, "bare loop, CParticle_dec_ttl")
    for size in (8, 16):
        for additive, name in ((0, "normal"), (1, "additive")):
            bench.row("cache hit, %dx%d %s" % (size, size, name), hit_s(size, 20000, additive),
                      bare, "bare loop, CParticle_dec_ttl")
    # What the module itself adds to a hit: a 1 x 1 image drawn at one place, so that neither
    # the blit's pixels nor the screen's memory count.
    SHAPES[1] = pygame.Surface((1, 1), pygame.SRCALPHA, 32)
    SHAPES[1].fill((255, 255, 255, 128))
    for additive, name in ((0, "normal"), (1, "additive")):
        bench.row("cache hit, 1x1 %s at one place" % name, hit_s(1, 20000, additive, spread=False),
                  bare, "bare loop, CParticle_dec_ttl")
    bench.save()


if __name__ == "__main__":
    main()
