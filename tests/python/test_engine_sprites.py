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
    with pytest.raises(OverflowError):
        draw(sprite, scale=scale)
    assert len(sprite.scalecache) == 0
    assert pygame.image.tostring(drawing, "RGB") == before
