"""The soak run's verdict on its samples: flat after the warm-up passes, any steady rise fails."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "soak"))
import soak  # noqa: E402


def samples(rise=None, by=0):
    rows = []
    for k, frame in enumerate(range(1000, 9000, 1000)):
        row = {"frame": frame, "rss_kib": 90000, "objects": 38000, "particles": 2800, "fds": 8}
        if rise:
            row[rise] += by * k
        rows.append(row)
    return rows


@pytest.mark.parametrize("rise, by, fails", [
    (None, 0, False),
    ("rss_kib", 1000, False),      # 6 MiB over the run: within the bound
    ("rss_kib", 2000, True),
    ("objects", 100, False),
    ("objects", 500, True),
    ("fds", 1, True),
    ("particles", 200, False),     # bursts
    ("particles", 1000, True),     # particles that never die
])
def test_verdict(rise, by, fails):
    assert bool(soak.judge(samples(rise, by), warmup=2000)) == fails


def test_too_short_a_run_is_not_a_pass():
    assert soak.judge(samples()[:2], warmup=2000)
