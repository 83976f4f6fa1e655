"""PNG plots of the saved benchmark rows (matplotlib, no display needed).

- curves.png: every row with a series and an x value (particles: frame time against particle
  count), pelakite solid and its peer dashed, both axes logarithmic;
- floor.png: every row with a one-pass floor, pelakite's and the peer's time as multiples of
  that floor (1 = as fast as touching the memory once);
- ratios.png: every row's `peer / pelakite`, right of the line at 1 is pelakite ahead.
"""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def _rows(results, test):
    return [(data["name"], row) for data in results.values() for row in data["rows"] if test(row)]


def curves(results, path):
    rows = _rows(results, lambda r: r.get("series") and r.get("x") is not None)
    if not rows:
        return None
    fig, ax = plt.subplots(figsize=(8, 5))
    series = {}
    for _, row in rows:
        series.setdefault(row["series"], []).append(row)
    for k, (name, points) in enumerate(sorted(series.items())):
        points.sort(key=lambda r: r["x"])
        xs = [r["x"] for r in points]
        colour = "C%d" % k
        ax.plot(xs, [r["pelakite"] * 1e3 for r in points], "o-", color=colour,
                label="pelakite, %s" % name)
        if all(r["peer"] is not None for r in points):
            ax.plot(xs, [r["peer"] * 1e3 for r in points], "s--", color=colour,
                    label="%s, %s" % (points[0]["peer_label"], name))
    ax.axhline(1000 / 60, color="grey", linewidth=0.8, linestyle=":")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.text(0.01, 1000 / 60, "60 fps", transform=ax.get_yaxis_transform(), va="bottom",
            color="grey", fontsize=8)
    ax.set_xlabel("count")
    ax.set_ylabel("time per frame, ms")
    ax.set_title("frame time against count")
    ax.legend(fontsize=7)
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def _bars(rows, values, xlabel, title, path, line=1.0):
    labels = ["%s: %s" % (name, row["label"]) for name, row in rows]
    fig, ax = plt.subplots(figsize=(10, 0.32 * len(rows) + 1.5))
    positions = range(len(rows))
    height = 0.8 / len(values)
    for k, (label, numbers) in enumerate(values):
        ax.barh([p + k * height for p in positions], numbers, height=height, label=label)
    ax.axvline(line, color="black", linewidth=0.8)
    ax.set_yticks([p + height * (len(values) - 1) / 2 for p in positions])
    ax.set_yticklabels(labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel(xlabel)
    ax.set_title(title)
    ax.legend(fontsize=7)
    ax.grid(True, axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def floor(results, path):
    rows = _rows(results, lambda r: r.get("floor"))
    if not rows:
        return None
    ours = [r["pelakite"] / r["floor"] for _, r in rows]
    peers = [(r["peer"] or 0) / r["floor"] or float("nan") for _, r in rows]
    return _bars(rows, [("pelakite", ours), ("peer", peers)],
                 "time as a multiple of one pass over the memory (1 = the floor)",
                 "full-frame operations against the one-pass floor", path)


def ratios(results, path):
    rows = _rows(results, lambda r: r.get("peer"))
    if not rows:
        return None
    return _bars(rows, [("peer / pelakite", [r["peer"] / r["pelakite"] for _, r in rows])],
                 "peer / pelakite (right of 1: pelakite is faster)", "every ratio", path)


def draw(results, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    made = [curves(results, os.path.join(out_dir, "curves.png")),
            floor(results, os.path.join(out_dir, "floor.png")),
            ratios(results, os.path.join(out_dir, "ratios.png"))]
    return [path for path in made if path]
