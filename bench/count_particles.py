"""Instructions per particle on the calling thread, counted by callgrind: the frames of a
particle scene drawn through one call per particle (CParticle_dec_ttl_and_render) and through the
batch path on one thread, for this build and another, in one run.

    /usr/bin/python3 bench/count_particles.py --compare BEFORE_BUILD [--particles N --frames K]

Only what runs inside the drawing call in the frames after the warm-up is counted
(--toggle-collect, --zero-before), divided by the particles stepped. "pixels" is what the row kernels draw (draw_rows, inclusive), "prep" the rest: the
particles' bookkeeping, which the kernels' own benchmarks leave out; "lookups" is the part of
prep spent where the hit memo has no answer (the cache dict's look-ups, the images made).
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = os.environ.get("PYTHON", "/usr/bin/python3")
CALLS = {"per-particle": "*py_CParticle_dec_ttl_and_render*", "batch 1 thread": "*batch_render*"}
# What runs only where the hit memo has no answer: the look-up in the cache dict, and on a miss
# the image made and stored (and the cache emptied at its bound).
LOOKUPS = {"PyDict_GetItemWithError", "make_particle_image", "PySurface_FromSurface",
           "PyDict_SetItem", "PyDict_Clear", "refill", "make", "blend_state"}


def scene(path, count, frames, mixed, warm_up=70):
    """Run under callgrind by main: the timed rows' system of 8 x 8 glows, plain and additive,
    kept at `count` particles; `mixed` adds a growing puff and a turning chip, as the stress
    scene has, each of one life so that their images recur. Prints the particles stepped in the
    counted frames."""
    import random
    # The build's own tree's bench and engine: each engine imports its own tree's modules.
    sys.path.insert(0, os.path.join(os.environ.get("PELAKITE_TREE", ROOT), "bench"))
    import bench_particles as bp  # the bench's screen, shapes and engine system
    pk = bp.pk
    random.seed(1)
    system = bp.PelakiteSystem(8, count, 1 if path != "per-particle" else None)
    if mixed:
        puff = pk.part_type_create()
        pk.part_type_shape(puff, bp.SHAPES[16])
        pk.part_type_size(puff, 0.6, 0.6, 0.02, 0)
        pk.part_type_color3(puff, 0xE0E0E0, 0xA0A0A0, 0x707070)
        pk.part_type_alpha3(puff, 0.85, 0.5, 0.0)
        pk.part_type_life(puff, 60, 60)
        chip = pk.part_type_create()
        pk.part_type_shape(chip, bp.SHAPES[8])
        pk.part_type_orientation(chip, 0, 360, 12, 0, 0)
        pk.part_type_life(chip, 45, 45)
        system.types += [puff, chip]
    types, new = system.types, pk.CParticle_new

    def emit(n):
        for i in range(n):
            system.system.particles.append(new(types[i % len(types)], random.uniform(0, bp.W),
                                               random.uniform(0, bp.H)))
    system.emit = emit
    emit(count)
    for _ in range(warm_up):
        system.frame()
    os.getppid()  # callgrind zeroes its counts here (--zero-before): the warm-up is left out
    stepped = 0
    for _ in range(frames):
        stepped += len(system.system.particles)
        system.frame()
    print("stepped", stepped)


def count(build, path, particles, frames, mixed):
    """(prep, pixels) instructions per particle for one build and path."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        tree = os.path.dirname(os.path.dirname(os.path.abspath(build)))
        env = dict(os.environ, PELAKITE_BUILD=os.path.abspath(build), SDL_VIDEODRIVER="dummy",
                   PELAKITE_TREE=tree if os.path.isdir(os.path.join(tree, "engine")) else ROOT)
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             f"--toggle-collect={CALLS[path]}", "--zero-before=getppid", PYTHON, os.path.abspath(__file__), "--scene",
             path, str(particles), str(frames), "mixed" if mixed else "glows"],
            env=env, capture_output=True, text=True, check=True)
        stepped = int(re.search(r"stepped (\d+)", run.stdout).group(1))
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                    out], capture_output=True, text=True, check=True).stdout
    total = int(re.search(r"([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", annotated).group(1)
                .replace(",", ""))
    pixels, lookups = 0, {}
    for line in annotated.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*:(?:\S+::)?(\w+)\(", line)
        if m and m.group(2) == "draw_rows":
            pixels = max(pixels, int(m.group(1).replace(",", "")))
        elif m and m.group(2) in LOOKUPS:
            lookups[m.group(2)] = max(lookups.get(m.group(2), 0), int(m.group(1).replace(",", "")))
    return (total - pixels) / stepped, pixels / stepped, sum(lookups.values()) / stepped


def main():
    if "--scene" in sys.argv:
        i = sys.argv.index("--scene")
        scene(sys.argv[i + 1], int(sys.argv[i + 2]), int(sys.argv[i + 3]),
              sys.argv[i + 4] == "mixed")
        return
    before = sys.argv[sys.argv.index("--compare") + 1]
    after = os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python"))
    n = int(sys.argv[sys.argv.index("--particles") + 1]) if "--particles" in sys.argv else 20000
    k = int(sys.argv[sys.argv.index("--frames") + 1]) if "--frames" in sys.argv else 5
    print(f"instructions per particle, {n} particles, {k} frames counted")
    print(f"{'scene':6s} {'path':16s} {'prep before':>11s} {'after':>6s} {'ratio':>6s} "
          f"{'lookups before':>14s} {'after':>6s} {'pixels before':>13s} {'after':>6s}")
    for mixed in (False, True):
        for path in CALLS:
            (bp, bx, bl) = count(before, path, n, k, mixed)
            (ap, ax, al) = count(after, path, n, k, mixed)
            print(f"{'mixed' if mixed else 'glows':6s} {path:16s} {bp:11.0f} {ap:6.0f} "
                  f"{ap / bp:6.3f} {bl:14.0f} {al:6.0f} {bx:13.0f} {ax:6.0f}", flush=True)


if __name__ == "__main__":
    main()
