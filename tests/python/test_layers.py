"""The layering check: an include that climbs a layer or crosses to a binding area the README's
map does not name fails with its file, line and rule; what the map allows, and the tree itself,
pass."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

SCRIPT = os.path.join(ROOT, "tests", "layers", "check_layers.py")


def run_check(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root)], capture_output=True,
                          text=True, timeout=120)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("tree")
    shutil.copytree(os.path.join(ROOT, "src"), root / "src")
    shutil.copy(os.path.join(ROOT, "README.md"), root / "README.md")
    return root


PLANTED = [
    # (file planted, its text, README row added or None, the rule named, or None for a pass)
    ("src/kernels/planted.cpp", '#include "sdl/pixels.h"\n', None,
     "upward: src/sdl/ stands above src/kernels/"),
    ("src/sdl/planted.h", '#pragma once\n#include "../bindings/host/ref.h"\n', None,
     "upward: src/bindings/host/ stands above src/sdl/"),
    ("src/support/planted.h", "#include <kernels/kernels.h>\n", None,
     "the map lets src/support/ include no src/kernels/"),
    ("src/bindings/pixels/planted.cpp", '#if 0\n#  include "bindings/values/tavvar.h"\n#endif\n',
     None, "sideways between binding areas: the map lets src/bindings/pixels/ include no "
     "src/bindings/values/"),
    ("src/bindings/host/planted.cpp", '#include "bindings/pixels/rectangles.h"\n', None,
     "upward: src/bindings/pixels/ stands above src/bindings/host/"),
    ("src/bindings/pixels/planted.cpp", '#include "bindings/room/tavroom.h"\n', None, None),
    ("src/bindings/pixels/planted.cpp", '#include "bindings/values/tavvar.h"\n',
     "| `src/bindings/pixels/` | `src/bindings/values/` | planted |", None),
    ("src/bindings/values/planted.cpp", '#include "bindings/room/tavroom.h"\n', None,
     "upward: src/bindings/room/ stands above src/bindings/values/"),
    ("src/bindings/planted.h", "// a header in no area\n", None,
     "src/bindings/planted.h: in no layer of the README's layer map"),
]


@pytest.mark.parametrize("path, text, row, fault", PLANTED,
                         ids=[p[0].split("/", 1)[1] + (" with its row" if p[2] else "")
                              + (" inside #if" if "#if" in p[1] else "")
                              for p in PLANTED])
def test_planted_include(tree, path, text, row, fault):
    readme = (tree / "README.md").read_text()
    planted = tree / path
    planted.write_text(text)
    try:
        if row is not None:
            at = readme.index("| `src/sdl/`")
            (tree / "README.md").write_text(readme[:at] + row + "\n" + readme[at:])
        done = run_check(tree)
    finally:
        planted.unlink()
        (tree / "README.md").write_text(readme)
    if fault is None:
        assert done.returncode == 0, done.stdout + done.stderr
        return
    assert done.returncode == 1, done.stdout + done.stderr
    faults = [line for line in done.stdout.splitlines() if line.startswith("src/")]
    assert len(faults) == 1, done.stdout
    line = text.count("\n", 0, text.index("include") if "include" in text else 0) + 1
    where = path if "no layer" in fault else f"{path}:{line}: includes "
    assert faults[0].startswith(where) and fault in faults[0], faults[0]


def test_tree_keeps_to_the_map():
    done = run_check(ROOT)
    assert done.returncode == 0, done.stdout + done.stderr
