"""Pixel operations on a 1920 x 1080 XRGB8888 frame, side by side with what a pygame user does
today, with the floor: the fastest pass over the same frame that stores its bytes (for a fill)
or reads and writes each (for a blend), native (bench_pixels.cpp) or numpy."""

import ctypes
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))
sys.path[:0] = [BUILD, os.path.join(ROOT, "engine"), os.path.dirname(os.path.abspath(__file__))]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")

import boot  # noqa: E402
import harness  # noqa: E402
import numpy as np  # noqa: E402
import pygame  # noqa: E402
import pygame.gfxdraw  # noqa: E402

pk, _screen = boot.start()
lib = ctypes.PyDLL(pk.__file__)


class SDLRect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("w", ctypes.c_int), ("h", ctypes.c_int)]


lib.Tint_Surface.argtypes = [ctypes.c_void_p, ctypes.c_int]
lib.Translucentify.argtypes = [ctypes.c_void_p, ctypes.c_uint8]
lib.flagged_blit.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(SDLRect),
                                 ctypes.c_int]


def sdl(surface):
    return ctypes.c_void_p.from_address(id(surface) + object.__basicsize__).value


def per_call(fn):
    """Best time of one call, in seconds."""
    return harness.best(fn, repeat=7)


W, H = 1920, 1080
frame = pygame.Surface((W, H), 0, 32)
frame.fill((90, 120, 150))
argb = pygame.Surface((W, H), pygame.SRCALPHA, 32)
argb.fill((90, 120, 150, 200))
pk.set_SDL_screen(frame)

scratch = pygame.Surface((W, H), 0, 32)
array = pygame.surfarray.pixels2d(scratch)
k = np.uint32(0x01000000)


def numpy_pass():
    global array
    array |= k


def numpy_store():
    array[...] = k


NUMPY_FLOORS = {"read-write": per_call(numpy_pass), "store": per_call(numpy_store)}
del array

overlay = pygame.Surface((W, H), 0, 32)
overlay.fill((200, 40, 40))
overlay.set_alpha(128)

frame_ptr, argb_ptr = sdl(frame), sdl(argb)

# Rows that only write the frame; every other frame row reads and writes it.
STORE_ONLY = {"fill (opaque)", "rectangle_color vertical", "rectangle_color horizontal"}

# (name, pelakite call, pygame way, pygame call or None)
FRAME_CASES = [
    ("fill (opaque)", lambda: pk.fast_draw_rectangle_color(0, 0, W, H, 255, 255, 255, 255, 1.0, 0),
     "Surface.fill", lambda: frame.fill((1, 2, 3))),
    ("fill_translucent", lambda: pk.fill_translucent(frame, 0, 0, W, H, 0xC82828, 128),
     "gfxdraw.box RGBA", lambda: pygame.gfxdraw.box(frame, (0, 0, W, H), (200, 40, 40, 128))),
    ("fill_translucent", lambda: pk.fill_translucent(frame, 0, 0, W, H, 0xC82828, 128),
     "set_alpha blit", lambda: frame.blit(overlay, (0, 0))),
    ("Tint_Surface", lambda: lib.Tint_Surface(frame_ptr, 0xF0E0D0),
     "fill BLEND_RGB_SUB", lambda: frame.fill((15, 31, 47), None, pygame.BLEND_RGB_SUB)),
    ("Translucentify (ARGB)", lambda: lib.Translucentify(argb_ptr, 250),
     "fill BLEND_RGBA_MULT", lambda: argb.fill((255, 255, 255, 250), None, pygame.BLEND_RGBA_MULT)),
    ("fast_draw_gradient_v",
     lambda: pk.fast_draw_gradient_v(frame, 0, 0, W, H, 0xFF, 0xFF0000, 128), None, None),
    ("fast_draw_gradients_vc",
     lambda: pk.fast_draw_gradients_vc(frame, 0, 0, W, H, 0xFF, 0xFF0000, 0.5, 0x404040, 0.3),
     None, None),
    ("fast_draw_gradients_vv",
     lambda: pk.fast_draw_gradients_vv(frame, 0, 0, W, H, 0xFF, 0xFF0000, 0.5, 0xFF00, 0, 0.3),
     None, None),
    ("fast_draw_gradients_vcv",
     lambda: pk.fast_draw_gradients_vcv(frame, 0, 0, W, H, 0xFF, 0xFF0000, 0.5, 0x404040, 0.3,
                                        0xFF00, 0, 0.3), None, None),
    ("fast_draw_gradients_vcvvc",
     lambda: pk.fast_draw_gradients_vcvvc(frame, 0, 0, W, H, 0xFF, 0xFF0000, 0.5, 0x404040, 0.3,
                                          0xFF00, 0, 0.3, 0xFFFFFF, 0x808080, 0.2, 0x101010, 0.1),
     None, None),
    ("rectangle_color vertical",
     lambda: pk.fast_draw_rectangle_color(0, 0, W, H, 0xFF, 0xFF, 0xFF00, 0xFF00, 1.0, 0),
     "fill per row", lambda: [frame.fill((y & 255, 0, 0), (0, y, W, 1)) for y in range(H)]),
    ("rectangle_color vertical a=.5",
     lambda: pk.fast_draw_rectangle_color(0, 0, W, H, 0xFF, 0xFF, 0xFF00, 0xFF00, 0.5, 0),
     None, None),
    ("rectangle_color horizontal",
     lambda: pk.fast_draw_rectangle_color(0, 0, W, H, 0xFF, 0xFF00, 1, 2, 1.0, 0), None, None),
]

# Five cached translucent layers on 400 x 300, against the five-layer composite in one pass.
small = pygame.Surface((400, 300), 0, 32)
layers = []
for i in range(5):
    layer = pygame.Surface((400, 300), 0, 32)
    for y in range(300):
        layer.fill((y * 255 // 300, 40 * i, 255 - y * 255 // 300), (0, y, 400, 1))
    layer.set_alpha(60 + 30 * i)
    layers.append(layer)

sprite = pygame.Surface((16, 16), pygame.SRCALPHA, 32)
sprite.fill((30, 60, 90, 255))
sprite_ptr, rect = sdl(sprite), SDLRect(100, 100, 16, 16)
# A sprite with per-pixel alpha from transparent to opaque, for the plain blit.
glow = pygame.Surface((16, 16), pygame.SRCALPHA, 32)
for i in range(256):
    glow.set_at((i % 16, i // 16), (200, 120, 40, i))
glow_ptr, plain_rect = sdl(glow), SDLRect(100, 100, 16, 16)


def plain_blit():
    plain_rect.x, plain_rect.y = 100, 100  # the blit writes the clipped rectangle back
    lib.flagged_blit(glow_ptr, frame_ptr, plain_rect, 0)


SMALL_CASES = [
    ("vcvvc 400x300", lambda: pk.fast_draw_gradients_vcvvc(
        small, 0, 0, 400, 300, 0xFF, 0xFF0000, 0.5, 0x404040, 0.3, 0xFF00, 0, 0.3, 0xFFFFFF,
        0x808080, 0.2, 0x101010, 0.1),
     "five cached layers", lambda: [small.blit(layer, (0, 0)) for layer in layers]),
    ("flagged_blit 16x16 (ctypes)", lambda: lib.flagged_blit(sprite_ptr, frame_ptr, rect, 1),
     "blit BLEND_ADD", lambda: frame.blit(sprite, (100, 100), None, pygame.BLEND_ADD)),
    ("flagged_blit 16x16 plain (ctypes)", plain_blit,
     "blit per-pixel alpha", lambda: frame.blit(glow, (100, 100))),
]


def native(pattern):
    """{benchmark: seconds} of the kernel benchmarks that `pattern` matches ({} without them)."""
    binary = os.path.join(os.path.dirname(BUILD), "bench", "kernel_bench")
    if not os.path.exists(binary):
        return {}
    out = subprocess.run([binary, f"--benchmark_filter={pattern}",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    runs = json.loads(out.stdout)["benchmarks"]
    return {b["name"]: b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            for b in runs if not b.get("error_occurred")}


def native_flagged_blit(name="BM_FlaggedBlitAdditive16"):
    """The native time of one 16 x 16 flagged_blit, from the kernel benchmark."""
    return native(f"{name}$").get(name)


def frame_floors():
    """{kind: seconds}: the fastest store-only and read-and-write passes over the frame."""
    passes = native("^BM_(StorePass|ReadWritePass)")
    found = dict(NUMPY_FLOORS)
    for kind, prefix in (("store", "BM_StorePass"), ("read-write", "BM_ReadWritePass")):
        found[kind] = min([found[kind]] + [t for n, t in passes.items() if n.startswith(prefix)])
    return found


def main():
    bench = harness.Bench("pixels", "pixel operations")
    floors = frame_floors()
    for title, cases, frame in (("1920 x 1080 XRGB8888 frame", FRAME_CASES, True),
                                ("small surfaces and sprites", SMALL_CASES, False)):
        bench.section(title)
        for name, ours, their_name, theirs in cases:
            t = per_call(ours)
            u = per_call(theirs) if theirs is not None else None
            kind = "store" if name in STORE_ONLY else "read-write"
            bench.row(name, t, u, their_name, floor=floors[kind] if frame else None,
                      floor_kind=kind)
            if name.startswith("flagged_blit"):
                native = native_flagged_blit("BM_FlaggedBlitPlain/16" if "plain" in name
                                             else "BM_FlaggedBlitAdditive16")
                if native:
                    bench.row(name.replace("(ctypes)", "(native)"), native, u, their_name)
    for kind, seconds in sorted(floors.items()):
        bench.note("floor, the fastest %s pass over the frame: %.3f ms" % (kind, seconds * 1e3))
    bench.save()


if __name__ == "__main__":
    main()
