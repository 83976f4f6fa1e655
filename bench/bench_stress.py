"""The stress scene's whole frame (`make demo SCENE=stress`): its time with the particles drawn
by one thread and by four, against the frame's floor (the memory passes it must make, as the
demo counts them) and, with --before, against another tree's build of the same scene.

    bench/bench_stress.py [--before TREE] [--runs 3] [--frames 150] [--threads 1,4]

Each run is a fresh process of a tree's own demo/run.py with that tree's build (each engine
imports its own tree's modules), pinned to as many cores as it has threads (the calling thread and the workers). With --before the
trees alternate run by run, and every run is printed beside the best.
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))

# The thread count is set before the demo starts, so that a build whose demo has no --threads
# is measured the same way.
RUN = r"""
import runpy, sys
sys.path[:0] = [%(build)r, %(engine)r]
import boot  # the engine first, as the demo imports it
try:
    import pelakite_batch
    pelakite_batch.set_threads(%(threads)d)
except ImportError:
    pass
sys.argv = ["run.py", "--scene", "stress", "--frames", "%(frames)d", "--build", %(build)r,
            "--sheet", %(sheet)r]
runpy.run_path(%(run)r, run_name="__main__")
"""


def cores(n):
    """n cores of those this process may use, the last ones (the first are the busiest)."""
    mine = sorted(os.sched_getaffinity(0))
    return set(mine[-n:]) if len(mine) >= n else set(mine)


def run_scene(tree, build, threads, frames):
    """(ms a frame, ms of floor or None, the report's particle line) of one run."""
    code = RUN % dict(build=build, engine=os.path.join(tree, "engine"), threads=threads,
                      frames=frames,
                      sheet=os.path.join(build, "..", "demo", "bench_stress.png"),
                      run=os.path.join(tree, "demo", "run.py"))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
               PYGAME_HIDE_SUPPORT_PROMPT="1", PYTHONDONTWRITEBYTECODE="1")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True, cwd=tree,
                         preexec_fn=lambda: os.sched_setaffinity(0, cores(threads + (threads > 1))))
    text = out.stdout
    frame = float(re.search(r"\(([\d.]+) ms a frame", text).group(1))
    floor = re.search(r"floor\s+([\d.]+) ms a frame", text)
    particles = float(re.search(r"particles\s+([\d.]+)\s+py_RealDraw", text).group(1))
    return frame, float(floor.group(1)) if floor else None, particles


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", help="a tree, built, to set this one against")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames", type=int, default=150)
    parser.add_argument("--threads", default="1,4")
    args = parser.parse_args(argv)
    trees = [("after", ROOT, BUILD)]
    if args.before:
        before = os.path.abspath(args.before)
        trees.insert(0, ("before", before, os.path.join(before, "build", "python")))
    sys.path.insert(0, HERE)
    import harness
    bench = harness.Bench("stress", "The stress scene's whole frame, 1920 x 1080")
    for threads in (int(n) for n in args.threads.split(",")):
        runs = {name: [] for name, _, _ in trees}
        for _ in range(args.runs):
            for name, tree, build in trees:
                runs[name].append(run_scene(tree, build, threads, args.frames))
        for name, _, _ in trees:
            print("  %d thread(s), %-6s  ms a frame: %s;  particles ms: %s" % (
                threads, name, ", ".join("%.2f" % r[0] for r in runs[name]),
                ", ".join("%.2f" % r[2] for r in runs[name])))
        best = {name: min(runs[name]) for name in runs}
        ours = best["after"]
        floor = min(r[1] for r in runs["after"]) if ours[1] is not None else None
        peer = best["before"][0] / 1000.0 if "before" in best else None
        bench.row("stress frame, particles on %d thread(s)" % threads, ours[0] / 1000.0, peer,
                  "the before tree's frame" if peer else None,
                  floor=floor / 1000.0 if floor else None)
        if "before" in best:
            bench.row("  its particles", ours[2] / 1000.0, best["before"][2] / 1000.0,
                      "the before tree's particles")
    bench.save()


if __name__ == "__main__":
    main()
