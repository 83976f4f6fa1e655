"""Hours of play, headless: the demo game (or its stress scene) for many frames, sampled every so
often. After the warm-up every sample must stay within the stated bounds of the first one after
it, else the run fails (exit status 1). Prints the table of samples; `cache` counts the frames in
the sprites' scale caches, `ptcache` the images in the particle types' caches.

    soak.py [--scene game|stress] [--frames 20000] [--every 1000] [--warmup frames]
"""

import argparse
import gc
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# How far a sample may rise above the first one after the warm-up.
BOUNDS = {
    "rss_kib": 8192,       # the process's resident memory
    "objects": 2000,       # live Python objects the collector tracks
    "particles": None,     # live particles: bursts come and go; bounded relatively below
    "fds": 0,              # open file descriptors
}
# The stress scene's 1080p frame and its churning sprite caches leave the allocator more room
# to vary in.
SCENE_BOUNDS = {"game": BOUNDS, "stress": dict(BOUNDS, rss_kib=16384)}
# Frames before the first judged sample. The stress scene settles within its first hundred
# frames; a longer warm-up would let caches that grow without bound fill most of the way unseen.
SCENE_WARMUP = {"game": 3000, "stress": 500}
PARTICLE_RATIO = 1.5       # no sample above 1.5 times the post-warm-up peak of the first window


def boot(build, scene="game"):
    """Starts the engine headless and builds the scene; returns (screen, room, scene module)."""
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("SDL_AUDIODRIVER", "disk")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    for path in (build, os.path.join(ROOT, "engine"), os.path.join(ROOT, "demo"),
                 os.path.join(ROOT, "tests", "python")):
        sys.path.insert(0, path)
    import importlib
    import boot as engine_boot
    import particle_records  # noqa: F401  (imported before the first sample counts objects)
    module = importlib.import_module(scene)
    pk, screen = engine_boot.start(module.SCREEN_SIZE)
    return screen, module.build(pk), module


def step(room, screen):
    import tav6
    tav6.run_frame(room, screen)


def cache_entries():
    """Prepared frames held in the sprites' scale caches."""
    import tav6
    return sum(len(getattr(sprite, "scalecache", None) or ()) for sprite in tav6.game.sprites)


def particle_cache_entries():
    """Prepared images held in the caches of the particle types in the scripts' namespace."""
    import tavapi
    from particle_records import type_record
    return sum(len(type_record(value).object("cache"))
               for value in list(vars(tavapi).values())
               if type(value).__name__ == "PyCapsule" and "CParticleType" in repr(value))


def sample(frame, game):
    gc.collect()
    with open("/proc/self/statm") as statm:
        rss_pages = int(statm.read().split()[1])
    return {"frame": frame, "rss_kib": rss_pages * os.sysconf("SC_PAGESIZE") // 1024,
            "objects": len(gc.get_objects()), "particles": game.live_particles(),
            "fds": len(os.listdir("/proc/self/fd")), "cache": cache_entries(),
            "ptcache": particle_cache_entries()}


def judge(samples, warmup, bounds=BOUNDS):
    """The complaints about the samples after `warmup` frames: empty when they stay flat."""
    settled = [s for s in samples if s["frame"] >= warmup]
    if len(settled) < 2:
        return ["too few samples after the warm-up to judge"]
    base = settled[0]
    complaints = []
    for s in settled[1:]:
        for key, bound in bounds.items():
            if bound is not None and s[key] - base[key] > bound:
                complaints.append("frame %d: %s rose by %d (bound %d)"
                                  % (s["frame"], key, s[key] - base[key], bound))
        if s["particles"] > PARTICLE_RATIO * max(base["particles"], 1):
            complaints.append("frame %d: %d live particles, over %.1f times %d"
                              % (s["frame"], s["particles"], PARTICLE_RATIO, base["particles"]))
    return complaints


def table(samples):
    keys = ["frame", "rss_kib", "objects", "particles", "fds", "cache", "ptcache"]
    lines = ["  ".join("%10s" % k for k in keys)]
    lines += ["  ".join("%10d" % s[k] for k in keys) for s in samples]
    return "\n".join(lines)


def run(frames, every, warmup, build, scene="game"):
    screen, room, game = boot(build, scene)
    samples = []
    for frame in range(1, frames + 1):
        step(room, screen)
        if frame % every == 0 or frame == warmup:  # the judged rise counts from the warm-up
            samples.append(sample(frame, game))
    return samples


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", choices=sorted(SCENE_BOUNDS), default="game")
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--every", type=int, default=1000)
    parser.add_argument("--warmup", type=int,
                        help="frames before the first judged sample (game 3000, stress 500)")
    parser.add_argument("--build", default=os.environ.get(
        "PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))
    args = parser.parse_args(argv)
    bounds = SCENE_BOUNDS[args.scene]
    if args.warmup is None:
        args.warmup = SCENE_WARMUP[args.scene]
    samples = run(args.frames, args.every, args.warmup, args.build, args.scene)
    print(table(samples))
    complaints = judge(samples, args.warmup, bounds)
    print("\n".join(complaints) if complaints else
          "flat after %d frames: rss within %d KiB, objects within %d, fds within %d, "
          "particles within %.1f times" % (args.warmup, bounds["rss_kib"], bounds["objects"],
                                           bounds["fds"], PARTICLE_RATIO))
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main())
