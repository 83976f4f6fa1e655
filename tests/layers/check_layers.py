"""Which project headers each file of src/ includes, held against the README's layer map.

Usage: check_layers.py [--root DIR]
The map is the README's table under "The layer map": each row names a folder (`*` standing for
any one folder name) and the folders its files may include besides their own. A file takes the
rows its path matches. Every `#include` line counts, inside `#if` blocks too; an included path
is looked up beside the including file, then under src/ (every layer has src/ on its path).
Prints each include the map does not allow, with its file, line and rule, and exits 1 then.
"""
import argparse
import os
import re
import sys

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
MAP_TITLE = "The layer map"


def read_map(readme):
    """The rows of the README's layer map: (folder pattern, [folders it may include])."""
    rows, inside = [], False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if MAP_TITLE in line:
                inside = True
                continue
            if not inside:
                continue
            if not line.startswith("|"):
                if rows:
                    break
                continue
            cells = [c.strip().replace("`", "") for c in line.strip().strip("|").split("|")]
            if len(cells) < 2 or not cells[0].startswith("src/"):
                continue  # the header row and its rule
            rows.append((cells[0], cells[1].split()))
    if not rows:
        sys.exit(f"check_layers: no table under '{MAP_TITLE}' in {readme}")
    return rows


def pattern(folder):
    return re.compile(re.escape(folder).replace(r"\*", "[^/]+"))


class LayerMap:
    def __init__(self, rows):
        self.rows = [(folder, pattern(folder), allowed) for folder, allowed in rows]
        self.used = set()

    def matching(self, path):
        """The rows whose folder holds `path`, with the folder as it stands in `path`."""
        for folder, regex, allowed in self.rows:
            m = regex.match(path)
            if m:
                yield folder, m.group(0), allowed

    def own_folder(self, path):
        found = [held for _, held, _ in self.matching(path)]
        return max(found, key=len) if found else None

    def allows(self, source, target, mark=True):
        """Whether a file at `source` may include `target`; marks the row that allows it."""
        if target.startswith(self.own_folder(source)):
            return True
        for folder, _, allowed in self.matching(source):
            for to in allowed:
                if target.startswith(to):
                    if mark:
                        self.used.add((folder, to))
                    return True
        return False

    def may_include(self, source):
        return sorted({to for _, _, allowed in self.matching(source) for to in allowed})

    def unused_sideways(self):
        """The allowances between binding areas that no include needs (any longer)."""
        return [(folder, to) for folder, _, allowed in self.rows for to in allowed
                if folder.startswith("src/bindings/") and to.startswith("src/bindings/")
                and (folder, to) not in self.used]


def resolve(root, source, quoted, name):
    """The included file as a path from root, or None for a header outside src/."""
    here = os.path.dirname(source)
    candidates = ([os.path.join(here, name)] if quoted else []) + [os.path.join("src", name)]
    for c in candidates:
        c = os.path.normpath(c)
        if c.startswith("src" + os.sep) and os.path.isfile(os.path.join(root, c)):
            return c
    # A project path that names no file yet still says which layer it reaches into.
    c = os.path.normpath(os.path.join("src", name))
    first = name.split("/")[0]
    if quoted and c.startswith("src" + os.sep) and os.path.isdir(os.path.join(root, "src", first)):
        return c
    return None


def rule(layers, source, target):
    src_folder, to_folder = layers.own_folder(source), layers.own_folder(target)
    if to_folder is None:
        return f"{os.path.dirname(target)}/ is in no layer of the map"
    if layers.allows(target, source, mark=False):
        kind = f"upward: {to_folder} stands above {src_folder}"
    elif src_folder.startswith("src/bindings/") and to_folder.startswith("src/bindings/"):
        kind = f"sideways between binding areas: the map lets {src_folder} include no {to_folder}"
    else:
        kind = f"the map lets {src_folder} include no {to_folder}"
    may = " ".join(layers.may_include(source)) or "nothing"
    return f"{kind} ({src_folder} may include its own folder and: {may})"


def check(root, layers):
    faults = []
    for top, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            source = os.path.relpath(os.path.join(top, name), root)
            if layers.own_folder(source) is None:
                faults.append(f"{source}: in no layer of the README's layer map")
                continue
            with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quoted = m.group(1) is not None
                    target = resolve(root, source, quoted, m.group(1) or m.group(2))
                    if target is None or layers.allows(source, target):
                        continue
                    faults.append(f"{source}:{number}: includes {target}: "
                                  f"{rule(layers, source, target)}")
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    opts = ap.parse_args()
    root = os.path.realpath(opts.root)
    layers = LayerMap(read_map(os.path.join(root, "README.md")))
    faults = check(root, layers)
    for fault in faults:
        print(fault)
    for folder, to in layers.unused_sideways():
        print(f"note: the map lets {folder} include {to}, which no file does")
    if faults:
        print(f"check_layers: {len(faults)} include(s) the layer map does not allow")
        return 1
    print("check_layers: every include keeps to the layer map")
    return 0


if __name__ == "__main__":
    sys.exit(main())
