"""A particle fountain for each blend mode, side by side: mode 0 draws translucent puffs over
the scene, modes 1 and 128 add glowing sparks to it. Each fountain is a particle system of the
engine, which steps and draws its particles with pelakite_batch (one call per system a frame).

    python3 examples/fountain.py [picture.png]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "engine"))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import boot  # noqa: E402
import tav6  # noqa: E402
import tavapi  # noqa: E402

pelakite, screen = boot.start((480, 320))
FRAMES = 90                                     # particles live 60 frames: the fountains are full


def glow(size):
    """A round glow on black: black adds nothing in an additive blend."""
    surface = pygame.Surface((size, size))
    surface.fill((0, 0, 0))
    radius = size / 2
    for k in range(int(radius), 0, -1):
        level = int(255 * (1 - k / radius))
        pygame.draw.circle(surface, (level, level, level), (size // 2, size // 2), k)
    return surface


def puff(size):
    """A soft white puff with per-pixel alpha, for the normal blend."""
    surface = pygame.Surface((size, size), pygame.SRCALPHA)
    radius = size / 2
    for k in range(int(radius), 0, -1):
        alpha = int(220 * (1 - k / radius) ** 0.5)
        pygame.draw.circle(surface, (255, 255, 255, alpha), (size // 2, size // 2), k)
    return surface


def fountain_type(shape, blend, colours, alphas):
    ptype = pelakite.part_type_create()
    pelakite.part_type_shape(ptype, shape)
    pelakite.part_type_blend(ptype, blend)            # 0 normal, 1 or 128 additive
    pelakite.part_type_color3(ptype, *colours)        # birth, half life, death: 0xBBGGRR
    pelakite.part_type_alpha3(ptype, *alphas)         # 0.0 to 1.0
    pelakite.part_type_size(ptype, 0.6, 1.4, 0.0, 0.0)
    pelakite.part_type_speed(ptype, 2.0, 4.0, 0, 0)   # pixels per frame
    pelakite.part_type_direction(ptype, 165, 195, 0, 0)  # degrees; 180 is straight up
    pelakite.part_type_life(ptype, 40, 60)            # frames
    return ptype


# Mode 0: white puffs tinted from yellow through pink to violet, fading out.
# Mode 1: sparks from white through orange to red. Mode 128: white, cyan, deep blue.
FOUNTAINS = [
    (80, fountain_type(puff(16), 0, (0x80FFFF, 0xC080FF, 0xFF4080), (0.9, 0.6, 0.0))),
    (240, fountain_type(glow(14), 1, (0xFFFFFF, 0x20A0FF, 0x1010C0), (1.0, 0.8, 0.0))),
    (400, fountain_type(glow(14), 128, (0xFFFFFF, 0xFFE040, 0xC02000), (1.0, 0.8, 0.0))),
]

room = tav6.new_room("fountains", 480, 320, bgcolor=screen.map_rgb((36, 40, 52)))
tavapi.room = room
systems = []
for x, ptype in FOUNTAINS:
    system = tav6.add_particle_system(room, tavapi.py_ParticleSystem())
    systems.append((system, x, ptype))

for frame in range(FRAMES):
    for system, x, ptype in systems:
        system.create(ptype, x, 300, 6)               # six new particles a frame at the nozzle
    tav6.run_frame(room, screen)

# The nozzles, drawn over the last frame.
for _, x, _ in systems:
    pelakite.fast_draw_rectangle_color(x - 12, 298, x + 12, 312, 0x909090, 0x909090,
                                       0x404040, 0x404040, 1.0, 0)

path = sys.argv[1] if len(sys.argv) > 1 else "fountain.png"
with open(path, "wb") as file:
    pygame.image.save(screen, file, path)
print(path, "live particles:", sum(len(system.particles) for system, _, _ in systems))
