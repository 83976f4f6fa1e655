"""The one convention every benchmark reports in.

A row holds pelakite's time, the time of its peer (what a pygame user would do otherwise) and
`peer / pelakite`, so a larger ratio is always better for pelakite. Times are seconds inside the
harness; each row is printed in the unit that suits it. A goal is the least ratio that counts as
met. A row may also carry its floor, the fastest way this machine has to make the same bytes
(`floor`, in seconds, and `floor_kind`: "store" for a pass that only writes them, as a fill
does, "read-write" for one that reads and writes each, as a blend does), and a point on a curve
(`series`, `x`) for the plots.

    bench = harness.Bench("values", "Script values beside plain Python")
    ours, peer = harness.side_by_side(lambda: v + 1, lambda: n + 1)
    bench.row("v + 1", ours, peer, "int + 1", goal=0.5)
    bench.save()

`save` prints nothing more; it writes <name>.json into $PELAKITE_BENCH_DIR (default
build/bench), where bench/run.py collects every file and draws the plots.
"""

import json
import os
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.abspath(os.environ.get("PELAKITE_BENCH_DIR", os.path.join(ROOT, "build", "bench")))

UNITS = (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9))


def unit_for(seconds):
    """The largest unit in which `seconds` reads as at least 1."""
    for name, scale in UNITS:
        if seconds >= scale:
            return name, scale
    return UNITS[-1]


def best(function, repeat=5, number=None):
    """Seconds per call of `function`: the best of `repeat` runs, each about 0.2 s long."""
    timer = timeit.Timer(function)
    if number is None:
        number, _ = timer.autorange()
    return min(timer.repeat(repeat=repeat, number=number)) / number


def side_by_side(ours, peer, repeat=7, number=None):
    """Seconds per call of both callables, runs alternating so that a busy machine slows both
    alike; the best run of each."""
    timers = timeit.Timer(ours), timeit.Timer(peer)
    numbers = [number or t.autorange()[0] for t in timers]
    results = [float("inf"), float("inf")]
    for _ in range(repeat):
        for k, timer in enumerate(timers):
            results[k] = min(results[k], timer.timeit(numbers[k]) / numbers[k])
    return tuple(results)


def ratio(row):
    ours, peer = row["pelakite"], row["peer"]
    return peer / ours if peer is not None and ours > 0 else None


def goal_state(row):
    """"met", "missed" or None for a row without a goal."""
    r = ratio(row)
    if row.get("goal") is None or r is None:
        return None
    return "met" if r >= row["goal"] else "missed"


def format_row(row, width=56):
    unit, scale = unit_for(max(row["pelakite"], row["peer"] or 0.0))
    ours = "%10.3f %-2s" % (row["pelakite"] / scale, unit)
    peer = "%10.3f %-2s" % (row["peer"] / scale, unit) if row["peer"] is not None else "%13s" % "-"
    r = ratio(row)
    text = "%-*s %s %s %8s  %-28s" % (width, row["label"], ours, peer,
                                      "%.2fx" % r if r is not None else "-",
                                      row["peer_label"] or "")
    if row.get("floor"):
        text += " %5.1f x %s pass" % (row["pelakite"] / row["floor"],
                                      row.get("floor_kind") or "read-write")
    state = goal_state(row)
    if state is not None:
        text += "  goal >= %.2fx %s" % (row["goal"], state)
    return text.rstrip()


class Bench:
    """The rows of one benchmark, printed as they come and saved as JSON."""

    def __init__(self, name, title):
        self.name, self.title, self.rows = name, title, []
        self.notes = []
        self.group = None

    def section(self, title):
        """Starts a group of rows under their own heading."""
        self.group = title
        print("\n%s" % title)
        print("%-56s %13s %13s %8s  %s" % ("", "pelakite", "peer", "ratio", "peer is"))

    def row(self, label, ours, peer=None, peer_label=None, goal=None, floor=None, series=None,
            x=None, floor_kind="read-write"):
        """One measurement: seconds for pelakite and for its peer (None: nothing to set it
        against), a goal as the least `peer / pelakite`, the floor in seconds and its kind, and
        a curve name and x value for the plots."""
        if self.group is None:
            self.section(self.title)
        row = dict(group=self.group, label=label, pelakite=float(ours),
                   peer=None if peer is None else float(peer), peer_label=peer_label, goal=goal,
                   floor=floor, floor_kind=floor_kind if floor else None, series=series, x=x)
        self.rows.append(row)
        print(format_row(row), flush=True)
        return row

    def note(self, text):
        self.notes.append(text)
        print("  " + text)

    def save(self):
        os.makedirs(OUT_DIR, exist_ok=True)
        path = os.path.join(OUT_DIR, self.name + ".json")
        with open(path, "w") as out:
            json.dump(dict(name=self.name, title=self.title, rows=self.rows, notes=self.notes),
                      out, indent=1)
        return path


def load_all(directory=OUT_DIR):
    """Every saved benchmark in `directory`, by name."""
    results = {}
    for entry in sorted(os.listdir(directory)) if os.path.isdir(directory) else ():
        if entry.endswith(".json"):
            with open(os.path.join(directory, entry)) as f:
                data = json.load(f)
            if isinstance(data, dict) and "rows" in data:
                results[data["name"]] = data
    return results
