"""The demo in a real window: an X server of its own (Xvfb), keys and clicks sent through it
(xdotool), screenshots of the window (ImageMagick's import) read back with pygame. Every wait is
on a condition, the frames the game reports drawing or what a screenshot shows, with a deadline
that a loaded two-core machine running the sanitizer build meets."""

import io
import os
import shutil
import subprocess
import sys
import threading
import time

import pygame
import pytest

from conftest import BUILD, ROOT

TOOLS = {name: shutil.which(name) for name in ("Xvfb", "xdotool", "import")}

CENTRE = (320, 240)          # view 0 keeps the ship in the middle of the 640 x 480 window
CLICK = (150, 330)           # grass, clear of the ship, the HUD and the minimap
SHIP_BODY = (230, 236, 250)  # the hull's colour, which nothing else drawn has
NOSE = 12                    # the hull at this distance ahead of the ship's origin
DIRECTIONS = {"Up": (0, -1), "Left": (-1, 0), "Down": (0, 1), "Right": (1, 0)}
DEADLINE = 180.0             # seconds for any awaited condition; met at once when all is well


def tool_env(display):
    """The X tools run without the sanitizer's preload that the Python tests may carry."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    env["DISPLAY"] = display
    return env


class Display:
    """An Xvfb server on a free display number, stopped when the test ends."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            [TOOLS["Xvfb"], "-displayfd", str(write), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL,
            env=tool_env(""))
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.server.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def xdotool(self, *args):
        return subprocess.run([TOOLS["xdotool"], *args], env=tool_env(self.name),
                              capture_output=True, text=True, timeout=DEADLINE, check=True).stdout

    def screenshot(self, window):
        png = subprocess.run([TOOLS["import"], "-window", window, "png:-"],
                             env=tool_env(self.name), capture_output=True, timeout=DEADLINE,
                             check=True).stdout
        return pygame.image.load(io.BytesIO(png), "shot.png")

    def close(self):
        self.server.kill()
        self.server.wait()


class Game:
    """The demo in its window, its output read as it comes: the frames it reports having drawn,
    the other lines it prints and its standard error."""

    def __init__(self, display):
        env = dict(os.environ, DISPLAY=display.name)
        env.pop("SDL_VIDEODRIVER", None)
        # The module under test: the build tree's when one is named, otherwise the installed one.
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "demo", "run.py"), "--window", "--progress",
             "--build", BUILD or ""],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.frames = 0
        self.closed = False          # its output ended: it has ended or is ending
        self.lines = []
        self.errors = []
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self.read_stdout, daemon=True),
                        threading.Thread(target=self.read_stderr, daemon=True)]
        for reader in self.readers:
            reader.start()

    def read_stdout(self):
        for line in self.process.stdout:
            with self.changed:
                if line.startswith("frame "):
                    self.frames = int(line.split()[1])
                else:
                    self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.closed = True
            self.changed.notify_all()

    def read_stderr(self):
        for line in self.process.stderr:
            self.errors.append(line)

    def wait_frames(self, count):
        """Waits until `count` frames are drawn; fails when the game ends or the deadline passes
        first."""
        with self.changed:
            done = self.changed.wait_for(lambda: self.frames >= count or self.closed, DEADLINE)
            assert self.frames >= count, "the game drew %d frames of %d (%s)" % (
                self.frames, count, "ended: " + "".join(self.errors) if done else "deadline")

    def wait_end(self):
        """The exit status, the lines printed other than the frame counts, and standard error."""
        status = self.process.wait(timeout=DEADLINE)
        for reader in self.readers:
            reader.join(DEADLINE)
        return status, self.lines, "".join(self.errors)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait_end()


@pytest.fixture(scope="module")
def game_window():
    # A missing tool is a missing install step, not a reason to pass: the tests fail.
    missing = [name for name, path in TOOLS.items() if path is None]
    if missing:
        pytest.fail("%s not installed (`make test` installs xvfb, xdotool and imagemagick)"
                    % ", ".join(missing))
    display = Display()
    game = Game(display)
    try:
        window = display.xdotool("search", "--sync", "--pid", str(game.process.pid)).split()[0]
        display.xdotool("windowfocus", "--sync", window)
        game.wait_frames(3)
        yield display, window, game
    finally:
        game.stop()
        display.close()


def body_pixels(shot, offset):
    """Pixels of the hull's colour in a small box at `offset` from the window's centre."""
    x0, y0 = CENTRE[0] + offset[0], CENTRE[1] + offset[1]
    count = 0
    for y in range(y0 - 3, y0 + 4):
        for x in range(x0 - 3, x0 + 4):
            r, g, b = tuple(shot.get_at((x, y)))[:3]
            count += all(abs(c - w) <= 12 for c, w in zip((r, g, b), SHIP_BODY))
    return count


def facing(shot):
    """The direction whose box ahead of the ship holds the most of the hull, or None."""
    counts = {name: body_pixels(shot, (dx * NOSE, dy * NOSE))
              for name, (dx, dy) in DIRECTIONS.items()}
    best = max(counts, key=counts.get)
    others = [n for name, n in counts.items() if name != best]
    # A clear lead only: sparks over the hull can put a few hull-coloured pixels elsewhere.
    return best if counts[best] >= 5 and counts[best] >= 2 * max(others) else None


def cyan(shot, centre, radius):
    """Positions of the click burst's colour within `radius` of `centre`."""
    hits = []
    for y in range(max(0, centre[1] - radius), min(480, centre[1] + radius)):
        for x in range(max(0, centre[0] - radius), min(640, centre[0] + radius)):
            r, g, b = tuple(shot.get_at((x, y)))[:3]
            if r < 120 and g > 200 and b > 180:
                hits.append((x, y))
    return hits


def poll(display, window, game, test, frames=None):
    """Screenshots, each of a frame newer than the last, until `test` accepts one, the deadline
    passes or (when given) the game has drawn `frames` more frames; the last value `test`
    returned."""
    deadline = time.monotonic() + DEADLINE
    last = game.frames + (frames if frames is not None else 0)
    while True:
        seen = game.frames
        result = test(display.screenshot(window))
        if result or time.monotonic() > deadline or (frames is not None and seen >= last):
            return result
        game.wait_frames(seen + 1)


def grass(shot):
    return sum(1 for y in range(0, 480, 8) for x in range(0, 640, 8)
               if (lambda r, g, b: g > r + 30 and g > b + 30)(*tuple(shot.get_at((x, y)))[:3]))


def test_the_game_draws_into_the_window(game_window):
    display, window, game = game_window
    first = poll(display, window, game, lambda shot: shot if grass(shot) > 1000 else None)
    assert first is not None                  # most of the 4800 samples: the room's grass
    assert first.get_size() == (640, 480)
    pixels = pygame.image.tostring(first, "RGB")
    assert poll(display, window, game,
                lambda shot: pygame.image.tostring(shot, "RGB") != pixels)  # it moves
    assert game.process.poll() is None


@pytest.mark.parametrize("key", ["Up", "Left", "Down", "Right"])
def test_a_held_arrow_key_turns_the_ship(game_window, key):
    display, window, game = game_window
    display.xdotool("keydown", key)
    try:
        # Two shots in a row, since one with sparks over the hull can misread a ship still turning.
        assert poll(display, window, game, lambda shot: facing(shot) == key
                    and facing(display.screenshot(window)) == key)
        # It keeps that heading while the key is held for these 90 frames (on its own it would
        # turn on, over 45 degrees in them). Sparks drawn over the hull may hide the nose in a
        # shot: most shots must show it, none another heading.
        seen = []
        for _ in range(6):
            game.wait_frames(game.frames + 15)
            seen.append(facing(display.screenshot(window)))
        assert seen.count(key) >= 4 and set(seen) <= {key, None}, seen
    finally:
        display.xdotool("keyup", key)


def test_a_click_bursts_where_it_landed(game_window):
    display, window, game = game_window
    assert len(cyan(display.screenshot(window), CLICK, 120)) < 10
    # The burst is cyan for its first few frames only: where no screenshot of those frames was
    # taken in time, the click is made again, until the deadline.
    deadline = time.monotonic() + DEADLINE
    hits = None
    while not hits and time.monotonic() < deadline:
        display.xdotool("mousemove", "--window", window, str(CLICK[0]), str(CLICK[1]),
                        "click", "1")
        hits = poll(display, window, game, lambda shot: (lambda h: h if len(h) > 30 else None)(
            cyan(shot, CLICK, 120)), frames=60)
    assert hits
    cx = sum(x for x, _ in hits) / len(hits)
    cy = sum(y for _, y in hits) / len(hits)
    assert abs(cx - CLICK[0]) < 60 and abs(cy - CLICK[1]) < 60   # the view drifts a little


def test_escape_quits_with_status_zero_and_a_summary(game_window):
    display, window, game = game_window
    display.xdotool("key", "Escape")
    status, lines, err = game.wait_end()
    assert status == 0, err
    summary = lines[-1].strip()
    assert summary.startswith("pelakite demo: ") and "fps on average" in summary
    assert "live particles" in summary
