#!/usr/bin/python3
"""Two builds of kernel_bench side by side: before and after a change to the kernels.

Runs each benchmark in the two programs one right after the other, round after round, pinned
to one core. Prints each side's best time over the rounds; after / before as the median over
the rounds of the two back-to-back times' ratio, so that a burst of load on a shared machine,
which hits both sides of a round alike or spoils a round or two, moves it little; and, for the
frame benchmarks, each best time over the plain read-and-write pass of the same frame (the
one-pass memory floor). The same program given twice shows how far the noise alone goes.

    bench/compare_kernel_builds.py BEFORE/kernel_bench AFTER/kernel_bench --cpu 11 --rounds 15
"""
import argparse
import json
import re
import statistics
import subprocess
import sys

FLOOR = "BM_ReadWritePass"


def command(program, cpu, *flags):
    pinned = ["taskset", "-c", str(cpu)] if cpu is not None else []
    return pinned + [program, *flags]


def names(program, bench_filter):
    listing = subprocess.run(
        command(program, None, "--benchmark_list_tests", f"--benchmark_filter={bench_filter}"),
        check=True, capture_output=True, text=True).stdout
    return listing.split()


def run(program, cpu, name, min_time, repetitions):
    out = subprocess.run(
        command(program, cpu, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
                f"--benchmark_repetitions={repetitions}",
                f"--benchmark_filter=^{re.escape(name)}$"),
        check=True, capture_output=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"]
            if "error_occurred" not in b and b.get("run_type", "iteration") == "iteration"]


def nanoseconds(bench):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench.get("time_unit", "ns")]
    return bench["real_time"] * scale


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--cpu", type=int, help="core to pin both programs to")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--filter", default="", help="benchmark name regex")
    parser.add_argument("--min-time", default="0.02", help="seconds per measurement")
    parser.add_argument("--repetitions", type=int, default=3, help="measurements per run")
    args = parser.parse_args()
    bench_filter = f"({args.filter})|^{FLOOR}$" if args.filter else "."
    # Only what both programs have: a benchmark new in one build has nothing to compare with.
    known = set(names(args.before, bench_filter))
    order = [name for name in names(args.after, bench_filter) if name in known]
    for name in names(args.after, bench_filter):
        if name not in known:
            print(f"{name}: not in {args.before}, left out", file=sys.stderr)
    best = {"before": {}, "after": {}}
    ratios = {name: [] for name in order}
    labels, frames = {}, set()
    for round_index in range(args.rounds):
        for position, name in enumerate(order):
            # Alternate which build goes first, so that neither always runs in the other's wake.
            sides = ["before", "after"]
            if (round_index + position) % 2:
                sides.reverse()
            this_round = {}
            for side in sides:
                program = args.before if side == "before" else args.after
                for bench in run(program, args.cpu, name, args.min_time, args.repetitions):
                    labels[name] = bench.get("label", "")
                    if "bytes_per_second" in bench:
                        frames.add(name)
                    t = nanoseconds(bench)
                    this_round[side] = min(this_round.get(side, t), t)
                    best[side][name] = min(best[side].get(name, t), t)
            if len(this_round) == 2:
                ratios[name].append(this_round["after"] / this_round["before"])
        print(f"round {round_index + 1}/{args.rounds}", file=sys.stderr)

    floor = min(best[s][FLOOR] for s in best if FLOOR in best[s])
    header = f"{'benchmark':34} {'set':6} {'before':>11} {'after':>11} {'after/before':>12}" \
             f" {'before/floor':>12} {'after/floor':>11}"
    print(f"floor ({FLOOR}, best of both): {floor / 1e3:.1f} us")
    print(header)
    print("-" * len(header))
    for name in order:
        if name == FLOOR or name not in best["before"] or name not in best["after"]:
            continue
        b, a = best["before"][name], best["after"][name]
        unit, scale = ("us", 1e3) if b >= 1e4 else ("ns", 1)
        row = f"{name:34} {labels[name]:6} {b / scale:>8.1f} {unit} {a / scale:>8.1f} {unit}" \
              f" {statistics.median(ratios[name]):>12.3f}"
        if name in frames:
            row += f" {b / floor:>12.2f} {a / floor:>11.2f}"
        print(row)


if __name__ == "__main__":
    main()
