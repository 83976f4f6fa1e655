"""Runs the demo game on pelakite.

Headless (the default): draws a number of frames with SDL's dummy video driver, writes a contact
sheet of some of them as a PNG and prints the frame rate and where a frame's time goes.
With --window: the game in a real window, at up to 60 frames a second, until Escape or the
window's close button ends it; then one line: frames, average frame rate, live particles
(--progress also prints "frame N" after each frame is flipped, for a driver to wait on).
--scene stress runs the 1920 x 1080 stress scene instead of the game.
"""

from __future__ import annotations

import argparse
import collections
import importlib
import os
import sys
import time
import typing

if typing.TYPE_CHECKING:
    from collections.abc import Callable
    from types import ModuleType
    from typing import Any

    from budget import Budget
    from pelakite import TavRoom
    from pygame.surface import Surface

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCENES = {"game": "game", "stress": "stress"}


def parse_args(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", choices=sorted(SCENES), default="game")
    parser.add_argument("--frames", type=int, default=300, help="frames to draw headless")
    parser.add_argument("--sheet", help="where to write the contact sheet "
                        "(default: build/demo/contact_sheet_<scene>.png)")
    parser.add_argument("--build", default=os.environ.get("PELAKITE_BUILD",
                                                          os.path.join(ROOT, "build", "python")),
                        help="directory that holds the built module ('' for the installed one)")
    parser.add_argument("--threads", type=int,
                        help="threads that draw the particles (default: the batch path's own)")
    parser.add_argument("--window", action="store_true", help="run in a window")
    parser.add_argument("--progress", action="store_true",
                        help="with --window: print 'frame N' once frame N is flipped to the window")
    args = parser.parse_args(argv)
    if args.sheet is None:
        args.sheet = os.path.join(ROOT, "build", "demo", "contact_sheet_%s.png" % args.scene)
    return args


class Timers:
    """Seconds spent in engine functions, summed by wrapping them: the engine itself keeps no
    clock. Wrap before pelakite registers the engine, since it keeps the callables it is given."""

    def __init__(self) -> None:
        self.seconds: collections.defaultdict[str, float] = collections.defaultdict(float)

    def wrap(self, owner: object, name: str, key: str) -> None:
        inner = getattr(owner, name)
        seconds = self.seconds
        clock = time.perf_counter

        def timed(*args: Any) -> Any:
            started = clock()
            try:
                return inner(*args)
            finally:
                seconds[key] += clock() - started

        setattr(owner, name, timed)


def start(args: argparse.Namespace) -> tuple[ModuleType, Surface, ModuleType, TavRoom, Timers]:
    if args.window:
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            sys.exit("demo: --window needs a display (DISPLAY or WAYLAND_DISPLAY is not set)")
        if os.environ.get("SDL_VIDEODRIVER") == "dummy":
            del os.environ["SDL_VIDEODRIVER"]   # SDL picks the display's own driver
    else:
        os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("SDL_AUDIODRIVER", "disk")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    for path in (args.build, os.path.join(ROOT, "engine"), HERE):
        if path:
            sys.path.insert(0, path)
    import boot
    import pygame
    import tav6
    import tavapi
    timers = Timers()
    timers.wrap(tav6, "step", "step")
    timers.wrap(tav6, "draw", "draw")
    timers.wrap(tav6, "Room_DrawBackgrounds", "backgrounds")
    timers.wrap(tavapi, "draw_sprite_ext", "sprites")
    timers.wrap(tavapi.py_ParticleSystem, "py_RealDraw", "particles")
    timers.wrap(tavapi, "draw_panel", "panels")
    timers.wrap(tavapi, "draw_gradients", "panels")
    scene = importlib.import_module(SCENES[args.scene])
    try:
        pk, screen = boot.start(scene.SCREEN_SIZE)
    except pygame.error as error:
        sys.exit("demo: cannot open a window on this display: %s" % error)
    if args.window and pygame.display.get_driver() == "dummy":
        sys.exit("demo: SDL found no video driver for this display")
    pygame.display.set_caption(scene.CAPTION)
    import budget
    batch = budget.batch_module()
    if args.threads is not None and batch is not None:
        batch.set_threads(args.threads)
    return pk, screen, scene, scene.build(pk), timers


def sheet_frames(count: int, views_off: range | None) -> list[int]:
    """The frames (numbered from 1, as the HUD counts them) shown on the contact sheet: spread
    over the run, and one drawn without views where the scene has such frames."""
    picks = {max(1, count * k // 5) for k in range(1, 6)}
    if views_off and count > views_off.start + 10:
        picks.add(views_off.start + 10)
    return sorted(picks)


def sheet_label(frame: int, warmup: int, views: object) -> str:
    """A contact sheet frame's label: its number as the HUD counts, and whether it was drawn in
    the untimed warm-up or which timed frame it was."""
    text = "frame %d" % frame
    if warmup:
        text += ("  (warm-up, untimed)" if frame <= warmup
                 else "  (timed frame %d, after %d warm-up)" % (frame - warmup, warmup))
    if not views:
        text += "  (views off: tiles drawn by Room_Draw)"
    return text


def write_sheet(path: str, shots: list[tuple[int, Surface, int]], warmup: int = 0) -> None:
    import pygame
    columns = 3
    rows = (len(shots) + columns - 1) // columns
    w, h = shots[0][1].get_size()
    scale = min(1.0, 640 / w)
    w, h = int(w * scale), int(h * scale)
    label_h = 22
    sheet = pygame.Surface((columns * w + (columns + 1) * 8, rows * (h + label_h) + (rows + 1) * 8))
    sheet.fill((24, 24, 28))
    font = pygame.font.Font(None, 22) if pygame.font.get_init() else None
    for k, (frame, image, views) in enumerate(shots):
        x = 8 + (k % columns) * (w + 8)
        y = 8 + (k // columns) * (h + label_h + 8)
        if font is not None:
            text = sheet_label(frame, warmup, views)
            sheet.blit(font.render(text, True, (230, 230, 230)), (x, y + 3))
        if scale != 1.0:
            image = pygame.transform.smoothscale(image, (w, h))
        sheet.blit(image, (x, y + label_h))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    pygame.image.save(sheet, path)


def report(scene: ModuleType, frames: int, elapsed: float, seconds: dict[str, float],
           counts: collections.Counter[str], warmup: int = 0,
           budget: Budget | None = None) -> None:
    ms: Callable[[str], float] = lambda key: 1000.0 * seconds[key] / frames  # noqa: E731
    room_draw, particles, sprites = ms("draw"), ms("particles"), ms("sprites")
    backgrounds, step, panels = ms("backgrounds"), ms("step"), ms("panels")
    print("pelakite demo: %d frames headless%s, %s"
          % (frames, " after %d untimed warm-up frames" % warmup if warmup else "",
             scene.DESCRIPTION))
    import budget as frame_budget
    threads = frame_budget.batch_threads()
    print("  frames per second  %7.1f   (%.2f ms a frame, %s)"
          % (frames / elapsed, 1000.0 * elapsed / frames,
             "the calling thread alone" if threads == 1 else
             "particles drawn by %d threads" % threads))
    print("  live particles     %7d   on average; %d at the end"
          % (counts["particles"] / frames, counts["last_particles"]))
    print("  sprites            %7d   drawn automatically a frame, %d of them turned or scaled"
          % (counts["sprites"] / frames, counts["changing"] / frames))
    print("  time per frame, ms:")
    print("    Room_Draw          %6.2f   the whole call, with the engine code it runs:" % room_draw)
    print("      particles        %6.2f   py_RealDraw stepping and drawing the particles" % particles)
    print("      draw_sprite_ext  %6.2f   engine Python, the automatic sprite draws" % sprites)
    print("      backgrounds      %6.2f   engine Python" % backgrounds)
    print("      fade, panels     %6.2f   draw_panel and draw_gradients: translucent fills" % panels)
    print("      the rest         %6.2f   pelakite itself, the rest of the draw code"
          % (room_draw - particles - sprites - backgrounds - panels))
    print("    engine step        %6.2f   engine Python: the step events, through TavRoom" % step)
    print("    engine Python      %6.2f   step + draw_sprite_ext + backgrounds"
          % (step + sprites + backgrounds))
    if budget is not None and budget.frames:
        for line in budget.lines(elapsed / frames,
                                 frame_budget.one_pass_seconds(*scene.SCREEN_SIZE),
                                 scene.SCREEN_SIZE):
            print(line)


def run_headless(pk: ModuleType, screen: Surface, scene: ModuleType, room: TavRoom,
                 timers: Timers, frames: int, sheet: str) -> None:
    import tav6
    views_off = getattr(scene, "VIEWS_OFF", None)
    warmup = getattr(scene, "WARMUP", 0)
    picks = set(sheet_frames(warmup + frames, views_off))
    import budget as frame_budget
    budget = frame_budget.Budget() if hasattr(scene, "frame_passes") else None
    shots = []
    counts: collections.Counter[str] = collections.Counter()
    elapsed = 0.0
    for frame in range(1, warmup + frames + 1):
        if views_off is not None:
            tav6.set_views_enabled(room, frame not in views_off)
        if frame == warmup + 1:
            timers.seconds.clear()
        started = time.perf_counter()
        tav6.run_frame(room, screen)
        if frame > warmup:
            elapsed += time.perf_counter() - started
            counts["last_particles"] = scene.live_particles()
            counts["particles"] += counts["last_particles"]
            drawn, changing = scene.sprite_counts(room)
            counts["sprites"] += drawn
            counts["changing"] += changing
            if budget is not None:
                budget.add(scene.frame_passes(room))
        elif budget is not None and frame == warmup:
            scene.frame_passes(room)  # the counts that the timed frames' own start from
        if frame in picks:
            shots.append((frame, screen.copy(), room.view_enabled))
    report(scene, frames, elapsed, timers.seconds, counts, warmup, budget)
    write_sheet(sheet, shots, warmup)
    print("contact sheet: %s" % os.path.abspath(sheet))


def run_window(pk: ModuleType, screen: Surface, scene: ModuleType, room: TavRoom,
               progress: bool = False) -> None:
    import pygame
    import tav6
    clock = pygame.time.Clock()
    frames = 0
    started = time.perf_counter()
    while tav6.handle_events(room):
        tav6.run_frame(room, screen)
        pygame.display.flip()
        frames += 1
        if progress:
            print("frame %d" % frames, flush=True)
        clock.tick(60)
    elapsed = time.perf_counter() - started
    print("pelakite demo: %d frames, %.1f fps on average, %d live particles"
          % (frames, frames / elapsed if elapsed > 0 else 0.0, scene.live_particles()), flush=True)


def main(argv: list[str] | None = None) -> None:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    pk, screen, scene, room, timers = start(args)
    if args.window:
        run_window(pk, screen, scene, room, args.progress)
    else:
        run_headless(pk, screen, scene, room, timers, args.frames, args.sheet)


if __name__ == "__main__":
    main()
