"""The demo in a real window: an X server of its own (Xvfb), keys and clicks sent through it
(xdotool), screenshots of the window (ImageMagick's import) read back with pygame."""

import io
import os
import shutil
import subprocess
import sys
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
                              capture_output=True, text=True, timeout=30, check=True).stdout

    def screenshot(self, window):
        png = subprocess.run([TOOLS["import"], "-window", window, "png:-"],
                             env=tool_env(self.name), capture_output=True, timeout=30,
                             check=True).stdout
        return pygame.image.load(io.BytesIO(png), "shot.png")

    def close(self):
        self.server.kill()
        self.server.wait()


@pytest.fixture(scope="module")
def game_window():
    # A missing tool is a missing install step, not a reason to pass: the tests fail.
    missing = [name for name, path in TOOLS.items() if path is None]
    if missing:
        pytest.fail("%s not installed (`make test` installs xvfb, xdotool and imagemagick)"
                    % ", ".join(missing))
    display = Display()
    env = dict(os.environ, DISPLAY=display.name)
    env.pop("SDL_VIDEODRIVER", None)
    # The module under test: the build tree's when one is named, otherwise the installed one.
    demo = subprocess.Popen([sys.executable, os.path.join(ROOT, "demo", "run.py"), "--window",
                             "--build", BUILD or ""],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = display.xdotool("search", "--sync", "--pid", str(demo.pid)).split()[0]
        display.xdotool("windowfocus", "--sync", window)
        time.sleep(0.5)          # a few frames drawn
        yield display, window, demo
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.communicate()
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


def poll(display, window, test, seconds=5.0):
    """Screenshots until `test` accepts one; the last value `test` returned."""
    deadline = time.monotonic() + seconds
    while True:
        result = test(display.screenshot(window))
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.1)


def test_the_game_draws_into_the_window(game_window):
    display, window, demo = game_window
    first = display.screenshot(window)
    assert first.get_size() == (640, 480)
    grass = sum(1 for y in range(0, 480, 8) for x in range(0, 640, 8)
                if (lambda r, g, b: g > r + 30 and g > b + 30)(*tuple(first.get_at((x, y)))[:3]))
    assert grass > 1000                       # most of the 4800 samples: the room's grass
    time.sleep(0.3)
    later = display.screenshot(window)
    assert pygame.image.tostring(later, "RGB") != pygame.image.tostring(first, "RGB")  # it moves
    assert demo.poll() is None


@pytest.mark.parametrize("key", ["Up", "Left", "Down", "Right"])
def test_a_held_arrow_key_turns_the_ship(game_window, key):
    display, window, _ = game_window
    display.xdotool("keydown", key)
    try:
        # Two shots in a row, since one with sparks over the hull can misread a ship still turning.
        assert poll(display, window, lambda shot: facing(shot) == key
                    and facing(display.screenshot(window)) == key, seconds=3.0)
        # It keeps that heading while the key is held (on its own it would turn on). Sparks
        # drawn over the hull may hide the nose in a shot: most shots must show it, none
        # another heading.
        seen = []
        for _ in range(6):
            time.sleep(0.25)
            seen.append(facing(display.screenshot(window)))
        assert seen.count(key) >= 4 and set(seen) <= {key, None}, seen
    finally:
        display.xdotool("keyup", key)


def test_a_click_bursts_where_it_landed(game_window):
    display, window, _ = game_window
    assert len(cyan(display.screenshot(window), CLICK, 120)) < 10
    display.xdotool("mousemove", "--window", window, str(CLICK[0]), str(CLICK[1]), "click", "1")
    hits = poll(display, window, lambda shot: (lambda h: h if len(h) > 30 else None)(
        cyan(shot, CLICK, 120)), seconds=3.0)
    assert hits
    cx = sum(x for x, _ in hits) / len(hits)
    cy = sum(y for _, y in hits) / len(hits)
    assert abs(cx - CLICK[0]) < 60 and abs(cy - CLICK[1]) < 60   # the view drifts a little


def test_escape_quits_with_status_zero_and_a_summary(game_window):
    display, window, demo = game_window
    display.xdotool("key", "Escape")
    out, err = demo.communicate(timeout=20)
    assert demo.returncode == 0, err
    summary = out.strip().splitlines()[-1]
    assert summary.startswith("pelakite demo: ") and "fps on average" in summary
    assert "live particles" in summary
