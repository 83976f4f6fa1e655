"""A small Python model of the pixel arithmetic and of the rectangle and gradient rules, on numpy
arrays of 32-bit pixels (rows by columns), to check the module against."""

import numpy as np
import pygame

U32 = 0xFFFFFFFF


def pixels(surface):
    """A copy of the surface's pixels as an (h, w) uint32 array (padding dropped)."""
    w, h, pitch = surface.get_width(), surface.get_height(), surface.get_pitch()
    words = np.frombuffer(surface.get_buffer().raw, dtype=np.uint32).reshape(h, pitch // 4)
    return words[:, :w].copy()


def put_pixels(surface, array):
    w, h, pitch = surface.get_width(), surface.get_height(), surface.get_pitch()
    words = np.frombuffer(surface.get_buffer().raw, dtype=np.uint32).reshape(h, pitch // 4).copy()
    words[:, :w] = array
    surface.get_buffer().write(words.tobytes(), 0)


def random_surface(size, flags=0, seed=1):
    surface = pygame.Surface(size, flags, 32)
    rng = np.random.default_rng(seed)
    put_pixels(surface, rng.integers(0, 2**32, size=(size[1], size[0]), dtype=np.uint32))
    return surface


def mult(c, w):
    """multalpha on packed channels, for ints or arrays, with a weight of 0 to 256."""
    c = np.asarray(c, dtype=np.uint64)
    w, eight = np.uint64(w), np.uint64(8)
    even, middle = np.uint64(0x00FF00FF), np.uint64(0x0000FF00)
    return (((c & even) * w >> eight) & even) + (((c & middle) * w >> eight) & middle)


def blend(c1, c2, t):
    u = 256 - t
    low = ((c1 & 0xFF) * t + (c2 & 0xFF) * u) >> 8
    middle = ((((c2 & 0xFF00) * u) >> 8) + (((c1 & 0xFF00) * t) >> 8)) & 0xFF00
    high = (((c2 & 0xFF0000) * u + (c1 & 0xFF0000) * t) >> 8) & 0xFF0000
    return low + middle + high


def color_for_format(colour, surface):
    return surface.map_rgb((colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)) & U32


def interpolate_fmt(c1, c2, f, surface):
    return color_for_format(blend(c1, c2, int(255.0 * float(f))), surface)


def f_values(count, step, skip=0):
    """The gradient parameter of each of `count` rows after `skip` hidden ones, stored as float."""
    f = np.float32(1.0)
    for _ in range(skip):
        following = np.float32(float(f) - step)
        if following == f:
            break  # f no longer changes
        f = following
    values = []
    for _ in range(count):
        values.append(f)
        f = np.float32(float(f) - step)
    return values


def _over(array, colour, alpha):
    return (mult(colour, alpha & 0xFF) + mult(array, (255 - alpha) & 0xFF)) & np.uint64(U32)


def blend_fill_rect(a, x1, y1, x2, y2, pixel, alpha):
    h, w = a.shape
    x2, y2 = min(x2, w - 1), min(y2, h - 1)
    x1, y1 = max(x1, 0), max(y1, 0)
    if x2 > x1 and y2 >= y1:
        a[y1:y2 + 1, x1:x2] = _over(a[y1:y2 + 1, x1:x2], pixel, alpha)


def opaque_fill(a, x1, y1, x2, y2, pixel):
    h, w = a.shape
    x2, y2 = min(x2, w - 1), min(y2, h - 1)
    x1, y1 = max(x1, 0), max(y1, 0)
    if x2 > x1 and y2 >= y1:
        a[y1:y2 + 1, x1:x2] = pixel


def vertical_gradient(a, surface, x1, y1, x2, y2, top, bottom, alpha=None):
    """alpha None: opaque."""
    h, w = a.shape
    x2 = min(x2, w - 1)
    step = 1.0 / (y2 - y1) if y2 != y1 else float("inf")
    y2 = min(y2, h - 1)
    if y1 >= y2:
        return
    first = max(y1, 0)
    cx1 = max(x1, 0)
    if x2 <= cx1 or first >= y2:
        return
    for y, f in zip(range(first, y2), f_values(y2 - first, step, first - y1)):
        colour = interpolate_fmt(top, bottom, f, surface)
        if alpha is None:
            a[y, cx1:x2] = colour
        else:
            a[y, cx1:x2] = _over(a[y, cx1:x2], colour, alpha)


def horizontal_gradient(a, surface, x1, y1, x2, y2, left, right):
    h, w = a.shape
    x2 = min(x2, w - 1)
    step = 1.0 / (x2 - x1) if x2 != x1 else float("inf")
    y2 = min(y2, h - 1)
    if x1 >= x2 or max(y1, 0) > y2:
        return
    first = max(x1, 0)
    for x, f in zip(range(first, x2), f_values(x2 - first, step, first - x1)):
        a[max(y1, 0):y2 + 1, x] = interpolate_fmt(left, right, f, surface)


def gradient_outline(a, surface, x1, y1, x2, y2, top, bottom, alpha=None):
    h, w = a.shape
    x2 = min(x2, w - 1)
    step = 1.0 / (y2 - y1) if y2 != y1 else float("inf")
    y2 = min(y2, h - 1)
    if x1 >= w or y1 >= h:
        return

    def put(x, y, colour):
        if 0 <= x < w and 0 <= y < h:
            a[y, x] = colour if alpha is None else _over(a[y, x], colour, alpha)

    for x in range(max(x1, 0), x2):
        put(x, y1, color_for_format(top, surface))
    for x in range(max(x1, 0), x2):
        put(x, y2, color_for_format(bottom, surface))
    last = y2 if x1 < x2 else y2 - 1
    first = max(y1 + 1, 0)
    for r, f in zip(range(first, last + 1), f_values(last + 1 - first, step, first - y1 - 1)):
        colour = interpolate_fmt(top, bottom, f, surface)
        put(x1, r, colour)
        put(x2, r, colour)


def stack_weights(alphas, scale):
    """Weights of the layers (bottom first) and of the old pixel."""
    alphas = [min(max(float(np.float32(x)), 0.0), 1.0) if x == x else 0.0 for x in alphas]
    share = [0.0] * len(alphas)
    rest = 1.0
    for i in reversed(range(len(alphas))):
        share[i] = alphas[i] * rest
        rest -= share[i]
    if scale == 255:
        weights = [int(255.0 * s) & 0xFF for s in share]
        return weights, 255 - (int(255.0 * sum(share)) & 0xFF)
    return [int(256.0 * s) for s in share], int(256.0 * rest)


def gradient_stack(a, surface, x1, y1, x2, y2, layers, scale):
    """layers: ("g", top, bottom, alpha) or ("c", pixel, alpha), bottom first."""
    h, w = a.shape
    if (x2 & U32) >= w:
        x2 = w - 1
    height = (y2 - y1) & U32
    step = 1.0 / height if height else float("inf")
    if (y2 & U32) >= h:
        y2 = h - 1
    if (y1 & U32) >= (y2 & U32):
        return
    cx1 = max(x1, 0)
    if x2 <= cx1:
        return
    weights, old = stack_weights([layer[-1] for layer in layers], scale)
    pre_constant = sum(int(mult(layer[1], wt))
                       for layer, wt in zip(layers, weights) if layer[0] == "c")
    for y, f in zip(range(y1, y2), f_values(y2 - y1, step)):
        pre = pre_constant + sum(int(mult(interpolate_fmt(layer[1], layer[2], f, surface), wt))
                                 for layer, wt in zip(layers, weights) if layer[0] == "g")
        a[y, cx1:x2] = (np.uint64(pre & U32) + mult(a[y, cx1:x2], old)) & np.uint64(U32)
