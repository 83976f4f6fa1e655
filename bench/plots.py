"""PNG plots of the saved benchmark rows (matplotlib, no display needed).

- curves.png: every row with a series and an x value (particles: frame time against particle
  count), pelakite solid and its peer dashed, both axes logarithmic;
- floor.png: every row with a floor, a panel per benchmark: pelakite's and the peer's time as
  multiples of the fastest way this machine has to make the same bytes (1 = the floor);
- ratios_<benchmark>.png: a benchmark's rows, `peer / pelakite` (right of 1: pelakite ahead),
  coloured by goal, each goal drawn as a mark; a row without a peer is set against its floor.
"""

import os
import re

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

ROW_INCHES = 0.28
SIZE = re.compile(r"\d+ ?x ?\d+")
COLOURS = {"met": "#2a9d4a", "missed": "#d1495b", None: "#3a78c2", "floor": "#9a9a9a"}
FLOOR_TEXT = {"store": "store-only pass", "read-write": "read-and-write pass"}


def _rows(results, test):
    return [(data["name"], row) for data in results.values() for row in data["rows"] if test(row)]


def label(row, area=None):
    """A row's name in a plot: its label, the size its section names when the label lacks one,
    and its peer, so that no two rows of a plot read alike."""
    text = row["label"]
    size = SIZE.search(row.get("group") or "")
    if size and not SIZE.search(text):
        text += ", " + size.group(0).replace(" ", "")
    if row.get("peer_label"):
        text += "  vs " + row["peer_label"]
    return "%s: %s" % (area, text) if area else text


def ratio_of(row):
    """(value, what it is set against): peer / pelakite, or floor / pelakite for a row without
    a peer, or (None, None) for a row with neither."""
    if row.get("peer") is not None:
        return row["peer"] / row["pelakite"], "peer"
    if row.get("floor"):
        return row["floor"] / row["pelakite"], "floor"
    return None, None


def goal_state(row):
    value, against = ratio_of(row)
    if against != "peer" or row.get("goal") is None:
        return None
    return "met" if value >= row["goal"] else "missed"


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


def _panels(counts, width=11):
    """A figure with one panel per entry of `counts` (rows in it), each at a readable height."""
    heights = [ROW_INCHES * n + 0.9 for n in counts]
    fig, axes = plt.subplots(len(counts), 1, figsize=(width, sum(heights) + 0.9), squeeze=False,
                             gridspec_kw={"height_ratios": heights})
    return fig, [row[0] for row in axes]


def floor(results, path):
    rows = _rows(results, lambda r: r.get("floor"))
    if not rows:
        return None
    areas = []
    for name, row in rows:
        if not areas or areas[-1][0] != name:
            areas.append((name, []))
        areas[-1][1].append(row)
    fig, axes = _panels([len(area_rows) for _, area_rows in areas])
    below = False
    for ax, (name, area_rows) in zip(axes, areas):
        positions = range(len(area_rows))
        ours = [r["pelakite"] / r["floor"] for r in area_rows]
        peers = [(r["peer"] / r["floor"]) if r["peer"] is not None else float("nan")
                 for r in area_rows]
        ax.barh([p - 0.2 for p in positions], ours, height=0.4, color="#3a78c2")
        ax.barh([p + 0.2 for p in positions], peers, height=0.4, color="#f08c2e")
        for p, value in zip(positions, ours):
            if value < 1.0:
                below = True
                ax.text(value, p - 0.2, " *", va="center", fontsize=8)
        ax.axvline(1.0, color="black", linewidth=1.0)
        ax.set_yticks(list(positions))
        ax.set_yticklabels(["%s  [%s]" % (label(r), FLOOR_TEXT[r.get("floor_kind") or
                                                                "read-write"])
                            for r in area_rows], fontsize=7)
        ax.set_ylim(len(area_rows) - 0.5, -0.5)
        ax.set_xscale("log")
        ax.set_xlim(left=0.5)
        ax.set_title("%s: %s" % (name, results[name]["title"]), fontsize=9, loc="left")
        ax.grid(True, axis="x", which="both", alpha=0.3)
    axes[-1].set_xlabel("time as a multiple of the floor (1 = the floor)")
    handles = [Patch(color="#3a78c2", label="pelakite"), Patch(color="#f08c2e", label="peer"),
               Line2D([], [], color="black", label="1, the floor: the fastest way this machine "
                      "has to make the same bytes, a store-only pass (fills) or a "
                      "read-and-write pass (blends)")]
    if below:
        handles.append(Line2D([], [], linestyle="", marker="$*$", color="black",
                              label="below 1: within the noise of the shared machine (the "
                              "floor and the row are each the best of several runs)"))
    fig.suptitle("full-frame operations against the floor", fontsize=11)
    fig.legend(handles=handles, loc="lower center", ncol=1, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.025 * len(handles) * 12 / fig.get_figheight(), 1, 1))
    fig.savefig(path, dpi=110, bbox_inches="tight")
    plt.close(fig)
    return path


def ratio_lines(data):
    """The lines of a benchmark's ratio panel, top to bottom: (text, None) for a section's
    heading, (text, row) for a row."""
    lines = []
    group = None
    for row in data["rows"]:
        if row.get("group") and row["group"] != group:
            group = row["group"]
            lines.append((group, None))
        lines.append((label(row), row))
    return lines


def ratios(data, path):
    """One benchmark's rows in one panel, its sections headed, its goals drawn."""
    lines = ratio_lines(data)
    if not lines:
        return None
    fig, (ax,) = _panels([len(lines)])
    shown = set()
    for p, (text, row) in enumerate(lines):
        if row is None:
            continue
        value, against = ratio_of(row)
        if value is None:
            ax.text(1.0, p, "  no peer, no floor: %s" % _time(row["pelakite"]), va="center",
                    fontsize=7, color="#555555")
            shown.add("neither")
            continue
        state = goal_state(row)
        colour = COLOURS["floor"] if against == "floor" else COLOURS[state]
        ax.barh(p, value, height=0.7, color=colour,
                hatch="//" if against == "floor" else None, edgecolor="white")
        ax.text(value, p, " %.2fx" % value, va="center", fontsize=6)
        shown.add("floor" if against == "floor" else state)
        if row.get("goal") is not None and against == "peer":
            ax.plot([row["goal"]], [p], marker="|", markersize=11, markeredgewidth=2,
                    color="black")
            shown.add("goal")
    ax.axvline(1.0, color="black", linewidth=1.0)
    ax.set_yticks(range(len(lines)))
    ax.set_yticklabels([text for text, _ in lines], fontsize=7)
    for tick, (_, row) in zip(ax.get_yticklabels(), lines):
        if row is None:
            tick.set_fontweight("bold")
    ax.set_ylim(len(lines) - 0.5, -0.5)
    ax.set_xscale("log")
    ax.set_xlabel("peer / pelakite (right of 1: pelakite is faster); a row without a peer: "
                  "floor / pelakite (1: at the floor)")
    ax.set_title("%s: %s" % (data["name"], data["title"]), fontsize=10, loc="left")
    ax.grid(True, axis="x", which="both", alpha=0.3)
    legend = {"met": Patch(color=COLOURS["met"], label="goal met"),
              "missed": Patch(color=COLOURS["missed"], label="goal missed"),
              None: Patch(color=COLOURS[None], label="no goal"),
              "goal": Line2D([], [], linestyle="", marker="|", markersize=11,
                             markeredgewidth=2, color="black", label="the goal"),
              "floor": Patch(facecolor=COLOURS["floor"], hatch="//", edgecolor="white",
                             label="no peer: floor / pelakite")}
    values = [v for v in (ratio_of(r)[0] for _, r in lines if r is not None) if v]
    values += [r["goal"] for _, r in lines if r is not None and r.get("goal")]
    if values:
        _ratio_axis(ax, min(0.5, min(values) / 1.5), max(values) * 2.5)  # room for the figures
    ax.legend(handles=[h for key, h in legend.items() if key in shown], fontsize=7,
              loc="lower right", bbox_to_anchor=(1.0, 1.0), ncol=5, frameon=False)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def _ratio_axis(ax, low, high):
    ax.set_xlim(low, high)
    ticks = [m * 10 ** e for e in range(-3, 5) for m in (1, 2, 5) if low <= m * 10 ** e <= high]
    ax.set_xticks(ticks)
    ax.set_xticklabels(["%gx" % t for t in ticks], fontsize=7)
    ax.minorticks_off()


def _time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


def draw(results, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    made = [curves(results, os.path.join(out_dir, "curves.png")),
            floor(results, os.path.join(out_dir, "floor.png"))]
    made += [ratios(data, os.path.join(out_dir, "ratios_%s.png" % name))
             for name, data in sorted(results.items())]
    return [path for path in made if path]
