"""The demo game end to end, headless: a few frames, then the pixels that each feature draws."""

import json
import os
import re

import pytest

from conftest import ROOT, run_python

DEMO = os.path.join(ROOT, "demo")

# Runs in a fresh interpreter (the game fills the engine's global state) and prints, as JSON,
# what each feature left on the screen.
SCRIPT = r"""
import json, sys
sys.path.insert(0, %(demo)r)
import boot, tav6, tavapi
pk, screen = boot.start((640, 480))
import game
room = game.build(pk, seed=3)
game_objects = {o.name: o for o in tav6.game.objects}
api = tavapi.__dict__
for _ in range(6):
    tav6.run_frame(room, screen)

player = api["player"]
view_x, view_y = room.view_xview[0], room.view_yview[0]
def at_screen(x, y):
    return int(x - view_x), int(y - view_y)

# particles and orbs at known places, two frames before the pixels are read
px, py = player.x, player.y
orbs = [i for i in room.drawn_objects if getattr(i, "object_index", None) is game_objects["obj_orb"]]
for orb in orbs[3:]:                # the others out of the way, in the room's far corner
    orb.cx, orb.cy, orb.speed = 20, room.room_height - 20, 0
orbs = orbs[:3]
placed = [(-200, 80, 0x4040ff, 1.0, 1.0), (-100, 80, 0xffffff, 0.45, 1.0),
          (200, 80, 0xffffff, 1.0, -1.6)]
for orb, (dx, dy, tint, alpha, scale) in zip(orbs, placed):
    orb.cx, orb.cy, orb.speed, orb.phase, orb.spin, orb.image_angle = px + dx - 40, py + dy, 0, 0, 0, 0
    orb.image_blend, orb.image_alpha = tint, alpha
    orb.image_xscale, orb.image_yscale = scale, abs(scale)
api["sparks"].create(api["spark_type"], px + 150, py - 60, 40)
api["smoke"].create(api["smoke_type"], px - 170, py - 60, 40)
for _ in range(60):
    api["debris"].create_color(api["chip_type"], px + 20, py + 150, 1.5, 0x2050a0)
for _ in range(2):
    tav6.run_frame(room, screen)
view_x, view_y = room.view_xview[0], room.view_yview[0]

def box(cx, cy, r):
    for y in range(max(0, cy - r), min(480, cy + r)):
        for x in range(max(0, cx - r), min(640, cx + r)):
            yield tuple(screen.get_at((x, y)))[:3]

def count(points, test):
    return sum(1 for p in points if test(*p))

result = {}
# the view follows the player: it stands at the centre of view 0
result["follow"] = [round(player.x - view_x), round(player.y - view_y)]
sx, sy = at_screen(px, py)
result["ship"] = count(box(320, 240, 24), lambda r, g, b: r > 200 and g > 200 and b > 220)
# backgrounds and tiles (rendered by the engine with views on): grass, and the stone road
result["grass"] = count(box(40, 300, 20), lambda r, g, b: g > r + 30 and g > b + 30)
road_y = 1116 - int(view_y)
result["road"] = count((tuple(screen.get_at((x, road_y)))[:3] for x in range(0, 640, 4)
                        if 0 <= road_y < 480),
                       lambda r, g, b: abs(r - g) < 16 and abs(g - b) < 20 and r > 100)
# houses: walls drawn with draw_rectangle in room coordinates
houses = [h for h in api["houses"] if 0 <= h.x - view_x and h.x + h.w - view_x < 640
          and 0 <= h.y - view_y and h.y + h.h - view_y < 390]
result["houses_in_view"] = len(houses)
wall_hits = 0
for h in houses:
    wx, wy = at_screen(h.x + 4, h.y + h.h - 4)
    want = tavapi.rgb(h.wall)
    wall_hits += tuple(screen.get_at((wx, wy)))[:3] == want
result["walls"] = wall_hits
# orbs, drawn automatically by draw_sprite_ext: tinted, faded, and scaled 1.6 mirrored
pixel = lambda x, y: tuple(screen.get_at((x, y)))[:3]
(ax, ay), (bx, by), (cx, cy) = [at_screen(o.x, o.y) for o in orbs]
result["orb_tinted"] = pixel(ax, ay - 7)
result["orb_faded"] = pixel(bx, by - 7)
result["orb_big"] = [pixel(cx, cy - 18), pixel(cx - 10, cy - 10), pixel(cx + 10, cy - 10)]
# the interface: translucent panel, health bar (horizontal gradient), gradient outline
result["panel"] = [tuple(screen.get_at((14, 400)))[:3], tuple(screen.get_at((255, 465)))[:3]]
result["bar_left"] = tuple(screen.get_at((24, 440)))[:3]
result["outline"] = tuple(screen.get_at((100, 428)))[:3]
# the minimap: the room scaled into its port, the sky band at its top, view 0's frame in yellow
mx, my, mw, mh = game.MINIMAP_PORT
result["minimap_sky"] = tuple(screen.get_at((mx + 10, my + 8)))[:3]
result["minimap_grass"] = count(box(mx + mw // 2, my + mh - 15, 6), lambda r, g, b: g > r and g > b)
result["minimap_frame"] = count(box(mx + mw // 2, my + mh // 2, 80),
                                lambda r, g, b: r > 240 and g > 240 and b < 40)
# particles: additive sparks, translucent smoke, tinted debris
spx, spy = at_screen(px + 150, py - 60)
result["sparks"] = count(box(spx, spy, 20), lambda r, g, b: r > 200 and g > 120)
smx, smy = at_screen(px - 170, py - 62)
result["smoke"] = count(box(smx, smy, 20), lambda r, g, b: abs(r - g) < 24 and abs(g - b) < 24 and r > 110)
dx, dy = at_screen(px + 20, py + 150)
result["debris"] = count(box(dx, dy, 30), lambda r, g, b: abs(r - 160) < 8 and abs(g - 80) < 8 and abs(b - 32) < 8)
result["live_particles"] = game.live_particles()

# a frame without views: the room's corner, the tiles drawn by Room_Draw, the sky by draw code
tav6.set_views_enabled(room, False)
tav6.run_frame(room, screen)
result["views_off_pool"] = tuple(screen.get_at((400, 410)))[:3]
result["views_off_sky"] = [tuple(screen.get_at((300, 20)))[:3], tuple(screen.get_at((300, 340)))[:3]]
print(json.dumps(result))
"""


@pytest.fixture(scope="module")
def demo():
    out = run_python(SCRIPT % {"demo": DEMO})
    assert out.returncode == 0, out.stderr
    assert out.stderr.strip() == "" or "pygame" in out.stderr
    return json.loads(out.stdout.strip().splitlines()[-1])


def test_view_follows_the_player_and_draws_it(demo):
    assert demo["follow"] == [320, 240]
    assert demo["ship"] > 5


def test_backgrounds_and_tiles(demo):
    assert demo["grass"] > 300
    assert demo["road"] > 120
    r, g, b = demo["views_off_pool"]
    assert b > 150 and r < 130          # a water tile, blitted by Room_Draw with views off


def test_sky_gradient_stack(demo):
    top, bottom = demo["views_off_sky"]
    assert top[2] > top[0] + 40                 # deep blue at the top
    assert sum(bottom) > sum(top) + 200         # much lighter toward the horizon
    r, g, b = demo["minimap_sky"]
    assert b > r + 40


def test_draw_code_rectangles(demo):
    assert demo["houses_in_view"] >= 1
    assert demo["walls"] >= demo["houses_in_view"] - 1 >= 0


def test_automatic_drawing_tints_fades_scales_and_mirrors(demo):
    r, g, b = demo["orb_tinted"]
    assert r > 230 and g < 80 and b < 80               # white body tinted red
    r, g, b = demo["orb_faded"]
    assert 110 < r < 200 and 130 < g < 210             # white over grass at alpha 0.45
    edge, left, right = demo["orb_big"]
    assert min(edge) > 150                             # 1.6 times the size reaches 18 px up
    assert max(left) < 140 and min(right) > 200        # the dot, mirrored to the left


def test_interface(demo):
    for r, g, b in demo["panel"]:       # translucent: the grass shows through, darkened
        assert 0 < g < 112 and b < 90
    r, g, b = demo["bar_left"]
    assert r > 200 and g < 60           # the bar starts red
    assert min(demo["outline"]) > 200   # the white top of the gradient outline


def test_minimap_port(demo):
    assert demo["minimap_grass"] > 20
    assert demo["minimap_frame"] > 20


def test_particles(demo):
    assert demo["live_particles"] > 400
    assert demo["sparks"] > 10
    assert demo["smoke"] > 10
    assert demo["debris"] > 10


# The controls, headless: pygame events posted to the queue and delivered by the engine through
# the room's event methods, as in the window. Prints, as JSON, what the game did with them.
INPUT_SCRIPT = r"""
import json, sys
sys.path.insert(0, %(demo)r)
import boot, tav6, tavapi, pygame
pk, screen = boot.start((640, 480))
import game
room = game.build(pk, seed=3)
api = tavapi.__dict__
player = api["player"]

def frames(n):
    for _ in range(n):
        if not tav6.handle_events(room):
            return False
        tav6.run_frame(room, screen)
    return True

def post(kind, **fields):
    pygame.event.post(pygame.event.Event(kind, **fields))

frames(5)
result = {"keys": {}}
for name in %(keys)r:
    key = getattr(pygame, name)
    post(pygame.KEYDOWN, key=key, mod=0, unicode="", scancode=0)
    frames(15)
    held = sorted(tavapi.keys_held)
    angle = round(player.image_angle) %% 360
    post(pygame.KEYUP, key=key, mod=0, unicode="", scancode=0)
    frames(1)
    before = (player.x, player.y, player.image_angle)
    frames(30)
    result["keys"][name] = {"held": held == [key], "angle": angle,
                            "released": not tavapi.keys_held,
                            "flies_on": [round(v, 1) for v in before] !=
                                        [round(v, 1) for v in (player.x, player.y, player.image_angle)]}

# a click in view 0 and one on the minimap (view 1, which lies on top of view 0)
def cyan(box):
    x0, y0, x1, y1 = box
    hits = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
            if (lambda r, g, b, a: r < 120 and g > 200 and b > 180)(*screen.get_at((x, y)))]
    return hits

def click(position):
    post(pygame.MOUSEBUTTONDOWN, pos=position, button=1)
    post(pygame.MOUSEBUTTONUP, pos=position, button=1)

count = lambda: len(api["sparks"].particles)
click((160, 330))
before = count()
view = (room.view_xview[0], room.view_yview[0])
frames(1)
room_point = (tavapi.mouse_x - view[0], tavapi.mouse_y - view[1])
frames(2)
hits = cyan((0, 0, 640, 480))
result["click"] = {"room_point": [round(v) for v in room_point],
                   "burst": count() - before,
                   "cyan": len(hits),
                   "centre": [sum(p[i] for p in hits) / max(1, len(hits)) for i in (0, 1)]}
click((466 + 83, 8 + 62))
frames(1)
result["minimap"] = [round(tavapi.mouse_x), round(tavapi.mouse_y)]

views = [room.view_enabled]
for _ in range(2):
    post(pygame.KEYDOWN, key=pygame.K_SPACE, mod=0, unicode=" ", scancode=0)
    post(pygame.KEYUP, key=pygame.K_SPACE, mod=0, unicode=" ", scancode=0)
    frames(1)
    views.append(room.view_enabled)
result["views"] = views

post(pygame.KEYDOWN, key=pygame.K_ESCAPE, mod=0, unicode="", scancode=0)
result["escape_ends"] = frames(3) is False
tavapi.game_ended = False
post(pygame.QUIT)
result["close_ends"] = frames(3) is False
print(json.dumps(result))
"""

# key -> the ship's heading once the key has been held, in degrees counter-clockwise
STEERING = {"K_UP": 90, "K_w": 90, "K_LEFT": 180, "K_a": 180, "K_DOWN": 270, "K_s": 270,
            "K_RIGHT": 0, "K_d": 0}


@pytest.fixture(scope="module")
def controls():
    out = run_python(INPUT_SCRIPT % {"demo": DEMO, "keys": list(STEERING)})
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("key", sorted(STEERING))
def test_keys_steer_the_ship_and_it_flies_on_when_released(controls, key):
    seen = controls["keys"][key]
    assert seen["held"] and seen["released"]
    assert seen["angle"] == STEERING[key]
    assert seen["flies_on"]


def test_click_bursts_at_the_pointer_through_the_view(controls):
    click = controls["click"]
    assert click["room_point"] == [160, 330]     # the room point under the click, in view 0
    assert click["burst"] >= 80
    assert click["cyan"] > 30
    cx, cy = click["centre"]                     # the view has moved a few pixels since
    assert abs(cx - 160) < 25 and abs(cy - 330) < 25
    # the minimap's centre is the room's centre: the click goes through the view on top
    mx, my = controls["minimap"]
    assert abs(mx - 1000) < 15 and abs(my - 750) < 15


def test_space_toggles_the_views_and_escape_or_closing_ends(controls):
    assert controls["views"] == [1, 0, 1]
    assert controls["escape_ends"] and controls["close_ends"]


# Both scenes, headless: the HUD's fps on the first frame, and a click in the stress scene.
SCENE_SCRIPT = r"""
import json, re, sys
sys.path.insert(0, %(demo)r)
import importlib, boot, tav6, tavapi, pygame
scene = importlib.import_module(%(scene)r)
pk, screen = boot.start(scene.SCREEN_SIZE)
room = scene.build(pk)
api = tavapi.__dict__
tav6.run_frame(room, screen)
result = {"first_fps": int(re.search(r"fps (\d+)", api["hud"].label).group(1)),
          "published_fps": tavapi.fps}
count = lambda: len(api["sparks"].particles)
point = %(point)r
for kind in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP):
    pygame.event.post(pygame.event.Event(kind, pos=point, button=1))
before = count()
tav6.handle_events(room)
result["burst"] = count() - before
tav6.run_frame(room, screen)
hits = [(x, y) for y in range(point[1] - 60, point[1] + 60) for x in range(point[0] - 60, point[0] + 60)
        if (lambda r, g, b, a: r < 120 and g > 200 and b > 180)(*screen.get_at((x, y)))]
result["cyan"] = len(hits)
print(json.dumps(result))
"""


# scene -> a clear point to click: grass, away from what else is drawn there
CLICKS = {"game": (160, 330), "stress": (300, 900)}


@pytest.mark.parametrize("scene", sorted(CLICKS))
def test_hud_fps_reads_from_the_first_frame_and_clicks_burst(scene):
    out = run_python(SCENE_SCRIPT % {"demo": DEMO, "scene": scene, "point": CLICKS[scene]})
    assert out.returncode == 0, out.stderr
    seen = json.loads(out.stdout.strip().splitlines()[-1])
    assert seen["published_fps"] == 0        # pelakite's own count: once a second, 0 at first
    assert seen["first_fps"] > 0
    assert seen["burst"] >= 80
    assert seen["cyan"] > 30


@pytest.mark.parametrize("frame, warmup, views, label", [
    (60, 0, True, "frame 60"),
    (150, 0, False, "frame 150  (views off: tiles drawn by Room_Draw)"),
    (80, 100, True, "frame 80  (warm-up, untimed)"),
    (100, 100, True, "frame 100  (warm-up, untimed)"),
    (101, 100, True, "frame 101  (timed frame 1, after 100 warm-up)"),
    (400, 100, True, "frame 400  (timed frame 300, after 100 warm-up)"),
])
def test_contact_sheet_labels_say_where_the_warm_up_ended(frame, warmup, views, label):
    import importlib.util
    spec = importlib.util.spec_from_file_location("demo_run", os.path.join(DEMO, "run.py"))
    run = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(run)
    assert run.sheet_label(frame, warmup, views) == label


REPORT_SCRIPT = r"""
import runpy, sys
sys.argv = ["run.py", "--scene", "stress", "--frames", "2", "--threads", %(threads)r,
            "--build", "", "--sheet", %(sheet)r]
runpy.run_path(%(run)r, run_name="__main__")
"""


@pytest.mark.parametrize("threads, says", [
    ("1", "the calling thread alone"),
    ("3", "particles drawn by 3 threads"),
])
def test_stress_report_prints_the_threads_the_floor_and_the_multiple(tmp_path, threads, says):
    out = run_python(REPORT_SCRIPT % {"threads": threads, "sheet": str(tmp_path / "sheet.png"),
                                      "run": os.path.join(DEMO, "run.py")})
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    fps = next(line for line in lines if "frames per second" in line)
    assert says in fps
    floor = next(line for line in lines if line.lstrip().startswith("floor"))
    ms, passes = (float(x) for x in
                  re.search(r"([\d.]+) ms a frame: ([\d.]+) passes of 1920x1080x4", floor).groups())
    parts = dict((name, float(value)) for name, value in
                 re.findall(r"([A-Za-z][A-Za-z ]*?) (\d+\.\d\d)", floor.split("(", 1)[1]))
    assert parts["background"] == parts["fade"] == 1.0
    assert 0.2 < parts["panels and HUD"] < 0.3
    assert 0.05 < parts["sprites"] < 1 and 0.2 < parts["particles"] < 5
    assert abs(sum(parts.values()) - passes) < 0.02 and ms > 0
    multiple = next(line for line in lines if "x its floor" in line)
    frame_ms = float(re.search(r"\(([\d.]+) ms a frame", fps).group(1))
    assert abs(float(multiple.split()[1]) - frame_ms / ms) < 0.05 * frame_ms / ms + 0.1
