"""The stress scene: what a 1920 x 1080 frame with everything at once costs.

- over 20,000 live particles from fountains across the screen: additive sparks (blend 1),
  additive embers (blend 128), translucent smoke and tinted tumbling debris (blend 0);
- 320 sprites, a quarter of them turning and pulsing in size every frame (new scale-cache
  frames), the rest tinted, faded or plain;
- translucent gradient panels (three layers in one pass) and a full-screen fade whose tint and
  strength drift, both drawn by draw code;
- the HUD with frame, fps, particles and sprites; the controls: a mouse click bursts at the
  pointer, Space turns the view off and on, Escape ends it (there is no ship to steer).

Particles go through the engine's particle systems, as a game's do.
"""

from __future__ import annotations

import ctypes
import math
import random
import typing

import budget
import game
import tav6
import tavapi

if typing.TYPE_CHECKING:
    from types import ModuleType

    from pelakite import ParticleTypeHandle, TavRoom

SCREEN_SIZE = (1920, 1080)
DESCRIPTION = "1920 x 1080 stress scene, one view"
CAPTION = "pelakite stress scene: click bursts, Space views, Escape quits"
WARMUP = 100            # frames before the particle count settles; run but not timed
SPRITES, CHANGING = 320, 80
FOUNTAINS = [(240 + 360 * k, 540 + (180 if k % 2 else -180)) for k in range(5)]
FADE_TINTS = [0x602010, 0x104060, 0x206020]
live_particles = game.live_particles
sprite_counts = game.sprite_counts

FOUNTAIN_STEP = """
self.t += 1
for x, y in FOUNTAINS:
    sparks.create(spark_type, x, y, 42)
    embers.create(ember_type, x + rng.randrange(-60, 60), y + 120, 16)
    smoke.create(smoke_type, x + rng.randrange(-40, 40), y - 60, 12)
    for _ in range(2):
        debris.create_color(chip_type, x, y, 1.5, DEBRIS_COLOURS[self.t % 4])
hud.label = "frame %d   fps %d   particles %d   sprites %d" % (
    self.t, hud_fps(), live_particles(), SPRITES)
"""

SPINNER_STEP = """
self.image_angle = (self.image_angle + self.spin) % 360
self.image_xscale = self.image_yscale = self.base * (1.0 + 0.25 * math.sin(self.t_phase))
self.t_phase += 0.2
"""

PANEL_DRAW = """
draw_gradients(self.x, self.y, self.x + self.w, self.y + self.h,
               (self.top, self.bottom, 0.55), (0xffffff, 0.06), (0x000000, self.bottom, 0.25))
"""

FADE_DRAW = """
fader.phase += 0.03
strength = 0.12 + 0.10 * math.sin(fader.phase)
tint = FADE_TINTS[int(fader.phase / (2 * math.pi)) % len(FADE_TINTS)]
draw_panel(0, 0, room.room_width, room.room_height, tint, strength)
"""

HUD_DRAW = """
draw_panel(16, 1000, 620, 1064, 0x402010, 0.6)
hud_text(self.label, (30, 1024))
"""


def particle_types(pk: ModuleType) -> tuple[ParticleTypeHandle, ParticleTypeHandle,
                                            ParticleTypeHandle, ParticleTypeHandle]:
    spark, _burst, smoke, chip = game.particle_types(pk)
    pk.part_type_speed(spark, 1.0, 6.0, 0, 0)
    pk.part_type_life(spark, 60, 60)
    pk.part_type_life(chip, 70, 70)
    ember = game.glow_type(pk, 8, (0x40ffff, 0x2080ff, 0x1010a0), (0.9, 0.7, 0.1), (0.3, 1.5), 80,
                           blend=128.0)
    pk.part_type_direction(ember, 150, 210, 0, 0)
    return spark, ember, smoke, chip


def build(pk: ModuleType, seed: int = 1) -> TavRoom:
    rng = random.Random(seed)
    ctypes.CDLL(None).srand48(seed)
    api = tavapi.__dict__
    api.update(game.script_names())
    api.update(rng=rng, FOUNTAINS=FOUNTAINS, DEBRIS_COLOURS=game.DEBRIS_COLOURS,
               FADE_TINTS=FADE_TINTS, SPRITES=SPRITES,
               CLICK_PARTICLES=game.CLICK_PARTICLES)

    width, height = SCREEN_SIZE
    grass = tav6.new_background(game.grass_image(), "bg_stress_grass")
    orb = tav6.new_sprite(game.orb_image(), "spr_stress_orb")
    ship = tav6.new_sprite(game.ship_frames(), "spr_stress_ship", origin=(20, 16))

    obj_fountains = tav6.ObjectRecord("obj_fountains", {tav6.EV_STEP: [FOUNTAIN_STEP],
                                                        tav6.EV_KEYPRESS: [game.CONTROLS_KEYPRESS],
                                                        tav6.EV_MOUSE: [game.CLICK_BURST]})
    obj_spinner = tav6.ObjectRecord("obj_spinner", {tav6.EV_STEP: [SPINNER_STEP]}, sprite=ship,
                                    depth=-5)
    obj_still = tav6.ObjectRecord("obj_still", sprite=orb, depth=0)
    obj_panel = tav6.ObjectRecord("obj_panel", {tav6.EV_DRAW: [PANEL_DRAW]}, depth=-50)
    obj_fade = tav6.ObjectRecord("obj_fade", {tav6.EV_DRAW: [FADE_DRAW]}, depth=-100)
    obj_hud = tav6.ObjectRecord("obj_stress_hud", {tav6.EV_DRAW: [HUD_DRAW]}, depth=-2000)
    for obj in (obj_fountains, obj_spinner, obj_still, obj_panel, obj_fade, obj_hud):
        tav6.game.objects.append(obj)

    room = tav6.new_room("rm_stress", width, height, bgcolor=0x204020)
    tavapi.room = room
    tav6.add_background(room, 0, grass)

    tints = [0xffffff, 0x4040ff, 0x40ff40, 0xff6040, 0x40e0ff]
    for k in range(SPRITES - CHANGING):
        still = tav6.create_instance(room, obj_still, rng.randrange(20, width - 20),
                                     rng.randrange(20, height - 20))
        still.image_blend = tints[k % len(tints)]
        still.image_alpha = [1.0, 1.0, 0.6][k % 3]
    for k in range(CHANGING):
        spinner = tav6.create_instance(room, obj_spinner, rng.randrange(40, width - 40),
                                       rng.randrange(40, height - 40))
        spinner.spin = rng.choice([-6, -3, 3, 6])
        spinner.base = rng.choice([0.8, 1.2, 1.6])
        spinner.t_phase = rng.random() * 2 * math.pi
    for k in range(4):
        panel = tav6.create_instance(room, obj_panel, 120 + k * 440, 80 + (k % 2) * 560,
                                     tav6.Controller)
        panel.w, panel.h = 380, 300
        panel.top, panel.bottom = [(0x5a1e0a, 0xf0c890), (0x202080, 0x60b0ff),
                                   (0x104010, 0x80ff80), (0x400040, 0xff80ff)][k]
    fader = tav6.create_instance(room, obj_fade, 0, 0, tav6.Controller)
    fader.phase = 0.0
    hud = tav6.create_instance(room, obj_hud, 0, 0, tav6.Controller)
    hud.label = ""
    fountains = tav6.create_instance(room, obj_fountains, 0, 0, tav6.Controller)
    fountains.t = 0

    spark_type, ember_type, smoke_type, chip_type = particle_types(pk)
    systems = {name: tav6.add_particle_system(room, tavapi.py_ParticleSystem(), depth=depth)
               for name, depth in (("sparks", -20), ("embers", -25), ("smoke", -30),
                                   ("debris", -10))}
    api.update(systems, hud=hud, fader=fader, spark_type=spark_type, ember_type=ember_type,
               smoke_type=smoke_type, chip_type=chip_type, click_type=game.click_type(pk))

    tav6.set_view(room, 0, view=(0, 0) + SCREEN_SIZE)
    room.Create()
    return room


_particle_pixels = [0]


def frame_passes(room: TavRoom) -> dict[str, float]:
    """The memory passes the last frame had to make, each in screens of pixels: the background's
    copy, the fade, the panels and the HUD, the particles' pixels (as the batch path counts
    them, where it does) and the sprites' (each image's turned and scaled bounds)."""
    screen = float(SCREEN_SIZE[0] * SCREEN_SIZE[1])
    passes = {"background": 1.0, "fade": 1.0}
    panels = [i for i in room.drawn_objects if getattr(i, "w", None) and getattr(i, "h", None)]
    passes["panels and HUD"] = (sum(p.w * p.h for p in panels) + 604 * 64) / screen
    pixels = getattr(budget.batch_module(), "pixels", None)
    if pixels is not None:
        total = pixels()
        passes["particles"] = (total - _particle_pixels[0]) / screen
        _particle_pixels[0] = total
    area = 0.0
    for i in room.drawn_objects:
        sprite = getattr(i, "sprite_index", None)
        if sprite is None:
            continue
        w, h = sprite.w * abs(i.image_xscale), sprite.h * abs(i.image_yscale)
        c, s = abs(math.cos(math.radians(i.image_angle))), abs(math.sin(math.radians(i.image_angle)))
        area += (w * c + h * s) * (w * s + h * c)
    passes["sprites"] = area / screen
    return passes
