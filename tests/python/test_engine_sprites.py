"""The engine's automatic sprite drawing (tavapi.draw_sprite_ext) and its use of the sprites'
scale caches: keys rounded to what shows, a budget of pixels per sprite, least recently drawn
frames dropped first, and the same pixels whatever the cache kept."""

import math

import pygame
import pytest

import tavapi

WHITE = tavapi.WHITE


@pytest.fixture
def drawing(pk, screen, monkeypatch):
    """Draws straight onto the registered display, without a room or views."""
    monkeypatch.setattr(tavapi, "room", None)
    monkeypatch.setattr(tavapi, "screen", screen)
    screen.fill((0, 0, 0))
    return screen


def ship(pk, size=(40, 32), name="spr_engine_test"):
    """A sprite with an asymmetric frame (a notch at the right), its origin at the centre."""
    surface = pygame.Surface(size).convert(tavapi.screen)
    surface.fill((200, 220, 240))
    surface.fill((250, 40, 40), pygame.Rect(size[0] * 3 // 4, size[1] // 3, size[0] // 4, 4))
    sprite = pk.TavSprite_from_surface(surface, name)
    sprite.xorigin, sprite.yorigin = size[0] // 2, size[1] // 2
    return sprite


def draw(sprite, angle=0.0, scale=1.0, blend=WHITE, alpha=1.0, at=(320, 240)):
    tavapi.draw_sprite_ext(sprite, 0, at[0], at[1], scale, scale, angle, blend, alpha)


def rim_error(w, h, asked, drawn):
    """How far the frame's corner moves, in pixels, between the asked angle and the drawn one."""
    turn = math.radians((asked - drawn + 180) % 360 - 180)
    return 0.5 * math.hypot(w, h) * abs(turn)


@pytest.mark.parametrize("size, scale", [((40, 32), 1.0), ((40, 32), 2.0), ((12, 8), 1.0),
                                         ((200, 150), 1.0)])
def test_turning_keys_repeat_within_half_a_pixel(pk, drawing, monkeypatch, size, scale):
    monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", 1 << 40)   # every key it made kept
    sprite = ship(pk, size)
    asked = [k * 0.1 for k in range(3600)]
    for angle in asked:
        draw(sprite, angle, scale)
    w, h = int(size[0] * scale), int(size[1] * scale)
    angles = {key[3] for key in sprite.scalecache}
    # Fewer frames than whole degrees wherever a pixel allows a coarser step...
    if 0.5 * math.hypot(w, h) < 28:
        assert len(angles) <= 180
    # ...and each drawn frame turned to within half a pixel of what was asked, at its corner
    # (or half a degree, where a whole degree, the finest the cache takes, moves it further).
    limit = max(0.5, rim_error(w, h, 0.5, 0))
    worst = max(min(rim_error(w, h, a, d) for d in angles | {0}) for a in asked)
    assert worst <= limit + 1e-9


def test_pulsing_sizes_repeat_within_a_128th(pk, drawing, monkeypatch):
    monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", 1 << 40)
    sprite = ship(pk, (300, 200), name="spr_engine_big")
    scales = [1.0 + k * 0.0005 for k in range(600)]          # 300 to 390 pixels wide
    for scale in scales:
        draw(sprite, 0.0, scale)
    widths = sorted({key[1] for key in sprite.scalecache})
    assert len(widths) < 45                                  # not one per pixel
    for scale in scales:
        asked = int(300 * scale)
        assert min(abs(asked - w) for w in widths) <= asked / 128


def pixel_bytes(cache):
    return sum(image.get_pitch() * image.get_height() for image in cache.values())


def test_the_cache_keeps_its_budget_and_drops_the_least_recently_drawn(pk, drawing, monkeypatch):
    monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", 400_000)
    sprite = ship(pk)
    draw(sprite, 90.0, 1.5, blend=0x4080FF)                 # drawn again every frame below
    kept = next(iter(sprite.scalecache))
    for frame in range(400):
        draw(sprite, frame * 7.3, 1.0 + (frame % 40) / 40)
        draw(sprite, 90.0, 1.5, blend=0x4080FF)
        cache = sprite.scalecache
        assert cache.bytes == pixel_bytes(cache) <= tavapi.SCALECACHE_BUDGET
    assert kept in cache and 10 < len(cache) < 400
    # the oldest frames went first: what is left are the last ones drawn
    keys = list(cache)
    assert keys[-1] == kept
    draw(sprite, 399 * 7.3, 1.0 + (399 % 40) / 40)
    assert list(cache) == keys[:-2] + [keys[-1], keys[-2]]


def test_one_frame_over_the_budget_is_kept_alone(pk, drawing, monkeypatch):
    monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", 1000)
    sprite = ship(pk)
    for angle in (10.0, 20.0, 30.0):
        draw(sprite, angle, 2.0)
        (key,) = sprite.scalecache
        assert key[3] == angle
        assert sprite.scalecache.bytes == pixel_bytes(sprite.scalecache) > 1000


def test_a_cache_the_engine_did_not_make_is_taken_over_with_its_frames(pk, drawing):
    sprite = ship(pk)
    frame = sprite.subimages[0]
    sprite.scalecache = {"kept by the game": frame}
    draw(sprite, 45.0)
    cache = sprite.scalecache
    assert isinstance(cache, tavapi.ScaleCache) and list(cache)[0] == "kept by the game"
    assert cache.bytes == pixel_bytes(cache)


@pytest.mark.parametrize("blend, alpha", [(WHITE, 1.0), (0x40FF40, 1.0), (WHITE, 0.5)])
def test_frames_dropped_and_prepared_again_draw_the_same_pixels(pk, drawing, monkeypatch,
                                                                blend, alpha):
    def play(budget):
        monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", budget)
        sprite = ship(pk)
        shots = []
        for frame in range(120):
            drawing.fill((0, 0, 0))
            draw(sprite, (frame * 13) % 360, 1.0 + 0.25 * math.sin(frame * 0.7), blend, alpha)
            if frame % 10 == 9:
                shots.append(pygame.image.tostring(drawing, "RGB"))
        return shots, len(sprite.scalecache)

    kept_all, many = play(1 << 40)
    kept_few, few = play(60_000)
    assert few < many
    assert kept_few == kept_all


@pytest.mark.parametrize("scale", [2 ** 32 / 40, -(2 ** 32) / 40])
def test_a_size_past_32_bits_is_refused_not_cut(pk, drawing, scale):
    """2**32 pixels across would be 0 once cut to a C int: refused, nothing drawn or kept."""
    sprite = ship(pk)
    before = pygame.image.tostring(drawing, "RGB")
    with pytest.raises(OverflowError, match="past a C int|greater than maximum|less than minimum"):
        draw(sprite, scale=scale)
    assert len(sprite.scalecache) == 0
    assert pygame.image.tostring(drawing, "RGB") == before


# --- the native draw against the Python one ---------------------------------------------------
#
# pelakite_sprites.draw_sprite_ext is the engine's draw_sprite_ext; tavapi.py_draw_sprite_ext is
# the same steps in Python. Each case draws a sequence with both, each on its own twin sprite and
# its own copy of a patterned surface: every byte of the surfaces and every cache entry (its key,
# order, image bytes, colour key and alpha) and the cache's count must agree.

import pelakite_sprites  # noqa: E402
import tav6  # noqa: E402


def twin(pk, frames=2, size=(41, 31), origin=(12, 9)):
    """A sprite with `frames` different frames, asymmetric, with a stray black and a near-black
    pixel (the colour key takes only exact black)."""
    images = []
    for k in range(frames):
        image = pygame.Surface(size).convert(tavapi.screen)
        image.fill((0, 0, 0))
        image.fill((200 - 60 * k, 220, 40 + 90 * k), pygame.Rect(2, 3, size[0] - 6, size[1] - 5))
        image.fill((250, 40, 40), pygame.Rect(size[0] * 3 // 4, size[1] // 3, size[0] // 4, 4))
        image.set_at((5, 5), (0, 0, 0))
        image.set_at((6, 5), (1, 0, 0))
        images.append(image)
    sprite = pk.TavSprite_from_surface(images[0], "spr_twin")
    sprite.subimages = images
    for image in sprite.subimages:
        image.set_colorkey((0, 0, 0))
    sprite.xorigin, sprite.yorigin = origin
    return sprite


def patterned(kind, size=(320, 240)):
    """A surface to draw on, of the display's format or another, with a pattern under it."""
    if kind in ("display", "clipped", "subsurface"):
        surface = pygame.Surface(size).convert(tavapi.screen)
    elif kind == "rgba":
        surface = pygame.Surface(size, pygame.SRCALPHA, 32)
    else:
        surface = pygame.Surface(size, 0, {"rgb24": 24, "rgb16": 16}[kind])
    for y in range(0, size[1], 8):
        for x in range(0, size[0], 8):
            surface.fill(((x * 5) % 256, (y * 7) % 256, (x + y) % 256, (x * 3 + y) % 256),
                         pygame.Rect(x, y, 8, 8))
    if kind == "clipped":
        surface.set_clip(pygame.Rect(13, 7, 201, 150))
    if kind == "subsurface":
        surface = surface.subsurface(pygame.Rect(9, 5, 250, 190))
    return surface


def snapshot(surface, sprite):
    cache = sprite.scalecache
    entries = [(key, image.get_size(), image.get_colorkey(), image.get_alpha(),
                image.get_buffer().raw) for key, image in cache.items()]
    return surface.get_buffer().raw, entries, getattr(cache, "bytes", None)


def spin(count, scale=1.0, step=7.3, blend=WHITE, alpha=1.0):
    return [(k, 150, 110, scale * (1 + 0.3 * math.sin(k)), scale * (1 + 0.3 * math.sin(k)),
             k * step, blend, alpha) for k in range(count)]


# (subimage, x, y, xscale, yscale, angle, blend, alpha) draws
DRAW_CASES = {
    "plain": [(0, 100, 80, 1, 1, 0, WHITE, 1.0), (1, 100.7, 80.2, 1.0, 1.0, 0.0, WHITE, 1)],
    "tinted": [(0, 100, 80, 1, 1, 0, 0x4080FF, 1.0), (0, 30, 30, 1, 1, 0, 0x102030, 1.0)],
    "faded": [(0, 100, 80, 1, 1, 0, WHITE, 0.5), (1, 90, 70, 1, 1, 0, WHITE, 0.003)],
    "tinted and faded": [(0, 100, 80, 1, 1, 0, 0x40FF40, 0.6), (0, 101, 81, 1, 1, 0, 0x40FF40,
                                                                0.6)],
    "scaled": [(0, 100, 80, 1.5, 1.5, 0, WHITE, 1.0), (0, 100, 80, 0.5, 2.25, 0, WHITE, 1.0),
               (0, 50, 50, 5.0, 4.0, 0, WHITE, 1.0)],
    "mirrored": [(0, 100, 80, -1, 1, 0, WHITE, 1.0), (1, 100, 80, -1.3, -0.7, 0, 0x8080FF, 0.7),
                 (0, 60, 60, 1, -2, 33, WHITE, 1.0)],
    "turned": [(0, 100, 80, 1, 1, 30, WHITE, 1.0), (0, 100, 80, 2.0, 2.0, 7.3, WHITE, 1.0),
               (0, 100, 80, 1, 1, 359.9, WHITE, 1.0), (0, 100, 80, 1, 1, -45, 0xFF00FF, 0.4),
               (0, 100, 80, 1, 1, 0.2, WHITE, 1.0), (0, 100, 80, 1, 1, 1e9 + 0.5, WHITE, 1.0)],
    "spinning": spin(60) + spin(30, 3.5, 11.0, 0x30A0FF, 0.8),
    "subimage wrap": [(5.7, 100, 80, 1, 1, 0, WHITE, 1.0), (-1, 100, 80, 1.2, 1, 0, WHITE, 1.0),
                      (-3.5, 100, 80, 1, 1, 10, WHITE, 1.0), (2 ** 70, 100, 80, 1, 1, 0, WHITE, 1),
                      (True, 10, 10, 1, 1, 0, WHITE, 1.0)],
    "zero size": [(0, 100, 80, 0.01, 1, 0, WHITE, 1.0), (0, 100, 80, 1, 0.0, 30, WHITE, 1.0),
                  (0, 100, 80, -0.02, 1, 0, 0x4080FF, 0.5)],
    "clipped and off-screen": [(0, -5, -3, 1, 1, 0, WHITE, 1.0), (0, 318, 238, 1.5, 1.5, 20,
                                                                  WHITE, 0.5),
                               (0, -500, 80, 1, 1, 0, WHITE, 1.0), (0, 100, 1e7, 2, 2, 45,
                                                                    WHITE, 1.0),
                               (0, -1e12, 5, 1, 1, 0, WHITE, 1.0), (0, 2e12, 5, 3, 3, 0, WHITE,
                                                                    0.5)],
    "other numbers": [(0, 100, 80, 1.5, 1.5, 10, float(WHITE), 1), (1, 90.5, 70, 1, 1, 0, 0x4080FF,
                                                                    True),
                      (0, tavapi.pk.TavVar(100.5), 80, tavapi.pk.TavVar(1.5), 1.5,
                       tavapi.pk.TavVar(30), WHITE, tavapi.pk.TavVar(0.5))],
    "alpha past its range": [(0, 100, 80, 1, 1, 0, WHITE, 7.0), (0, 100, 80, 1, 1, 0, WHITE,
                                                                 -2.0)],
}

VIEWS = {
    "no room": None,
    "views off": dict(enabled=0),
    "view, port scaled": dict(enabled=1, view=(100, 50, 320, 240), port=(10, 20, 640, 360),
                              scale=(2.0, 1.5)),
    "view 3, port shrunk": dict(enabled=1, current=3, view=(-30.5, 12.25, 640, 480),
                                port=(5, 7, 320, 200), scale=(0.5, 5 / 12)),
}


@pytest.fixture
def twins(pk, monkeypatch):
    """Draws one case on both paths; returns the two snapshots."""
    def run(draws, view=None, kind="display", budget=None, frames=2):
        if budget is not None:
            monkeypatch.setattr(tavapi, "SCALECACHE_BUDGET", budget)
        room = None
        if view is not None:
            room = tav6.new_room("rm_twins", 640, 480)
            tav6.game.rooms.remove(room)
            if view["enabled"]:
                v = view.get("current", 0)
                tav6.set_view(room, v, view["view"], view["port"])
                room.view_current = v
                monkeypatch.setattr(tav6, "view_xscale", view["scale"][0])
                monkeypatch.setattr(tav6, "view_yscale", view["scale"][1])
            room.view_enabled = view["enabled"]
        monkeypatch.setattr(tavapi, "room", room)
        shots = []
        for draw in (tavapi.py_draw_sprite_ext, pelakite_sprites.draw_sprite_ext):
            surface = patterned(kind)
            monkeypatch.setattr(tavapi, "screen", surface)
            sprite = twin(tavapi.pk, frames)
            for args in draws:
                draw(sprite, *args)
            shots.append(snapshot(surface, sprite))
        return shots
    return run


@pytest.mark.parametrize("view", VIEWS, ids=list(VIEWS))
@pytest.mark.parametrize("case", DRAW_CASES, ids=list(DRAW_CASES))
def test_the_native_draw_matches_the_python_one(twins, case, view):
    python, native = twins(DRAW_CASES[case], VIEWS[view])
    assert native[1] == python[1]          # the cache's entries, in order, byte for byte
    assert native[2] == python[2]          # and its count of bytes
    assert native[0] == python[0]          # every byte of the surface drawn on


def test_the_cases_draw_something_and_fill_caches(twins):
    """The comparison above is not of two empty results."""
    blank = patterned("display").get_buffer().raw
    for case in ("plain", "tinted and faded", "turned", "spinning"):
        (surface, entries, _), _ = twins(DRAW_CASES[case])
        assert surface != blank
        assert entries or case == "plain"


@pytest.mark.parametrize("kind", ["clipped", "subsurface", "rgba", "rgb24", "rgb16"])
@pytest.mark.parametrize("case", ["plain", "tinted and faded", "turned", "clipped and off-screen"])
def test_other_surface_formats_match(twins, kind, case):
    python, native = twins(DRAW_CASES[case], kind=kind)
    assert native == python


@pytest.mark.parametrize("budget", [1, 30_000, 200_000])
def test_eviction_under_a_budget_matches(twins, budget):
    draws = spin(120) + spin(40, 2.0, 5.0, 0x4040FF, 0.5) + spin(120)
    python, native = twins(draws, VIEWS["view, port scaled"], budget=budget)
    assert native == python
    assert len(python[1]) >= 1 and (budget > 100_000 or len(python[1]) < 150)


def test_a_game_made_cache_is_adopted_alike(pk, twins, monkeypatch):
    made = []
    adopt = tavapi._adopt_cache

    def adopting(sprite):
        sprite.scalecache = {"the game's": sprite.subimages[1]}
        made.append(sprite)
        return adopt(sprite)

    monkeypatch.setattr(tavapi, "_adopt_cache", adopting)
    python, native = twins(DRAW_CASES["turned"])
    assert native == python and len(made) == 2
    assert python[1][0][0] == "the game's"


@pytest.mark.parametrize("args, error", [
    ((), TypeError),
    ((0,) * 8, TypeError),
    (("sprite", 0, 0, 0, 1, 1, 0, WHITE, 1.0), TypeError),
    ((None,) + (0,) * 9, TypeError),
    (("S", "frame", 0, 0, 1, 1, 0, WHITE, 1.0), ValueError),
    (("S", 0, "x", 0, 1, 1, 0, WHITE, 1.0), TypeError),
    (("S", float("nan"), 0, 0, 1, 1, 0, WHITE, 1.0), ValueError),
    (("S", 0, float("nan"), 0, 1, 1, 0, WHITE, 1.0), ValueError),
    (("S", 0, 0, 0, float("inf"), 1, 0, WHITE, 1.0), OverflowError),
    (("S", 0, 0, 0, 1, 1, float("inf"), WHITE, 1.0), OverflowError),
    (("S", 0, 0, 0, 1, 1, float("nan"), WHITE, 1.0), ValueError),
    (("S", 0, 0, 0, 1, 1, 0, WHITE, float("nan")), ValueError),
    (("S", 0, 0, 0, 1, 1, 0, 1.5, 1.0), TypeError),
    (("S", 0, 0, 0, 1, 1, 0, WHITE, None), TypeError),
])
def test_bad_arguments_raise(pk, drawing, args, error):
    sprite = ship(pk)
    args = tuple(sprite if a == "S" else a for a in args)
    before = drawing.get_buffer().raw
    with pytest.raises(error):
        pelakite_sprites.draw_sprite_ext(*args)
    assert drawing.get_buffer().raw == before
    assert not sprite.scalecache           # a frame that failed is not kept half made
    if args and args[0] is sprite:         # the Python form refuses it too, and keeps nothing
        with pytest.raises(Exception):
            tavapi.py_draw_sprite_ext(*args)
        assert not sprite.scalecache


@pytest.mark.parametrize("setting, value, error", [
    ("room", "not a room", TypeError),
    ("screen", None, TypeError),
    ("SCALECACHE_BUDGET", "many", TypeError),
])
def test_bad_engine_state_raises(pk, drawing, monkeypatch, setting, value, error):
    sprite = ship(pk)
    monkeypatch.setattr(tavapi, setting, value)
    with pytest.raises(error):
        pelakite_sprites.draw_sprite_ext(sprite, 0, 100, 100, 1.5, 1.5, 30, WHITE, 1.0)


@pytest.mark.parametrize("frames", [[], None, ["not a surface"]])
def test_a_sprite_without_usable_frames_raises(pk, drawing, frames):
    sprite = ship(pk)
    sprite.subimages = frames
    with pytest.raises((TypeError, ZeroDivisionError)) as native:
        pelakite_sprites.draw_sprite_ext(sprite, 0, 100, 100, 1, 1, 0, WHITE, 1.0)
    with pytest.raises(native.type):
        tavapi.py_draw_sprite_ext(sprite, 0, 100, 100, 1, 1, 0, WHITE, 1.0)


def test_the_engine_draws_natively(pk):
    assert tavapi.draw_sprite_ext is pelakite_sprites.draw_sprite_ext
