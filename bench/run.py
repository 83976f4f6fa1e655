"""Runs every benchmark through the harness, then sums up the goals and draws the plots.

    bench/run.py [--build build] [names...]     (names: kernels, particles, pixels, ...)

Each Python benchmark runs in its own process (the module's state is process-global) and saves
its rows as JSON in build/bench; the native kernel benchmark's own JSON is turned into rows
here. The plots land beside the JSON files.
"""

import argparse
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Native kernels: (benchmark, its peer, what the peer is). "<best>" is the fastest kernel set
# the machine has (…/1 SSE2, …/2 AVX2), set against …/0, the scalar reference.
KERNEL_PEERS = [
    ("BM_AlphaBlendFrame/<best>", "BM_UpperBlitAlphaFrame", "SDL_UpperBlit"),
    ("BM_FlaggedBlitAdditive16", "BM_ImageFilterAddRows16", "SDL_imageFilterAdd per row"),
    ("BM_FlaggedBlitPlain/8", "BM_UpperBlitAlpha/8", "SDL_UpperBlit"),
    ("BM_FlaggedBlitPlain/16", "BM_UpperBlitAlpha/16", "SDL_UpperBlit"),
]
# The floors: the least time of each family of passes over the frame (bench_pixels.cpp), a
# store-only pass for the kernels that only write the frame and a read-and-write pass for the rest.
FLOORS = {"store": "BM_StorePass", "read-write": "BM_ReadWritePass"}
STORE_ONLY = {"BM_FillWords"}


def floors(runs):
    """{kind: (seconds, benchmark)}: the fastest pass of each kind that ran."""
    found = {}
    for kind, prefix in FLOORS.items():
        passes = [(runs[name][0], name) for name in runs if name.startswith(prefix)]
        if passes:
            found[kind] = min(passes)
    return found


def kernel_rows(binary, bench):
    out = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True,
                         check=True)
    runs = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        runs[b["name"]] = (b["real_time"] * scale, "bytes_per_second" in b, b.get("label", ""))
    floor = floors(runs)

    def floor_of(name, frame):
        kind = "store" if name.split("/")[0] in STORE_ONLY else "read-write"
        if not frame or kind not in floor:
            return {}
        return dict(floor=floor[kind][0], floor_kind=kind)

    families = {}
    for name in runs:
        base, _, arg = name.partition("/")
        if base.startswith(tuple(FLOORS.values())):
            continue
        if arg.isdigit() and (base + "/0") in runs and base + "/1" in runs:
            families.setdefault(base, []).append(int(arg))
    best = {base: "%s/%d" % (base, max(args)) for base, args in families.items()}
    bench.section("native kernels, fastest kernel set against the scalar reference")
    for base in sorted(best):
        ours, frame, label = runs[best[base]]
        bench.row("%s (%s)" % (base[3:], label or best[base]), ours, runs[base + "/0"][0],
                  "scalar reference", **floor_of(base, frame))
    bench.section("native kernels against SDL")
    for name, peer, peer_label in KERNEL_PEERS:
        if name.endswith("<best>"):
            name = best.get(name.split("/")[0])
        if name in runs and peer in runs:
            ours, frame, label = runs[name]
            bench.row("%s%s" % (name[3:], " (%s)" % label if label else ""), ours,
                      runs[peer][0], peer_label, goal=1.0, **floor_of(name, frame))
    for kind, (seconds, name) in sorted(floor.items()):
        bench.note("floor, the fastest %s pass over the 1920 x 1080 frame: %.1f us (%s)"
                   % (kind, seconds * 1e6, name[3:]))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("BUILD", os.path.join(ROOT, "build")))
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    out_dir = os.path.join(build, "bench")
    env = dict(os.environ, PELAKITE_BUILD=os.path.join(build, "python"),
               PELAKITE_BENCH_DIR=out_dir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
               PYGAME_HIDE_SUPPORT_PROMPT="1", PYTHONDONTWRITEBYTECODE="1")
    os.environ["PELAKITE_BENCH_DIR"] = out_dir
    sys.path.insert(0, HERE)
    import harness
    harness.OUT_DIR = out_dir

    wanted = set(args.names)
    binary = os.path.join(build, "bench", "kernel_bench")
    if (not wanted or "kernels" in wanted) and os.access(binary, os.X_OK):
        print("== kernels (%s)" % binary, flush=True)
        bench = harness.Bench("kernels", "native kernels")
        kernel_rows(binary, bench)
        bench.save()
    for script in sorted(glob.glob(os.path.join(HERE, "bench_*.py"))):
        name = os.path.basename(script)[len("bench_"):-3]
        if wanted and name not in wanted:
            continue
        print("\n== %s" % name, flush=True)
        subprocess.run([sys.executable, script], env=env, check=True, cwd=ROOT)

    results = harness.load_all(out_dir)
    rows = [row for data in results.values() for row in data["rows"]]
    states = [harness.goal_state(row) for row in rows]
    print("\n%d rows; goals: %d met, %d missed" % (len(rows), states.count("met"),
                                                  states.count("missed")))
    for data in results.values():
        for row in data["rows"]:
            if harness.goal_state(row) == "missed":
                print("  missed: %s / %s" % (data["name"], harness.format_row(row).strip()))
    import plots
    for path in plots.draw(results, out_dir):
        print("plot: %s" % path)
    print("results: %s" % out_dir)


if __name__ == "__main__":
    main()
