"""Runs the demo game on pelakite.

Headless (the default): draws a number of frames with SDL's dummy video driver, writes a contact
sheet of some of them as a PNG and prints the frame rate and where a frame's time goes.
With --window: the game in a real window, at up to 60 frames a second, until it is closed.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
VIEWS_OFF = range(140, 160)   # frames drawn without views: the room's corner, tiles by Room_Draw


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=300, help="frames to draw headless")
    parser.add_argument("--sheet", default=os.path.join(ROOT, "build", "demo", "contact_sheet.png"),
                        help="where to write the contact sheet")
    parser.add_argument("--build", default=os.environ.get("PELAKITE_BUILD",
                                                          os.path.join(ROOT, "build", "python")),
                        help="directory that holds the built module")
    parser.add_argument("--window", action="store_true", help="run in a window")
    return parser.parse_args(argv)


def start(args):
    if args.window:
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            sys.exit("demo: --window needs a display (DISPLAY or WAYLAND_DISPLAY is not set)")
        os.environ.pop("SDL_VIDEODRIVER", None)
    else:
        os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("SDL_AUDIODRIVER", "disk")
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    for path in (args.build, os.path.join(ROOT, "engine"), HERE):
        sys.path.insert(0, path)
    import boot
    import game
    pk, screen = boot.start(game.SCREEN_SIZE)
    return pk, screen, game.build(pk)


def sheet_frames(count):
    """The frames shown on the contact sheet: spread over the run, one of them without views."""
    picks = {max(1, count * k // 5) - 1 for k in range(1, 6)}
    if count > VIEWS_OFF.start + 10:
        picks.add(VIEWS_OFF.start + 10)
    return sorted(picks)


def write_sheet(path, shots):
    import pygame
    columns = 3
    rows = (len(shots) + columns - 1) // columns
    w, h = shots[0][1].get_size()
    label_h = 22
    sheet = pygame.Surface((columns * w + (columns + 1) * 8, rows * (h + label_h) + (rows + 1) * 8))
    sheet.fill((24, 24, 28))
    font = pygame.font.Font(None, 22) if pygame.font.get_init() else None
    for k, (frame, image, views) in enumerate(shots):
        x = 8 + (k % columns) * (w + 8)
        y = 8 + (k // columns) * (h + label_h + 8)
        if font is not None:
            text = "frame %d%s" % (frame, "" if views else "  (views off: tiles drawn by Room_Draw)")
            sheet.blit(font.render(text, True, (230, 230, 230)), (x, y + 3))
        sheet.blit(image, (x, y + label_h))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    pygame.image.save(sheet, path)


def report(frames, elapsed, counts):
    import tav6
    import tavapi
    ms = lambda seconds: 1000.0 * seconds / frames  # noqa: E731
    room_draw = ms(tav6.timing["draw"])
    particles = ms(tavapi.timing["particles"])
    sprites = ms(tavapi.timing["sprites"])
    backgrounds = ms(tav6.timing["backgrounds"])
    step = ms(tav6.timing["step"])
    print("pelakite demo: %d frames headless, 640 x 480, a room of 2000 x 1500, two views" % frames)
    print("  frames per second  %7.1f   (%.2f ms a frame, one core)" % (frames / elapsed, ms(elapsed)))
    print("  time per frame, ms:")
    print("    Room_Draw          %6.2f   the whole call, with the engine code it runs:" % room_draw)
    print("      particles        %6.2f   py_RealDraw stepping and drawing %d live particles"
          % (particles, counts["particles"] / frames))
    print("      draw_sprite_ext  %6.2f   engine Python, %d automatic sprite draws"
          % (sprites, counts["sprites"] / frames))
    print("      backgrounds      %6.2f   engine Python, two views" % backgrounds)
    print("      the rest         %6.2f   pelakite itself, draw code and its primitives"
          % (room_draw - particles - sprites - backgrounds))
    print("    engine step        %6.2f   engine Python: the step events, through TavRoom" % step)
    print("    engine Python      %6.2f   step + draw_sprite_ext + backgrounds"
          % (step + sprites + backgrounds))


def report_missing(pk):
    import game
    for feature, names in game.missing_features(pk).items():
        print("  not drawn: %s (pelakite has no %s yet)" % (feature, ", ".join(names)))


def run_headless(pk, screen, room, frames, sheet):
    import tav6
    import tavapi
    picks = set(sheet_frames(frames))
    shots = []
    counts = {"particles": 0, "sprites": 0}
    elapsed = 0.0
    automatic = [i for i in room.drawn_objects if getattr(i, "sprite_index", None) is not None]
    for frame in range(frames):
        tav6.set_views_enabled(room, frame not in VIEWS_OFF)
        started = time.perf_counter()
        tav6.run_frame(room, screen)
        elapsed += time.perf_counter() - started
        counts["particles"] += tavapi.live_particles()
        counts["sprites"] += len(automatic) * (2 if room.view_enabled else 1)
        if frame in picks:
            shots.append((frame, screen.copy(), room.view_enabled))
    report(frames, elapsed, counts)
    report_missing(pk)
    write_sheet(sheet, shots)
    print("contact sheet: %s" % os.path.abspath(sheet))


def run_window(pk, screen, room):
    import pygame
    import tav6
    clock = pygame.time.Clock()
    while not any(event.type == pygame.QUIT for event in pygame.event.get()):
        tav6.run_frame(room, screen)
        pygame.display.flip()
        clock.tick(60)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    pk, screen, room = start(args)
    if args.window:
        run_window(pk, screen, room)
    else:
        run_headless(pk, screen, room, args.frames, args.sheet)


if __name__ == "__main__":
    main()
