"""Sprites drawn by the engine: a frame of the stress scene's 320 automatic sprite draws (240
still ones, tinted or faded or plain, and 80 that turn and pulse in size every frame through
their scale cache) by pelakite_sprites.draw_sprite_ext, beside the same draws by the engine's
Python form of it (tavapi.py_draw_sprite_ext), beside pygame blitting the untransformed frames,
and beside the floor: one read-write pass over the pixels the frame's sprites cover.
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))
GOAL_MS = 1.0
WARM_FRAMES = 300


def start():
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    for path in (BUILD, os.path.join(ROOT, "engine"), os.path.join(ROOT, "demo"), HERE):
        sys.path.insert(0, path)
    import boot
    return boot.start((1920, 1080))


def scene(seed=1):
    """The stress scene's sprites: (sprite, subimage, x, y, scale, angle, blend, alpha) lists, and
    the step that turns and pulses the spinners."""
    import game
    import tav6
    rng = random.Random(seed)
    orb = tav6.new_sprite(game.orb_image(), "spr_bench_orb")
    ship = tav6.new_sprite(game.ship_frames(), "spr_bench_ship", origin=(20, 16))
    tints = [0xffffff, 0x4040ff, 0x40ff40, 0xff6040, 0x40e0ff]
    still = [[orb, 0, rng.randrange(20, 1900), rng.randrange(20, 1060), 1.0, 0.0,
              tints[k % 5], [1.0, 1.0, 0.6][k % 3]] for k in range(240)]
    spinners = [[ship, 0, rng.randrange(40, 1880), rng.randrange(40, 1040), 1.0, 0.0, 0xffffff,
                 1.0, rng.choice([-6, -3, 3, 6]), rng.choice([0.8, 1.2, 1.6]),
                 rng.random() * 2 * math.pi] for _ in range(80)]
    return orb, ship, still, spinners


def frame_of(draw, still, spinners):
    def frame():
        for s in spinners:
            s[5] = (s[5] + s[8]) % 360
            s[4] = s[9] * (1.0 + 0.25 * math.sin(s[10]))
            s[10] += 0.2
        for s in still:
            draw(s[0], s[1], s[2], s[3], s[4], s[4], s[5], s[6], s[7])
        for s in spinners:
            draw(s[0], s[1], s[2], s[3], s[4], s[4], s[5], s[6], s[7])
    return frame


def main():
    pk, screen = start()
    import harness
    import numpy
    import pelakite_sprites
    import tavapi
    tavapi.room = None
    orb, ship, still, spinners = scene()
    native = frame_of(pelakite_sprites.draw_sprite_ext, still, spinners)
    python = frame_of(tavapi.py_draw_sprite_ext, still, spinners)
    frames = [orb.subimages[0]] * len(still) + [ship.subimages[0]] * len(spinners)
    places = [(s[2], s[3]) for s in still + spinners]

    def pygame_blits():
        blit = screen.blit
        for image, at in zip(frames, places):
            blit(image, at)

    # the pixels one frame covers: the drawn images' areas, as the cache holds them
    for _ in range(WARM_FRAMES):
        native()
        python()
    covered = 0
    for s in still + spinners:
        w, h = int(s[0].w * s[4]), int(s[0].h * s[4])
        turned = math.radians(s[5])
        covered += int(abs(w * math.cos(turned)) + abs(h * math.sin(turned)) + 1) * \
            int(abs(w * math.sin(turned)) + abs(h * math.cos(turned)) + 1)
    # one pass is one read-write pass over the whole screen's memory (a |= k); the sprites'
    # floor is that pass's share for the pixels they cover
    pixels = numpy.zeros(1920 * 1080, dtype=numpy.uint32)

    def floor():
        pixels[...] |= 0x01010101

    ours, theirs = harness.side_by_side(native, python, repeat=9, number=20)
    blits = harness.best(pygame_blits, repeat=9, number=20)
    one_pass = harness.best(floor, repeat=9)
    floor_s = one_pass * covered / (1920 * 1080)
    bench = harness.Bench("sprites", "sprites drawn by the engine")
    bench.section("the stress scene's 320 sprites (80 turning and pulsing), a frame of draws, "
                  "1920 x 1080")
    bench.row("draw_sprite_ext, 320 sprites", ours, theirs, "the engine's Python form",
              floor=floor_s)
    bench.row("draw_sprite_ext, 320 sprites", ours, blits, "pygame blits, untransformed",
              floor=floor_s)
    bench.note("%.0f pixels covered a frame (%.2f passes of the screen, one pass %.3f ms); "
               "floor %.3f ms" % (covered, covered / (1920 * 1080), one_pass * 1e3,
                                  floor_s * 1e3))
    bench.note("goal: at most %.1f ms a frame: %.3f ms, %s"
               % (GOAL_MS, ours * 1e3, "met" if ours * 1e3 <= GOAL_MS else "missed"))
    bench.note("scale caches: orb %d frames, ship %d frames (budget %d MiB each)"
               % (len(orb.scalecache), len(ship.scalecache), tavapi.SCALECACHE_BUDGET >> 20))
    bench.save()


if __name__ == "__main__":
    main()
