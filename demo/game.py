"""The demo game: one room larger than the screen, drawn by pelakite every frame.

- backgrounds: a grass texture tiled over the room, and tiles cut from a tile set (a stone
  road, a pond, brick walls); the top of the room is a sky drawn by draw code with a stack of
  translucent gradients;
- a player ship that flies by itself over the town until the arrow keys or WASD steer it, drawn
  automatically (rotated to its heading); view 0 follows it, view 1 is a minimap of the whole
  room in a scaled port;
- houses drawn by draw code with `draw_rectangle` (walls, roofs, translucent windows and
  shadows); orbs drawn automatically, scaled, mirrored, rotated, tinted and faded;
- an interface in view 0: a translucent panel, a health bar made with
  `fast_draw_rectangle_color` and a gradient outline, and the view-0 frame on the minimap;
- particles: additive sparks behind the ship and in bursts, translucent smoke from the
  chimneys, tinted tumbling debris; a few thousand live at once; a click sets off a burst;
- the controls, as event code of the director: a mouse click bursts at the pointer, Space turns
  the views off and on, Escape ends the game.

Every image is drawn here at start-up with pygame.
"""

from __future__ import annotations

import collections
import ctypes
import math
import random
import time
import typing

import pygame

import tav6
import tavapi

if typing.TYPE_CHECKING:
    from types import ModuleType
    from typing import Any

    from pelakite import ParticleTypeHandle, TavRoom
    from pygame.surface import Surface

SCREEN_SIZE = (640, 480)
ROOM_SIZE = (2000, 1500)
DESCRIPTION = "640 x 480, a room of 2000 x 1500, two views"
CAPTION = "pelakite demo: arrows or WASD steer, click bursts, Space views, Escape quits"
SKY_HEIGHT = 360
MINIMAP_PORT = (466, 8, 166, 125)
VIEWS_OFF = range(141, 161)   # headless frames drawn without views: tiles drawn by Room_Draw
SHIP_START = (1000, 1076)
SHIP_SPEED = 4.0
HOME, HOME_RADIUS = (1000, 860), 300         # where the ship circles when no key is held
SHIP_AREA = (340, 260, 1660, 1240)            # inside it view 0 never meets the room's edge


# --- images --------------------------------------------------------------------------------

def grass_image() -> Surface:
    surface = pygame.Surface((64, 64))
    surface.fill((46, 112, 52))
    rng = random.Random(7)
    for _ in range(90):
        x, y = rng.randrange(64), rng.randrange(64)
        shade = rng.choice([(36, 96, 44), (64, 138, 62), (82, 150, 70)])
        pygame.draw.line(surface, shade, (x, y), (x + rng.randint(-1, 1), y - 3))
    return surface


def tileset_image() -> Surface:
    """Four 32 x 32 tiles side by side: stone, water, brick, flowers."""
    surface = pygame.Surface((128, 32))
    surface.fill((128, 124, 116), (0, 0, 32, 32))
    for x, y in ((2, 2), (17, 3), (4, 17), (18, 18)):
        pygame.draw.rect(surface, (156, 152, 142), (x, y, 12, 12), border_radius=3)
    surface.fill((40, 90, 200), (32, 0, 32, 32))
    for y in (6, 16, 26):
        pygame.draw.arc(surface, (120, 170, 240), (36, y - 4, 24, 8), 0, math.pi, 2)
    surface.fill((150, 60, 40), (64, 0, 32, 32))
    for row in range(4):
        for col in range(3):
            x = 64 + col * 12 - (6 if row % 2 else 0)
            pygame.draw.rect(surface, (90, 36, 26), (x, row * 8, 12, 8), 1)
    surface.fill((46, 112, 52), (96, 0, 32, 32))
    for x, y, c in ((102, 8, (240, 80, 120)), (118, 12, (250, 230, 60)), (108, 24, (250, 250, 250))):
        pygame.draw.circle(surface, c, (x, y), 3)
    return surface


def ship_frames() -> list[Surface]:
    """The player's ship pointing right, two frames (the flame flickers)."""
    frames: list[Surface] = []
    for flame in (6, 11):
        surface = pygame.Surface((40, 32))
        surface.fill((0, 0, 0))
        pygame.draw.polygon(surface, (255, 150, 40), [(8, 12), (8, 20), (8 - flame, 16)])
        pygame.draw.polygon(surface, (230, 236, 250), [(38, 16), (8, 2), (14, 16), (8, 30)])
        pygame.draw.polygon(surface, (60, 120, 230), [(30, 16), (14, 9), (17, 16), (14, 23)])
        frames.append(surface)
    return frames


def orb_image() -> Surface:
    surface = pygame.Surface((28, 28))
    surface.fill((0, 0, 0))
    pygame.draw.circle(surface, (250, 250, 250), (14, 14), 13)
    pygame.draw.circle(surface, (170, 170, 170), (14, 14), 13, 3)
    pygame.draw.rect(surface, (90, 90, 90), (6, 12, 16, 4))   # a bar that shows the rotation
    pygame.draw.circle(surface, (120, 120, 120), (20, 8), 3)  # and a dot that shows mirroring
    return surface


def glow_shape(size: int, colour: tuple[int, int, int]) -> Surface:
    """A round glow on black, for additive particles (black adds nothing)."""
    surface = pygame.Surface((size, size))
    surface.fill((0, 0, 0))
    r = size / 2
    for k in range(int(r), 0, -1):
        f = 1 - k / r
        pygame.draw.circle(surface, [int(c * f) for c in colour], (size // 2, size // 2), k)
    return surface


def puff_shape(size: int) -> Surface:
    """A soft grey puff with per-pixel alpha, for translucent smoke."""
    surface = pygame.Surface((size, size), pygame.SRCALPHA)
    r = size / 2
    for k in range(int(r), 0, -1):
        alpha = int(200 * (1 - k / r) ** 0.6)
        pygame.draw.circle(surface, (210, 210, 215, alpha), (size // 2, size // 2), k)
    return surface


def chip_shape() -> Surface:
    """An opaque white chip with transparent corners, tinted per particle."""
    surface = pygame.Surface((8, 8), pygame.SRCALPHA)
    pygame.draw.polygon(surface, (255, 255, 255, 255), [(0, 1), (7, 0), (6, 7), (1, 5)])
    return surface


# --- scripts ---------------------------------------------------------------------------------

SKY_DRAW = """
draw_gradients(0, 0, room.room_width, SKY_HEIGHT,
               (0x5a1e0a, 0xf0c890, 1.0),       # deep blue to pale: the sky itself
               (0xffffff, 0.08),                # a thin haze
               (0x5a1e0a, 0x60b0ff, 0.3))       # a warm glow toward the horizon
"""

HOUSE_DRAW = """
x, y, w, h = self.x, self.y, self.w, self.h
if in_view(0):
    draw_set_color(0); draw_set_alpha(0.35)         # translucent shadow
    if fully_in_view(x + 10, y + 10, x + w + 10, y + h + 10):
        draw_rectangle(x + 10, y + 10, x + w + 10, y + h + 10)
draw_set_alpha(1.0)
draw_set_color(self.wall); draw_rectangle(x, y, x + w, y + h)
draw_set_color(0x202060); draw_rectangle(x - 6, y - 22, x + w + 6, y)
draw_set_color(0x303030); draw_rectangle(x + w - 24, y - 40, x + w - 12, y - 22)
draw_set_color(0x101010); draw_rectangle(x, y, x + w, y + h, 1)
if in_view(0):
    draw_set_color(0x60e0ff); draw_set_alpha(0.6)   # lit windows, translucent
    for k in range(self.windows):
        wx = x + 12 + k * 30
        if fully_in_view(wx, y + 14, wx + 18, y + 34):
            draw_rectangle(wx, y + 14, wx + 18, y + 34)
    draw_set_alpha(1.0)
"""

HUD_DRAW = """
if in_view(0):
    draw_panel(10, 396, 262, 470, 0x402010, 0.55)
    health = self.health
    width = int(228 * health)
    if width > 1:
        pk.fast_draw_rectangle_color(22, 430, 22 + width, 448, 0x0000ff, 0x00ff00, 0xff0000, 0x00ffff, 1.0, 0)
    pk.fast_draw_rectangle_color(20, 428, 252, 450, 0xffffff, 0xffffff, 0x808080, 0x808080, 1.0, 1)
    hud_text(self.label, (22, 404))
elif in_view(1):
    v0x, v0y = room.view_xview[0], room.view_yview[0]
    draw_set_color((255, 255, 0)); draw_set_alpha(1.0)
    draw_rectangle(v0x, v0y, v0x + room.view_wview[0], v0y + room.view_hview[0], 1)
    draw_set_color((255, 60, 60))
    draw_rectangle(player.x - 30, player.y - 30, player.x + 30, player.y + 30)
"""

# The ship flies at a steady speed. A held direction key turns it quickly toward that direction;
# with none held it circles on its own, and turns home when it strays. It stays where view 0 can
# keep it in the middle of the screen.
PLAYER_STEP = """
self.t += 1
kx = keyboard_check(K_RIGHT, K_d) - keyboard_check(K_LEFT, K_a)
ky = keyboard_check(K_DOWN, K_s) - keyboard_check(K_UP, K_w)
if kx or ky:
    self.heading = turn_toward(self.heading, math.atan2(ky, kx), 0.35)
elif math.hypot(self.x - HOME[0], self.y - HOME[1]) > HOME_RADIUS:
    self.heading = turn_toward(self.heading, math.atan2(HOME[1] - self.y, HOME[0] - self.x), 0.05)
else:
    self.heading += 0.012
dx, dy = SHIP_SPEED * math.cos(self.heading), SHIP_SPEED * math.sin(self.heading)
self.x = min(max(self.x + dx, SHIP_AREA[0]), SHIP_AREA[2])
self.y = min(max(self.y + dy, SHIP_AREA[1]), SHIP_AREA[3])
self.image_angle = -math.degrees(self.heading)
self.image_index = (self.t // 4) % 2
sparks.create(spark_type, self.x - dx * 4, self.y - dy * 4, 14)
"""

ORB_STEP = """
self.phase += self.speed
self.x = self.cx + 40 * math.cos(self.phase)
self.y = self.cy + 40 * math.sin(self.phase)
self.image_angle = (self.image_angle + self.spin) % 360
"""

DIRECTOR_STEP = """
self.t += 1
hud.health = 0.55 + 0.4 * math.sin(self.t * 0.05)
hud.label = "frame %d   fps %d   particles %d" % (self.t, hud_fps(), live_particles())
for house in houses:
    smoke.create(smoke_type, house.x + house.w - 18, house.y - 44, 2)
if self.t % 15 == 1:
    x, y = rng.randrange(200, room.room_width - 200), rng.randrange(SKY_HEIGHT + 100, room.room_height - 100)
    near = rng.random() < 0.6
    if near:    # most bursts where the player sees them
        x = int(player.x + rng.randrange(-260, 260)); y = int(player.y + rng.randrange(-180, 180))
    for _ in range(90):
        debris.create_color(chip_type, x, y, 1.5, rng.choice(DEBRIS_COLOURS))
    sparks.create(burst_type, x, y, 60)
"""

# The controls shared by the scenes: Escape ends the game, Space turns the views off and on.
CONTROLS_KEYPRESS = """
if event.key == K_ESCAPE:
    game_end()
elif event.key == K_SPACE:
    tav6.set_views_enabled(room, not room.view_enabled)
"""

CLICK_BURST = """
if event.type == MOUSEBUTTONDOWN and event.button == 1:
    sparks.create(click_type, mouse_x, mouse_y, CLICK_PARTICLES)
"""
CLICK_PARTICLES = 80

DEBRIS_COLOURS = [0x2050a0, 0x3070c0, 0x808080, 0x103060]  # four: the type's cache holds them all


def hud_text(text: str, position: tuple[int, int]) -> None:
    font: pygame.font.Font | None = tavapi.__dict__["hud_font"]  # put there by script_names()
    if font is not None:
        tavapi.screen.blit(font.render(text, True, (255, 255, 255)), position)


class FrameRate:
    """The HUD's frames per second, over the last FRAMES frames and counted from the scene's
    start, so that it reads from the first frame: tavapi.fps, published once a wall-clock
    second, reads 0 for all of the first second."""

    FRAMES = 60

    def __init__(self) -> None:
        self.times = collections.deque([time.perf_counter()], maxlen=self.FRAMES + 1)

    def __call__(self) -> int:
        """Called once a frame: the rate up to now."""
        self.times.append(time.perf_counter())
        span = self.times[-1] - self.times[0]
        return round((len(self.times) - 1) / span) if span > 0 else 0


def live_particles() -> int:
    room = tavapi.room
    assert room is not None, "live_particles() needs a current room"
    return sum(len(item.particles) for item in room.drawn_objects
               if isinstance(item, tavapi.py_ParticleSystem))


def sprite_counts(room: TavRoom) -> tuple[int, int]:
    """Automatic sprite draws in a frame, and how many of them are turned or scaled."""
    automatic = [i for i in room.drawn_objects if getattr(i, "sprite_index", None) is not None]
    changing = sum(1 for i in automatic
                   if i.image_angle % 360 or i.image_xscale != 1 or i.image_yscale != 1)
    views = sum(1 for v in room.view_visible if v) if room.view_enabled else 1
    return len(automatic) * views, changing * views


def turn_toward(heading: float, target: float, rate: float) -> float:
    """`heading` turned by at most `rate` radians toward `target`, the short way round."""
    delta = (target - heading + math.pi) % (2 * math.pi) - math.pi
    return heading + max(-rate, min(rate, delta))


def script_names() -> dict[str, Any]:
    """What every scene's scripts use: pygame's key and event names, the input and the helpers."""
    names = {name: getattr(pygame, name) for name in dir(pygame)
             if name.startswith("K_") or name in ("MOUSEBUTTONDOWN", "MOUSEBUTTONUP")}
    names.update(math=math, tav6=tav6, hud_text=hud_text, live_particles=live_particles,
                 turn_toward=turn_toward, hud_fps=FrameRate())
    try:
        pygame.font.init()
        names["hud_font"] = pygame.font.Font(None, 20)
    except (pygame.error, OSError):
        names["hud_font"] = None
    return names


# --- the game ------------------------------------------------------------------------------

def glow_type(pk: ModuleType, size: int, colours: tuple[int, int, int],
              alphas: tuple[float, float, float], speed: tuple[float, float], life: int,
              blend: float = 1.0) -> ParticleTypeHandle:
    """An additive glow flying off in every direction: `colours` and `alphas` over its life,
    `speed` a (least, most) pair, `life` in frames."""
    glow: ParticleTypeHandle = pk.part_type_create()
    pk.part_type_shape(glow, glow_shape(size, (255, 255, 255)))
    pk.part_type_blend(glow, blend)
    pk.part_type_color3(glow, *colours)
    pk.part_type_alpha3(glow, *alphas)
    pk.part_type_speed(glow, *speed, 0, 0)
    pk.part_type_direction(glow, 0, 360, 0, 0)
    pk.part_type_life(glow, life, life)
    return glow


def particle_types(pk: ModuleType) -> tuple[ParticleTypeHandle, ParticleTypeHandle,
                                            ParticleTypeHandle, ParticleTypeHandle]:
    spark = glow_type(pk, 10, (0x80ffff, 0x00a0ff, 0x0020c0),  # white-yellow, orange, red
                      (1.0, 0.8, 0.2), (0.5, 2.5), 26)
    burst = glow_type(pk, 14, (0xffffff, 0x40c0ff, 0x2020ff), (1.0, 0.9, 0.1), (2.0, 7.0), 34)

    smoke = pk.part_type_create()
    pk.part_type_shape(smoke, puff_shape(20))
    pk.part_type_size(smoke, 0.6, 0.6, 0.02, 0)
    pk.part_type_color3(smoke, 0xe0e0e0, 0xa0a0a0, 0x707070)
    pk.part_type_alpha3(smoke, 0.85, 0.5, 0.0)
    pk.part_type_speed(smoke, 0.6, 1.1, 0, 0)
    pk.part_type_direction(smoke, 165, 195, 0, 0)  # 180 is straight up
    pk.part_type_life(smoke, 90, 90)

    chip = pk.part_type_create()
    pk.part_type_shape(chip, chip_shape())
    pk.part_type_speed(chip, 1.0, 5.0, 0, 0)
    pk.part_type_direction(chip, 0, 360, 0, 0)
    pk.part_type_orientation(chip, 0, 360, 12, 0, 0)
    pk.part_type_life(chip, 45, 45)
    return spark, burst, smoke, chip


def click_type(pk: ModuleType) -> ParticleTypeHandle:
    """A cyan burst, a colour nothing else in the scene has, so a click shows where it landed."""
    return glow_type(pk, 14, (0xffff80, 0xffe000, 0xc08000), (1.0, 0.9, 0.3), (0.3, 2.0), 40)


def build(pk: ModuleType, seed: int = 1) -> TavRoom:
    """Builds the game's resources, objects and its one room; returns the room."""
    rng = random.Random(seed)
    # Particles draw from the C library's generator: seed it too, so a seeded game replays.
    ctypes.CDLL(None).srand48(seed)
    api = tavapi.__dict__
    api.update(script_names())
    api.update(rng=rng, SKY_HEIGHT=SKY_HEIGHT, DEBRIS_COLOURS=DEBRIS_COLOURS, HOME=HOME,
               HOME_RADIUS=HOME_RADIUS, SHIP_SPEED=SHIP_SPEED, SHIP_AREA=SHIP_AREA,
               CLICK_PARTICLES=CLICK_PARTICLES)

    grass = tav6.new_background(grass_image(), "bg_grass")
    tileset = tav6.new_background(tileset_image(), "bg_tiles")
    ship = tav6.new_sprite(ship_frames(), "spr_ship", origin=(20, 16))
    orb = tav6.new_sprite(orb_image(), "spr_orb")

    obj_sky = tav6.ObjectRecord("obj_sky", {tav6.EV_DRAW: [SKY_DRAW]}, depth=1000)
    obj_house = tav6.ObjectRecord("obj_house", {tav6.EV_DRAW: [HOUSE_DRAW]}, depth=10)
    obj_player = tav6.ObjectRecord("obj_player", {tav6.EV_STEP: [PLAYER_STEP]}, sprite=ship,
                                   depth=-10)
    obj_orb = tav6.ObjectRecord("obj_orb", {tav6.EV_STEP: [ORB_STEP]}, sprite=orb, depth=0)
    obj_director = tav6.ObjectRecord("obj_director", {tav6.EV_STEP: [DIRECTOR_STEP],
                                                      tav6.EV_KEYPRESS: [CONTROLS_KEYPRESS],
                                                      tav6.EV_MOUSE: [CLICK_BURST]})
    obj_hud = tav6.ObjectRecord("obj_hud", {tav6.EV_DRAW: [HUD_DRAW]}, depth=-2000)
    for obj in (obj_sky, obj_house, obj_player, obj_orb, obj_director, obj_hud):
        tav6.game.objects.append(obj)

    room = tav6.new_room("rm_demo", *ROOM_SIZE, bgcolor=0x306030)
    tavapi.room = room
    tav6.add_background(room, 0, grass)
    # the tiles: a stone road across the room, a pond and two brick walls
    for x in range(0, ROOM_SIZE[0], 32):
        tav6.add_tile(room, tileset, (0, 0, 32, 32), x, 1100)
    for y in range(SKY_HEIGHT, ROOM_SIZE[1], 32):
        tav6.add_tile(room, tileset, (0, 0, 32, 32), 980, y)
    for x in range(1300, 1620, 32):
        for y in range(560, 800, 32):
            tav6.add_tile(room, tileset, (32, 0, 32, 32), x, y)
    for x in range(300, 700, 32):
        tav6.add_tile(room, tileset, (64, 0, 32, 32), x, 1240)
    for y in range(420, 700, 32):
        tav6.add_tile(room, tileset, (64, 0, 32, 32), 200, y)
    for x in range(384, 576, 32):          # a pool in the corner that a frame without views shows
        for y in range(384, 448, 32):
            tav6.add_tile(room, tileset, (32, 0, 32, 32), x, y)
    for _ in range(60):
        tav6.add_tile(room, tileset, (96, 0, 32, 32), rng.randrange(0, ROOM_SIZE[0], 32),
                      rng.randrange(SKY_HEIGHT, ROOM_SIZE[1], 32))

    sky = tav6.create_instance(room, obj_sky, 0, 0, tav6.Controller)
    houses = []
    for k in range(12):
        x = 120 + (k % 6) * 310 + rng.randrange(-30, 30)
        y = 520 + (k // 6) * 420 + rng.randrange(-40, 40)
        house = tav6.create_instance(room, obj_house, x, y, tav6.Controller)
        house.w, house.h = rng.choice([(96, 64), (126, 70), (156, 80)])
        house.windows = (house.w - 10) // 30
        house.wall = rng.choice([0x3060c0, 0x4080e0, 0x60a0d0, 0x5070a0])
        houses.append(house)
    player = tav6.create_instance(room, obj_player, *SHIP_START)
    player.t, player.heading = 0, 0.7
    tints = [0xffffff, 0x4040ff, 0x40ff40, 0xff6040, 0x40e0ff, 0xff40ff]
    for k in range(64):
        cx, cy = rng.randrange(80, ROOM_SIZE[0] - 80), rng.randrange(SKY_HEIGHT + 40, ROOM_SIZE[1] - 60)
        orb_instance = tav6.create_instance(room, obj_orb, cx, cy)
        orb_instance.cx, orb_instance.cy = cx, cy
        orb_instance.phase, orb_instance.speed = rng.random() * 6.3, rng.choice([-0.03, 0.02, 0.04])
        orb_instance.spin = rng.choice([0, 6, -9])
        orb_instance.image_blend = tints[k % len(tints)]
        orb_instance.image_alpha = [1.0, 0.45, 0.75][k % 3]
        scale = [1.0, 0.6, 1.6, 1.2][k % 4]
        orb_instance.image_xscale = -scale if k % 5 == 0 else scale
        orb_instance.image_yscale = scale
    director = tav6.create_instance(room, obj_director, 0, 0, tav6.Controller)
    director.t = 0
    hud = tav6.create_instance(room, obj_hud, 0, 0, tav6.Controller)
    hud.health, hud.label = 1.0, ""

    spark_type, burst_type, smoke_type, chip_type = particle_types(pk)
    sparks = tav6.add_particle_system(room, tavapi.py_ParticleSystem(), depth=-20)
    smoke = tav6.add_particle_system(room, tavapi.py_ParticleSystem(), depth=-30)
    debris = tav6.add_particle_system(room, tavapi.py_ParticleSystem(), depth=-5)
    api.update(player=player, houses=houses, hud=hud, sky=sky, sparks=sparks, smoke=smoke,
               debris=debris, spark_type=spark_type, burst_type=burst_type,
               smoke_type=smoke_type, chip_type=chip_type, click_type=click_type(pk))

    tav6.set_view(room, 0, view=(0, 0) + SCREEN_SIZE, follow=obj_player,
                  border=(SCREEN_SIZE[0] // 2, SCREEN_SIZE[1] // 2))
    tav6.set_view(room, 1, view=(0, 0) + ROOM_SIZE, port=MINIMAP_PORT)
    room.Create()
    return room
