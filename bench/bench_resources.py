"""Surface transforms and the sprite scale cache, side by side with what a pygame user would do.

Flips are also set against a plain copy of the same
pixels: Surface.copy() (a new surface plus the copy, as a flip makes one) and a bare memcpy into
a buffer that already exists.
"""

import ctypes
import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python"))
sys.path[:0] = [os.path.abspath(BUILD), os.path.join(ROOT, "engine"),
                os.path.dirname(os.path.abspath(__file__))]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import boot  # noqa: E402
import harness  # noqa: E402
import pygame  # noqa: E402

pk, SCREEN = boot.start()

BENCH = harness.Bench("resources", "surface transforms and the sprite scale cache")
best = harness.best


def surface(size):
    s = pygame.Surface(size).convert(SCREEN)
    s.fill((40, 90, 160))
    pygame.draw.circle(s, (250, 200, 20), (size[0] // 3, size[1] // 2), min(size) // 3)
    return s


def sprite_surface(size):
    """A sprite with per-pixel alpha: a filled circle on a transparent ground."""
    s = pygame.Surface(size, pygame.SRCALPHA, 32).convert_alpha(SCREEN)
    s.fill((40, 90, 160, 0))
    pygame.draw.circle(s, (250, 200, 20, 200), (size[0] // 3, size[1] // 2), max(1, min(size) // 3))
    return s


def sdl_surface(s):
    """The SDL_Surface* inside a pygame Surface (the pointer after the object header)."""
    return ctypes.c_void_p.from_address(id(s) + object.__basicsize__).value


def rotozoom_rows():
    """Rotation and smoothed zoom of 32-bit sprites with per-pixel alpha and of the display's
    format beside pygame, beside SDL2_gfx's own call (through ctypes, its result freed at once)
    and beside the floor: one memset of as many bytes as the result holds, into a buffer that
    already exists."""
    gfx = ctypes.CDLL("libSDL2_gfx-1.0.so.0")
    sdl = ctypes.CDLL("libSDL2-2.0.so.0")
    for name in ("rotozoomSurfaceXY", "zoomSurface"):
        getattr(gfx, name).restype = ctypes.c_void_p
    gfx.rotozoomSurfaceXY.argtypes = [ctypes.c_void_p] + [ctypes.c_double] * 3 + [ctypes.c_int]
    gfx.zoomSurface.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int]
    sdl.SDL_FreeSurface.argtypes = [ctypes.c_void_p]
    free = sdl.SDL_FreeSurface

    def floor_of(result):
        n = result.get_pitch() * result.get_height()
        buffer = ctypes.create_string_buffer(n)
        return best(lambda: ctypes.memset(buffer, 0x40, n))

    def section(title, s, big):
        p = sdl_surface(s)
        w, h = s.get_size()
        BENCH.section(title)
        turn, rotate = harness.side_by_side(lambda: pk.rotoscale(s, 1.0, 1.0, 30.0),
                                            lambda: pygame.transform.rotate(s, 30.0))
        floor = floor_of(pk.rotoscale(s, 1.0, 1.0, 30.0))
        BENCH.row("rotoscale(s, 1, 1, 30)", turn, rotate, "transform.rotate",
                  goal=2.0 if big else None, floor=floor, floor_kind="store")
        BENCH.row("rotoscale(s, 1, 1, 30)", turn,
                  best(lambda: free(gfx.rotozoomSurfaceXY(p, 30.0, 1.0, 1.0, 0))),
                  "SDL2_gfx rotozoomSurfaceXY", goal=3.0 if big else None)
        for factor in (1.5, 0.5):
            label = f"scale(s, {factor}, {factor})"
            target = (round(w * factor), round(h * factor))
            zoom, smooth = harness.side_by_side(lambda: pk.scale(s, factor, factor),
                                                lambda: pygame.transform.smoothscale(s, target))
            BENCH.row(label, zoom, smooth, "transform.smoothscale",
                      goal=2.0 if big and w >= 64 else None,
                      floor=floor_of(pk.scale(s, factor, factor)), floor_kind="store")
            BENCH.row(label, zoom, best(lambda: free(gfx.zoomSurface(p, factor, factor, 1))),
                      "SDL2_gfx zoomSurface")

    for size in [(16, 16), (32, 32), (64, 64), (128, 128), (256, 256), (1920, 1080)]:
        section(f"rotation and smoothed zoom, {size[0]}x{size[1]} 32-bit with per-pixel alpha",
                sprite_surface(size), size[0] >= 32)
    # The display's own format (32 bits, no alpha: what convert() and the display give).
    section("rotation and smoothed zoom, 1920x1080 in the display's format (32-bit, no alpha)",
            surface((1920, 1080)), True)


def main():
    rotozoom_rows()
    if "--rotozoom" in sys.argv:
        BENCH.save()
        return
    lib = ctypes.PyDLL(pk.__file__)
    add = lib.sprite_scalecache_add
    add.restype = ctypes.c_void_p
    add.argtypes = [ctypes.py_object, ctypes.py_object] + [ctypes.c_int] * 8

    for size in [(64, 64), (1920, 1080)]:
        s = surface(size)
        nbytes = s.get_pitch() * s.get_height()
        buffer = ctypes.create_string_buffer(nbytes)
        pixels = s._pixels_address
        BENCH.section(f"flips, {size[0]}x{size[1]} 32-bit")
        copy = best(s.copy)
        memcpy = best(lambda: ctypes.memmove(buffer, pixels, nbytes))
        flips = [("flip_v", (False, True)), ("flip_h", (True, False)), ("flip_vh", (True, True))]
        for name, xy in flips:
            ours = best(lambda f=getattr(pk, name): f(s))
            theirs = best(lambda: pygame.transform.flip(s, *xy))
            BENCH.row(name, ours, theirs, "pygame.transform.flip")
            BENCH.row(name, ours, copy, "Surface.copy()")
            BENCH.row(name, ours, memcpy, "memcpy, existing buffer")

        BENCH.section(f"rotation and scaling, {size[0]}x{size[1]}")
        w, h = size
        BENCH.row("rotoscale(s, 1.5, 1.5, 30)", best(lambda: pk.rotoscale(s, 1.5, 1.5, 30.0)),
            best(lambda: pygame.transform.rotozoom(s, 30.0, 1.5)), "rotozoom (smoothed)")
        big = (w * 3 // 2, h * 3 // 2)
        BENCH.row("rotoscale(s, 1.5, 1.5, 30)", best(lambda: pk.rotoscale(s, 1.5, 1.5, 30.0)),
            best(lambda: pygame.transform.rotate(pygame.transform.scale(s, big), 30.0)),
            "rotate(scale()) (unsmoothed)")
        BENCH.row("rotoscale(s, 2.0, 1.0, 30)", best(lambda: pk.rotoscale(s, 2.0, 1.0, 30.0)),
            best(lambda: pygame.transform.rotate(pygame.transform.scale(s, (w * 2, h)), 30.0)),
            "rotate(scale()) (unsmoothed)")
        BENCH.row("scale(s, 1.5, 1.5)", best(lambda: pk.scale(s, 1.5, 1.5)),
            best(lambda: pygame.transform.smoothscale(s, big)), "smoothscale")
        BENCH.row("scale(s, 0.5, 0.5)", best(lambda: pk.scale(s, 0.5, 0.5)),
            best(lambda: pygame.transform.smoothscale(s, (w // 2, h // 2))), "smoothscale")

    BENCH.section("sprite scale cache, 64x64 frame, mirrored, doubled, turned by 30")
    sprite = pk.TavSprite_from_surface(surface((64, 64)), "spr_bench")
    white = SCREEN.map_rgb((255, 255, 255)) & 0xFFFFFF
    key = (0, -128, 128, 30, white, 255)
    add(sprite, key, 0, -128, 128, 30, 0, white, 255, 0)
    cache, frame = sprite.scalecache, sprite.subimages[0]
    hit = best(lambda: cache.get(key))
    BENCH.row("cache hit (dict lookup)", hit,
        best(lambda: pygame.transform.rotate(pygame.transform.scale(
            pygame.transform.flip(frame, True, False), (128, 128)), 30)),
        "flip+scale+rotate each frame")
    BENCH.row("cache hit (dict lookup)", hit,
        best(lambda: add(sprite, key, 0, -128, 128, 30, 0, white, 255, 0)),
        "sprite_scalecache_add again")
    fade_key = (0, 64, 64, 0, white, 128)
    BENCH.row("cache hit, faded frame", hit,
        best(lambda: add(sprite, fade_key, 0, 64, 64, 0, 0, white, 128, 0)),
        "sprite_scalecache_add (copy + fade)")
    spinner_rows()
    BENCH.save()


def spinner_rows():
    """The engine's draw_sprite_ext drawing 80 sprites that turn and pulse (the stress scene's
    spinners), its scale cache within its budget, beside rotating and scaling each draw with
    pygame and beside a cache that keeps every frame (warmed until it has them all)."""
    import math
    import random
    import tavapi
    rng = random.Random(1)
    frame = surface((40, 32))
    frame.set_colorkey((0, 0, 0))
    spinners = [[0.0, rng.choice([-6, -3, 3, 6]), rng.choice([0.8, 1.2, 1.6]),
                 rng.random() * 2 * math.pi, rng.randrange(40, 600), rng.randrange(40, 440)]
                for _ in range(80)]

    def engine(sprite):
        def frame_of_draws():
            for s in spinners:
                s[0] = (s[0] + s[1]) % 360
                scale = s[2] * (1.0 + 0.25 * math.sin(s[3]))
                s[3] += 0.2
                tavapi.draw_sprite_ext(sprite, 0, s[4], s[5], scale, scale, s[0], tavapi.WHITE,
                                       1.0)
        return frame_of_draws

    def pygame_each_draw():
        for s in spinners:
            s[0] = (s[0] + s[1]) % 360
            scale = s[2] * (1.0 + 0.25 * math.sin(s[3]))
            s[3] += 0.2
            image = pygame.transform.rotate(pygame.transform.scale(
                frame, (int(40 * scale), int(32 * scale))), s[0])
            SCREEN.blit(image, (s[4] - image.get_width() // 2, s[5] - image.get_height() // 2))

    bounded = pk.TavSprite_from_surface(frame, "spr_bench_spinner")
    unbounded = pk.TavSprite_from_surface(frame, "spr_bench_spinner_all")
    budget = tavapi.SCALECACHE_BUDGET
    tavapi.SCALECACHE_BUDGET = 1 << 40
    warm = engine(unbounded)
    for _ in range(3000):
        warm()
    everything = best(warm)
    tavapi.SCALECACHE_BUDGET = budget
    draws = engine(bounded)
    for _ in range(200):
        draws()
    ours = best(draws)
    BENCH.section("draw_sprite_ext, 80 sprites turning and pulsing, a frame of draws")
    BENCH.note("budget %d MiB a sprite: %d frames kept; every frame kept: %d frames"
               % (budget >> 20, len(bounded.scalecache), len(unbounded.scalecache)))
    BENCH.row("draw_sprite_ext, cache within budget", ours, best(pygame_each_draw),
              "scale + rotate each draw")
    BENCH.row("draw_sprite_ext, cache within budget", ours, everything,
              "every frame kept (%d MB)" % (sum(i.get_pitch() * i.get_height() for i in
                                                unbounded.scalecache.values()) >> 20))


if __name__ == "__main__":
    main()
