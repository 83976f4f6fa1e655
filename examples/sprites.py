"""Rotating and zooming sprites: instances drawn automatically from their sprite with the
engine's image_angle (degrees, counter-clockwise), image_xscale and image_yscale (negative
mirrors), image_blend (a tint, 0xBBGGRR) and image_alpha; then pelakite's own transforms
called directly on a surface.

    python3 examples/sprites.py [picture.png]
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


def arrow():
    """An arrow pointing right on black (black is the sprites' transparent colour)."""
    surface = pygame.Surface((40, 24))
    surface.fill((0, 0, 0))
    pygame.draw.rect(surface, (240, 240, 240), (2, 8, 22, 8))
    pygame.draw.polygon(surface, (255, 200, 40), [(22, 1), (39, 12), (22, 23)])
    return surface


sprite = tav6.new_sprite(arrow(), "spr_arrow")        # origin at its centre
arrow_object = tav6.ObjectRecord("arrow", sprite=sprite)
tav6.game.objects.append(arrow_object)
room = tav6.new_room("sprites", 480, 320, bgcolor=screen.map_rgb((30, 34, 44)))
tavapi.room = room

# Top row: turned by 0, 45, ... 315 degrees.
for k in range(8):
    arrow_instance = tav6.create_instance(room, arrow_object, 40 + k * 57, 45)
    arrow_instance.image_angle = 45 * k
# Middle row: zoomed by 0.5, 1 and 1.5, mirrored, stretched and tinted red, faded.
for k, (xscale, yscale, blend, alpha) in enumerate([
        (0.5, 0.5, 0xFFFFFF, 1.0), (1.0, 1.0, 0xFFFFFF, 1.0), (1.5, 1.5, 0xFFFFFF, 1.0),
        (-1.0, 1.0, 0xFFFFFF, 1.0), (1.0, -2.0, 0x4040FF, 1.0), (1.5, 1.5, 0xFFFFFF, 0.4)]):
    arrow_instance = tav6.create_instance(room, arrow_object, 40 + k * 80, 130)
    arrow_instance.image_xscale, arrow_instance.image_yscale = xscale, yscale
    arrow_instance.image_blend, arrow_instance.image_alpha = blend, alpha

tav6.run_frame(room, screen)

# Bottom row: pelakite's transforms of a surface; each returns a new surface.
image = arrow()
image.set_colorkey((0, 0, 0))
results = [pelakite.rotoscale(image, 1.0, 1.0, 30.0),   # one scale factor
           pelakite.rotoscale(image, 1.6, 0.8, 0.0),    # two factors: stretched
           pelakite.scale(image, 1.5, 1.5),             # smoothed, keeps the colour key
           pelakite.flip_h(image), pelakite.flip_v(image), pelakite.flip_vh(image)]
x = 20
for result in results:
    result.set_colorkey((0, 0, 0))
    screen.blit(result, (x, 250 - result.get_height() // 2))
    x += result.get_width() + 16

path = sys.argv[1] if len(sys.argv) > 1 else "sprites.png"
with open(path, "wb") as file:
    pygame.image.save(screen, file, path)
print(path)
