"""The examples of examples/: each runs headless in a fresh interpreter with the module under
test and the project's engine, and writes a picture that shows what its page says."""

import io
import os
import subprocess
import sys

import pygame
import pytest

from conftest import ROOT, SEARCH_PATH

EXAMPLES = os.path.join(ROOT, "examples")


def run_example(name, tmp_path):
    """Runs examples/<name>.py and returns its picture, loaded from bytes (pygame's loading by
    file name is what some pygame versions get wrong under the sanitizers)."""
    picture = tmp_path / (name + ".png")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(SEARCH_PATH), SDL_VIDEODRIVER="dummy")
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, name + ".py"), str(picture)],
                          env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(picture))
    return pygame.image.load(io.BytesIO(picture.read_bytes()))


def rgb(image, x, y):
    return tuple(image.get_at((x, y)))[:3]


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def pixels(image, left, top, right, bottom):
    return [rgb(image, x, y) for y in range(top, bottom) for x in range(left, right)]


def test_every_example_is_tested_and_shown():
    names = sorted(name[:-3] for name in os.listdir(EXAMPLES) if name.endswith(".py"))
    assert names == sorted(CHECKS)
    with open(os.path.join(ROOT, "docs", "examples.rst"), encoding="utf-8") as file:
        page = file.read()
    for name in names:
        assert "/examples/%s.py" % name in page and "/examples/images/%s.png" % name in page


def check_first_frame(image):
    assert image.get_size() == (320, 240)
    assert near(rgb(image, 5, 5), (20, 30, 60))             # the room's colour, a pixel value
    assert near(rgb(image, 160, 120), (255, 192, 64))       # 0x40C0FF drawn by the draw code
    assert near(rgb(image, 120, 100), (255, 255, 255))      # its outline


def check_fountain(image):
    background = (36, 40, 52)
    assert image.get_size() == (480, 320)
    for x in (160, 320):                                    # between the fountains: untouched
        assert near(rgb(image, x, 20), background)
    for nozzle in (80, 240, 400):
        region = pixels(image, nozzle - 30, 200, nozzle + 30, 290)
        assert sum(not near(c, background, 8) for c in region) > len(region) // 4
    for nozzle in (240, 400):                               # additive: nothing gets darker
        region = pixels(image, nozzle - 40, 120, nozzle + 40, 296)
        assert all(c[k] >= background[k] for c in region for k in range(3))
        assert max(max(c) for c in region) == 255           # near the nozzle it saturates


def check_panels(image):
    assert image.get_size() == (480, 320)
    assert near(rgb(image, 5, 0), (16, 32, 96))             # sky top: 0x602010
    top, bottom = rgb(image, 5, 1), rgb(image, 5, 99)
    assert top[2] > top[0] and bottom[0] > bottom[2]        # blue above, orange below
    assert near(rgb(image, 400, 230), (20, 30, 120))        # the fill at alpha 255
    half = {rgb(image, x, 230) for x in (145, 165)}         # alpha 128: the checker shows
    assert len(half) == 2
    red, green = rgb(image, 21, 280), rgb(image, 223, 280)  # four-corner horizontal gradient
    assert red[0] > 200 > red[1] and green[1] > 200 > green[0]


def yellow_centre(image, left, top, right, bottom):
    points = [(x, y) for y in range(top, bottom) for x in range(left, right)
              if near(rgb(image, x, y), (255, 200, 40), 40)]
    assert points
    return (sum(x for x, _ in points) / len(points), sum(y for _, y in points) / len(points))


def check_sprites(image):
    assert image.get_size() == (480, 320)
    x, y = yellow_centre(image, 10, 15, 70, 75)             # angle 0: the head on the right
    assert x > 45 and abs(y - 45) < 3
    x, y = yellow_centre(image, 124, 15, 184, 75)           # 90: counter-clockwise, up
    assert y < 40 and abs(x - 154) < 3
    x, y = yellow_centre(image, 254, 100, 294, 160)         # xscale -1: mirrored, head left
    assert x < 274


def check_room(image):
    assert image.get_size() == (480, 320)
    port = pixels(image, 312, 8, 472, 128)                  # view 1: the whole room, scaled
    assert sum(near(c, (255, 255, 0)) for c in port) > 50   # the frame of view 0 drawn in it
    assert any(near(c, (40, 90, 200), 10) for c in port)    # the pond's tiles
    assert near(rgb(image, 244, 161), (240, 240, 250), 10)  # the followed player, centred
    assert any(near(c, (150, 144, 132)) for c in pixels(image, 0, 130, 312, 170))  # the path
    assert near(rgb(image, 260, 50), (240, 216, 192))       # a house's wall, 0xC0D8F0


CHECKS = {"first_frame": check_first_frame, "fountain": check_fountain,
          "panels": check_panels, "sprites": check_sprites, "room": check_room}


@pytest.mark.parametrize("name", sorted(CHECKS))
def test_example(name, tmp_path):
    CHECKS[name](run_example(name, tmp_path))
