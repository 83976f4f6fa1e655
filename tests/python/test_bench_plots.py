"""The bench plots a newcomer reads: every row named apart from the others, rows without a peer
kept and set against their floor, goals judged on the peer alone, a panel per benchmark."""

import importlib.util
import os

import pytest

from conftest import ROOT

spec = importlib.util.spec_from_file_location("plots", os.path.join(ROOT, "bench", "plots.py"))
plots = importlib.util.module_from_spec(spec)
spec.loader.exec_module(plots)


def row(label, ours, peer=None, peer_label=None, group="", goal=None, floor=None,
        floor_kind=None):
    return dict(label=label, pelakite=ours, peer=peer, peer_label=peer_label, group=group,
                goal=goal, floor=floor, floor_kind=floor_kind)


# One label measured at two sizes against two peers each, as the rotation rows are.
ROTATIONS = [row("rotoscale(s, 1, 1, 30)", 1e-6, 3e-6, peer, group, goal=2.0, floor=2e-7,
                 floor_kind="store")
             for group in ("rotation, 16x16 32-bit", "rotation, 1920 x 1080 32-bit")
             for peer in ("transform.rotate", "SDL2_gfx rotozoomSurfaceXY")]
PIXELS = [row("fast_draw_gradient_v", 2e-4, group="1920 x 1080 frame", floor=1e-4),
          row("fill (opaque)", 1e-4, 3e-4, "Surface.fill", "1920 x 1080 frame", goal=4.0,
              floor=5e-5, floor_kind="store"),
          row("bare loop", 1e-7, group="per particle")]
RESULTS = {"resources": dict(name="resources", title="resources", rows=ROTATIONS),
           "pixels": dict(name="pixels", title="pixel operations", rows=PIXELS)}


def test_labels_tell_sizes_and_peers_apart():
    labels = [plots.label(r) for r in ROTATIONS]
    assert len(set(labels)) == len(labels)
    assert labels[0] == "rotoscale(s, 1, 1, 30), 16x16  vs transform.rotate"
    assert labels[3] == "rotoscale(s, 1, 1, 30), 1920x1080  vs SDL2_gfx rotozoomSurfaceXY"
    # a label that names its size already is left as it is
    assert plots.label(row("vcvvc 400x300", 1, group="small, 16x16")) == "vcvvc 400x300"


@pytest.mark.parametrize("r, value, against, state", [
    (PIXELS[0], 0.5, "floor", None),       # no peer: floor / pelakite, and no goal to meet
    (PIXELS[1], 3.0, "peer", "missed"),
    (ROTATIONS[0], 3.0, "peer", "met"),
    (PIXELS[2], None, None, None),          # neither: still a line of the panel
])
def test_every_row_has_a_ratio_or_says_why_not(r, value, against, state):
    got, what = plots.ratio_of(r)
    assert what == against
    assert got == pytest.approx(value) if value is not None else got is None
    assert plots.goal_state(r) == state


def test_ratio_panel_keeps_every_row_under_its_section():
    lines = plots.ratio_lines(RESULTS["pixels"])
    assert [(text, r is None) for text, r in lines] == [
        ("1920 x 1080 frame", True),
        ("fast_draw_gradient_v, 1920x1080", False),
        ("fill (opaque), 1920x1080  vs Surface.fill", False),
        ("per particle", True),
        ("bare loop", False)]


def test_draw_writes_a_panel_per_benchmark(tmp_path):
    made = plots.draw(RESULTS, str(tmp_path))
    assert sorted(os.path.basename(p) for p in made) == [
        "floor.png", "ratios_pixels.png", "ratios_resources.png"]
    for path in made:
        assert os.path.getsize(path) > 1000
