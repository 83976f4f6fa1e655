"""A frame's budget: the memory passes the frame must make, from the scene's own counts, and
what they cost on this machine. One pass is one read and write of every pixel of the screen,
timed as numpy's `a |= k` over an array of the screen's size: the frame's floor is its passes
times that, and the frame's time is shown as a multiple of it."""

from __future__ import annotations

import collections
import time
import typing

if typing.TYPE_CHECKING:
    from types import ModuleType


def batch_module() -> ModuleType | None:
    """pelakite's batch path, where the build has one."""
    try:
        import pelakite_batch
    except ImportError:
        return None
    return pelakite_batch


def batch_threads() -> int:
    """How many threads the batch path draws particles with (1 without the batch path)."""
    batch = batch_module()
    return int(batch.threads()) if batch is not None else 1


def one_pass_seconds(width: int, height: int, rounds: int = 30) -> float:
    """The best of `rounds` timings of one read-write pass over width x height 4-byte pixels."""
    import numpy
    pixels = numpy.zeros(width * height, dtype=numpy.uint32)
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        pixels |= 7
        best = min(best, time.perf_counter() - started)
    return best


class Budget:
    """Passes per frame, summed part by part over the timed frames."""

    def __init__(self) -> None:
        self.passes: collections.Counter[str] = collections.Counter()
        self.frames = 0

    def add(self, passes: dict[str, float]) -> None:
        self.passes.update(passes)
        self.frames += 1

    def per_frame(self) -> dict[str, float]:
        return {part: total / self.frames for part, total in self.passes.items()} \
            if self.frames else {}

    def lines(self, frame_seconds: float, pass_seconds: float, screen: tuple[int, int]) -> list[str]:
        """The report: the floor, its parts and the frame's multiple of it."""
        parts = self.per_frame()
        total = sum(parts.values())
        floor = total * pass_seconds
        split = ", ".join("%s %.2f" % (part, passes) for part, passes in parts.items())
        return [
            "  floor              %6.2f ms a frame: %.2f passes of %dx%dx4 bytes (%s),"
            % (1000.0 * floor, total, screen[0], screen[1], split),
            "                              one pass (numpy a |= k) %.0f us"
            % (1e6 * pass_seconds),
            "  frame              %6.1f x its floor" % (frame_seconds / floor if floor else 0.0),
        ]
