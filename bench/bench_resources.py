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


def main():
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
    BENCH.save()


if __name__ == "__main__":
    main()
