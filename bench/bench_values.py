"""Script values side by side with the plain Python a script would use otherwise.

Each row times one operation on a TavVar or Floatlist8 and the same operation on a plain int,
list or list of lists (1.00 = as fast as plain Python).
"""

import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")),
                os.path.join(ROOT, "engine"), os.path.dirname(os.path.abspath(__file__))]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")

import boot  # noqa: E402
import harness  # noqa: E402

pelakite, _screen = boot.start()

SETUP = (
    "from pelakite import TavVar, Floatlist8\n"
    "i, j, x = 3, 2, 7\n"
    "n = 5\n"
    "lst = [0] * 10\n"
    "grid = [[0] * 10 for _ in range(10)]\n"
    "v = TavVar(5)\n"
    "v[9] = 1\n"
    "v[(9, 9)] = 1\n"
    "a = Floatlist8()\n"
    "a.__setstate__((1.5, 2, 3, 4, 5, 6, 7, 8))\n"
    "f8 = [1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]\n"
    "t = (i, j)\n"
)

# (what, TavVar/Floatlist8 statement, plain statement)
CASES = [
    ("v + 1", "v + 1", "n + 1"),
    ("v += 1", "v += 1", "n += 1"),
    ("v[i]", "v[i]", "lst[i]"),
    ("v[i] = x", "v[i] = x", "lst[i] = x"),
    ("v[(i, j)]", "v[(i, j)]", "grid[j][i]"),
    ("v[i, j] = x", "v[i, j] = x", "grid[j][i] = x"),
    # The same with the key tuple built beforehand: what the variable itself costs on a pair.
    ("v[t], t = (i, j) prebuilt", "v[t]", "grid[j][i]"),
    ("v[t] = x, t prebuilt", "v[t] = x", "grid[j][i] = x"),
    ("v == 5", "v == 5", "n == 5"),
    ("int(v)", "int(v)", "int(n)"),
    ("a + 1 (list: a[0] + 1)", "a + 1", "f8[0] + 1"),
    ("a[3]", "a[3]", "f8[3]"),
    ("float(a) (list: float(a[0]))", "float(a)", "float(f8[0])"),
    ("a -= 1 (list: a[0] -= 1)", "a -= 1", "f8[0] -= 1"),
]

FILL_COUNT = 10_000
FILL_TAVVAR = "w = TavVar(0)\nfor k in range(%d):\n    w[k] = k" % FILL_COUNT
FILL_LIST = "w = []\nfor k in range(%d):\n    w.append(k)" % FILL_COUNT


def side_by_side(ours, plain, number, repeat=9):
    """Best time per operation of each statement, measured in alternation so that a busy
    machine slows both alike."""
    timers = timeit.Timer(ours, SETUP), timeit.Timer(plain, SETUP)
    best = [float("inf"), float("inf")]
    for _ in range(repeat):
        for k, timer in enumerate(timers):
            best[k] = min(best[k], timer.timeit(number) / number)
    return best


def main():
    bench = harness.Bench("values", "script values beside plain Python")
    bench.section("one operation, TavVar or Floatlist8 against the plain value")
    for what, ours, plain in CASES:
        t_ours, t_plain = side_by_side(ours, plain, 200_000)
        bench.row(what, t_ours, t_plain, plain, goal=0.5)
    t_ours, t_plain = side_by_side(FILL_TAVVAR, FILL_LIST, 20)
    bench.row("fill %d ascending" % FILL_COUNT, t_ours, t_plain, "list.append", goal=0.1)
    bench.save()


if __name__ == "__main__":
    main()
