"""The script API namespace: what draw code and scripts see, and what pelakite reads back.

Draw code runs with this module's namespace as its globals, with `self` the instance drawn.
Coordinates in scripts are room coordinates; the helpers here turn them into screen
coordinates through the view being drawn (`room.view_current` and `tav6.view_xscale`).
"""

from __future__ import annotations

import collections
import math
import typing

import pygame

import tav6

if typing.TYPE_CHECKING:
    from collections.abc import Callable, Hashable, Iterable
    from typing import Any

    import pelakite
    from pelakite import ParticleHandle, ParticleTypeHandle, TavRoom, TavSprite
    from pygame.rect import Rect
    from pygame.surface import Surface

    # A script colour: an int 0xBBGGRR or (r, g, b).
    Colour = int | tuple[int, int, int] | list[int]

try:  # the batch path, built with pelakite: one call for the whole list of particles
    import pelakite_batch
except ImportError:
    pelakite_batch = None  # type: ignore[assignment]  # the module's stand-in: no batch path
try:  # the sprites drawn natively, built with pelakite: one call for each draw_sprite_ext
    import pelakite_sprites
except ImportError:
    pelakite_sprites = None  # type: ignore[assignment]  # the module's stand-in: Python draws

if typing.TYPE_CHECKING:  # both set by boot.start() before anything is drawn
    pk = pelakite
    screen: Surface
else:
    pk = None           # the pelakite module, set by boot.start()
    screen = None       # the display surface, set by boot.start()
self: Any = None        # the instance whose code is running
py_self_stack: list[Any] = []  # saved values of `self` while pelakite runs an instance's code
room: TavRoom | None = None  # the current room
game: tav6.Game | None = None  # the game's resources (set by the engine start-up)
fps = 0                 # frames drawn in the last second, published by pelakite
event: pygame.event.Event | None = None  # the pygame event whose input event code is running
keys_held: set[int] = set()  # pygame key codes down now, kept by the room's key events
mouse_x: float
mouse_y: float
mouse_x = mouse_y = 0   # room position of the last mouse event, through the view under it
game_ended = False      # set by game_end(); the frame loop stops
WHITE = 0xFFFFFF        # the script colour drawn untinted


class DrawProps:
    """The current drawing colour and alpha of scripts."""

    def __init__(self) -> None:
        self.color: tuple[int, ...] = (255, 255, 255)
        self.alpha = 1.0


py_draw_props = DrawProps()


# --- particles ---------------------------------------------------------------------------------

class py_ParticleSystem:
    """A particle system: it holds particle handles, and steps and draws them when pelakite
    asks it to (`py_RealDraw`, once a frame in view 0, with the view's offsets)."""

    depth: int  # its place in the room's drawing, set when it is entered into a room

    def __init__(self) -> None:
        self.py_automatic_draw = 1
        self.particles: list[ParticleHandle] = []

    def create(self, ptype: ParticleTypeHandle, x: float, y: float, count: int = 1) -> None:
        new = pk.CParticle_new
        self.particles.extend([new(ptype, x, y) for _ in range(count)])

    def create_color(self, ptype: ParticleTypeHandle, x: float, y: float, size: float,
                     colour: int, count: int = 1) -> None:
        new = pk.CParticle_new_size_color
        self.particles.extend([new(ptype, x, y, size, colour) for _ in range(count)])

    def Draw(self) -> None:
        """Drawing without views: the room is the screen."""
        if self.py_automatic_draw:
            self.py_RealDraw(0, 0)

    def py_RealDraw(self, xoffset: int, yoffset: int) -> None:
        """Step and draw every live particle; those whose time has run out are dropped."""
        if pelakite_batch is not None:
            self.particles = pelakite_batch.render(self.particles, xoffset, yoffset)
        else:
            render = pk.CParticle_dec_ttl_and_render
            self.particles = [p for p in self.particles if render(p, xoffset, yoffset) > 0]


# --- colours -----------------------------------------------------------------------------------

def rgb(colour: int) -> tuple[int, int, int]:
    """A script colour 0xBBGGRR as an (r, g, b) tuple."""
    return (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)


def make_color(r: int, g: int, b: int) -> int:
    return r | (g << 8) | (b << 16)


def __color_to_int(colour: Colour) -> int:
    """A script colour (int 0xBBGGRR or an RGB sequence) as a pixel value of the display."""
    surface = screen if screen is not None else pygame.display.get_surface()
    if isinstance(colour, int):
        colour = rgb(colour)
    return surface.map_rgb(colour) if surface is not None else 0


def draw_set_color(colour: Colour) -> None:
    py_draw_props.color = rgb(colour) if isinstance(colour, int) else tuple(colour)


def draw_set_alpha(alpha: float) -> None:
    py_draw_props.alpha = alpha


# --- views -------------------------------------------------------------------------------------

def to_screen(x: float, y: float) -> tuple[float, float]:
    """Room coordinates as screen coordinates in the view being drawn."""
    r = room
    if r is None or not r.view_enabled:
        return x, y
    v = r.view_current
    return ((x - r.view_xview[v]) * tav6.view_xscale + r.view_xport[v],
            (y - r.view_yview[v]) * tav6.view_yscale + r.view_yport[v])


def port_rect() -> Rect:
    """The screen rectangle of the view being drawn."""
    r = room
    if r is None or not r.view_enabled:
        return screen.get_rect()
    v = r.view_current
    return pygame.Rect(int(r.view_xport[v]), int(r.view_yport[v]), int(r.view_wport[v]),
                       int(r.view_hport[v])).clip(screen.get_rect())


def screen_rect(x1: float, y1: float, x2: float,
                y2: float) -> tuple[int, int, int, int] | None:
    """The room rectangle as an (x1, y1, x2, y2) screen rectangle inside the view's port, or
    None when nothing of it shows. The pixel primitives draw exactly there."""
    ax, ay = to_screen(x1, y1)
    bx, by = to_screen(x2, y2)
    port = port_rect()
    left, top = max(int(min(ax, bx)), port.left), max(int(min(ay, by)), port.top)
    right, bottom = min(int(max(ax, bx)), port.right - 1), min(int(max(ay, by)), port.bottom - 1)
    if left >= right or top >= bottom:
        return None
    return left, top, right, bottom


def fully_in_view(x1: float, y1: float, x2: float, y2: float) -> bool:
    """True when the room rectangle lies wholly inside the view being drawn (translucent
    primitives draw only there: they write pixels directly, without the port's clipping)."""
    ax, ay = to_screen(x1, y1)
    bx, by = to_screen(x2, y2)
    port = port_rect()
    return port.left <= min(ax, bx) and max(ax, bx) < port.right and \
        port.top <= min(ay, by) and max(ay, by) < port.bottom


def in_view(v: int) -> bool:
    return room is not None and room.view_current == v


def to_room(x: float, y: float) -> tuple[float, float]:
    """A screen position as a room position, through the topmost visible view whose port holds
    it (views are drawn in order, so a later one lies on top); without views, unchanged."""
    r = room
    if r is None or not r.view_enabled:
        return x, y
    for v in reversed(range(min(8, len(r.view_visible)))):
        left, top = r.view_xport[v], r.view_yport[v]
        width, height = r.view_wport[v], r.view_hport[v]
        if r.view_visible[v] and left <= x < left + width and top <= y < top + height:
            return (r.view_xview[v] + (x - left) * r.view_wview[v] / width,
                    r.view_yview[v] + (y - top) * r.view_hview[v] / height)
    return x, y


def mouse_at(position: tuple[int, int]) -> None:
    global mouse_x, mouse_y
    mouse_x, mouse_y = to_room(*position)


# --- input and the game ------------------------------------------------------------------------

def keyboard_check(*keys: int) -> bool:
    """True while any of the pygame keys is held down."""
    return any(key in keys_held for key in keys)


def game_end() -> None:
    global game_ended
    game_ended = True


# --- drawing -----------------------------------------------------------------------------------

def draw_rectangle(x1: float, y1: float, x2: float, y2: float, outline: int = 0) -> None:
    """A rectangle in room coordinates in the drawing colour and alpha."""
    pk.draw_rectangle(x1, y1, x2, y2, outline)


def draw_rectangle_color(x1: float, y1: float, x2: float, y2: float, c1: int, c2: int, c3: int,
                         c4: int, outline: int = 0) -> None:
    """A rectangle in room coordinates with four corner colours (top-left, top-right,
    bottom-right, bottom-left), at the drawing alpha."""
    rect = screen_rect(x1, y1, x2, y2)
    if rect is not None:
        pk.fast_draw_rectangle_color(*rect, c1, c2, c3, c4, py_draw_props.alpha, outline)


def draw_gradients(x1: float, y1: float, x2: float, y2: float, bottom: tuple[int, int, float],
                   middle: tuple[Colour, float], top: tuple[int, int, float]) -> None:
    """Three translucent layers over a room rectangle in one pass: a vertical gradient
    `bottom` = (top colour, bottom colour, alpha), a constant `middle` = (colour, alpha) and a
    gradient `top`. Colours are script colours; the constant becomes a display pixel."""
    rect = screen_rect(x1, y1, x2, y2)
    if rect is not None:
        pk.fast_draw_gradients_vcv(screen, *rect, *bottom, __color_to_int(middle[0]), middle[1],
                                   *top)


def draw_panel(x1: int, y1: int, x2: int, y2: int, colour: Colour, alpha: float) -> None:
    """A translucent panel over a screen rectangle (for the interface, in screen pixels)."""
    pk.fill_translucent(screen, x1, y1, x2, y2, __color_to_int(colour), int(alpha * 255))


_white = 0              # the display's white pixel, the "no tint" of the scale cache
# pelakite_sprites.scalecache_add, once boot.start() has bound it
_scalecache_add: Callable[[TavSprite, Hashable, int, int, int, int, int, int, int, int],
                          Surface] | None = None


def bind_native(module: object) -> None:
    """Binds the sprite natives, from pelakite_sprites, which needs `module` (pelakite) loaded
    first (called by boot.start())."""
    global _white, _scalecache_add
    masks = screen.get_masks()
    _white = masks[0] | masks[1] | masks[2]
    import pelakite_sprites as sprites
    _scalecache_add = sprites.scalecache_add


# --- the sprite scale cache --------------------------------------------------------------------
#
# Keys are rounded to what shows on the screen, so that a turning or pulsing sprite comes back to
# keys it has drawn, and each sprite's cache keeps a budget, dropping the frames drawn least
# recently: a sprite that keeps changing would otherwise prepare and keep a frame for every
# angle and size it passes through.

SCALECACHE_BUDGET = 4 << 20   # bytes of prepared pixels that each sprite's cache keeps

# Angle steps that divide the circle evenly. A sprite turns in the largest step in which its
# corners move by at most a pixel, so that what is drawn lies within half a pixel of what was
# asked; index r (the half diagonal in whole pixels, rounded up) gives the step.
_TURNS = [1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30, 36, 45]
_ANGLE_STEPS = [max([t for t in _TURNS if t <= math.degrees(1.0 / r)] or [1]) if r else _TURNS[-1]
                for r in range(60)]


def _angle_step(w: int, h: int) -> int:
    r = int(0.5 * math.hypot(w, h)) + 1
    return _ANGLE_STEPS[r] if r < len(_ANGLE_STEPS) else 1


def _round_size(size: int) -> int:
    """A drawn size in pixels rounded to a step of at most 1/64 of it, so within 1/128 (whole
    pixels below 128)."""
    step = 1 << max(0, abs(size).bit_length() - 7)
    if step == 1:
        return size
    rounded = (abs(size) + step // 2) // step * step
    return rounded if size > 0 else -rounded


def _pixel_bytes(image: object) -> int:
    return image.get_pitch() * image.get_height() if isinstance(image, pygame.Surface) else 0


class ScaleCache(collections.OrderedDict[typing.Any, pygame.surface.Surface]):
    """A sprite's prepared frames by key, the one drawn least recently first; `bytes` counts
    their pixels."""

    def __init__(self, entries: Iterable[tuple[Any, Surface]] | dict[Any, Surface] = ()) -> None:
        super().__init__(entries)
        self.bytes = sum(map(_pixel_bytes, self.values()))


def _adopt_cache(sprite: TavSprite) -> ScaleCache:
    """The sprite's cache made a ScaleCache, with what it held (a sprite made or unpickled by
    pelakite has a plain dict)."""
    cache: ScaleCache
    cache = sprite.scalecache = ScaleCache(sprite.scalecache)
    return cache


def _keep_budget(cache: ScaleCache, image: Surface) -> None:
    """Counts the image just stored and drops the least recently drawn frames beyond the budget
    (never the one just stored)."""
    cache.bytes += _pixel_bytes(image)
    while cache.bytes > SCALECACHE_BUDGET and len(cache) > 1:
        cache.bytes -= _pixel_bytes(cache.popitem(last=False)[1])
    if len(cache) <= 1:  # counted afresh, in case the game emptied the cache itself
        cache.bytes = sum(map(_pixel_bytes, cache.values()))


def _prepare(sprite: TavSprite, key: Hashable, n: int, w: int, h: int, angle: int, blend: int,
             alpha: int) -> Surface:
    """Prepares frame `n` mirrored and sized to w x h (negative: mirrored), rotated, tinted and
    faded, and keeps it in the sprite's scale cache under `key`."""
    tinted = blend != WHITE
    if _scalecache_add is not None:
        image = _scalecache_add(sprite, key, n, w, h, angle, 0, _white, 255 if tinted else alpha, 0)
    else:
        image = sprite.subimages[n]
        image = pygame.transform.flip(image, w < 0, h < 0)
        image = pygame.transform.scale(image, (abs(w), abs(h)))
        if angle:
            image = pygame.transform.rotate(image, angle)
        if alpha != 255 and not tinted:
            image.set_alpha(alpha)
    try:
        if tinted:
            image = image.copy()
            image.fill(rgb(blend), special_flags=pygame.BLEND_RGB_MULT)
            if alpha != 255:
                image.set_alpha(alpha)
        image.set_colorkey((0, 0, 0))
    except BaseException:
        # scalecache_add stored the untinted frame under the key: drawn again, it would show
        sprite.scalecache.pop(key, None)
        raise
    sprite.scalecache[key] = image
    return image


def py_draw_sprite_ext(sprite: TavSprite | None, subimage: float, x: float, y: float,
                       xscale: float, yscale: float, angle: float, blend: int,
                       alpha: float) -> None:
    """Draws frame `subimage` of `sprite` with its origin at room position (x, y), scaled,
    rotated by `angle` degrees counter-clockwise, tinted by `blend` and faded to `alpha`.
    The Python form of pelakite_sprites.draw_sprite_ext, which draws the same pixels and keeps
    the same cache; draw_sprite_ext is the native one wherever pelakite_sprites is built."""
    if sprite is None:
        return  # an instance without a sprite draws nothing
    r = room
    if r is not None and r.view_enabled:
        v = r.view_current
        sx, sy = tav6.view_xscale, tav6.view_yscale
        x = (x - r.view_xview[v]) * sx + r.view_xport[v]
        y = (y - r.view_yview[v]) * sy + r.view_yport[v]
        xscale, yscale = xscale * sx, yscale * sy
    frames = sprite.subimages
    n = int(subimage) % len(frames)
    w, h = int(sprite.w * xscale), int(sprite.h * yscale)
    if not (-128 < w < 128 and -128 < h < 128):
        w, h = _round_size(w), _round_size(h)
    if angle:
        step = _angle_step(w, h)
        angle = round(angle / step) * step % 360
    else:
        angle = 0
    a = max(0, min(255, int(alpha * 255)))
    if xscale == 1 and yscale == 1 and not angle and blend == WHITE and a == 255:
        screen.blit(frames[n], (int(x) - sprite.xorigin, int(y) - sprite.yorigin))
    else:
        if w and h:
            key = (n, w, h, angle, blend, a)
            # Typed as it is once adopted: a type() test that mypy narrows on costs every draw.
            cache: ScaleCache = sprite.scalecache  # type: ignore[assignment]
            if cache.__class__ is not ScaleCache:
                cache = _adopt_cache(sprite)
            image = cache.get(key)
            if image is None:
                image = _prepare(sprite, key, n, w, h, angle, blend, a)
                _keep_budget(cache, image)
            else:
                cache.move_to_end(key)
            # the frame's centre seen from its origin, scaled and turned like the image
            cx = (sprite.w / 2 - sprite.xorigin) * xscale
            cy = (sprite.h / 2 - sprite.yorigin) * yscale
            if angle:
                c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
                cx, cy = cx * c + cy * s, cy * c - cx * s
            iw, ih = image.get_size()
            screen.blit(image, (int(x + cx - iw / 2), int(y + cy - ih / 2)))



# The native draw where it is built; frame drawing (Room_Draw) then calls its body directly.
draw_sprite_ext: Callable[[TavSprite | None, float, float, float, float, float, float, int, float],
                          None]
draw_sprite_ext = py_draw_sprite_ext if pelakite_sprites is None \
    else pelakite_sprites.draw_sprite_ext
