"""The fast paths that read CPython's private layout, each beside the generic path it falls back
to, in one run: automatic drawing with the attribute reader and with getattr alone, both against
the drawing loop in Python; particle cache hits through the hit memo and through the dict
look-up alone. The same rows on every stack show whether each path holds there."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bench_frame  # noqa: E402
import bench_particles  # noqa: E402  (starts the engine on a 1920 x 1080 screen)
import harness  # noqa: E402
import pygame  # noqa: E402

pk = bench_particles.pk


def memo_rows(bench, rounds=5):
    """Hits with the memo and without, alternating so that a busy machine slows both alike."""
    bench_particles.SHAPES[1] = pygame.Surface((1, 1), pygame.SRCALPHA, 32)
    bench_particles.SHAPES[1].fill((255, 255, 255, 128))
    for size, spread, label in ((8, True, "cache hit, 8x8 normal"),
                                (1, False, "cache hit, 1x1 normal at one place")):
        best = {True: float("inf"), False: float("inf")}
        for _ in range(rounds):
            for on in (True, False):
                pk.__fastpaths__(hit_memo=on)
                best[on] = min(best[on], bench_particles.hit_s(size, 20000, 0, spread=spread))
        pk.__fastpaths__(hit_memo=True)
        bench.row(label + ", memo", best[True], best[False], "dict look-up, no memo")


def main():
    state = pk.__fastpaths__()
    bench = harness.Bench("fastpaths", "fast paths beside their generic paths")
    bench.note("CPython %s; attribute reader: %s; hit memo: %s" % (
        sys.version.split()[0], state["attribute_reader"], state["hit_memo"]))
    bench.section("automatic drawing per instance (draw_sprite_ext doing nothing), best of 3")
    for count in (1000, 10000):
        fast = bench_frame.measure("automatic", str(count))
        generic = bench_frame.measure("automatic-generic", str(count))
        loop = min(fast["python"], generic["python"])
        bench.row("attribute reader, %d instances" % count, fast["native"], loop,
                  "the loop in Python", goal=2.0)
        bench.row("getattr alone, %d instances" % count, generic["native"], loop,
                  "the loop in Python")
        bench.row("attribute reader against getattr, %d instances" % count, fast["native"],
                  generic["native"], "getattr alone")
    bench.section("particle cache hits per particle, 20,000 particles, best of 5 alternating")
    memo_rows(bench)
    bench.save()


if __name__ == "__main__":
    main()
