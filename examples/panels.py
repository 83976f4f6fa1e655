"""Translucent panels and gradients over a scene: a sky of one vertical gradient, panels that
stack several translucent layers in one pass, fills at four alphas and four-corner-colour
rectangles, as a game's interface draws them.

Colours: the gradients and fast_draw_rectangle_color take script colours 0xBBGGRR (red in the
low byte); fill_translucent and the constant layers take pixel values of the surface, made
with surface.map_rgb((r, g, b)).

    python3 examples/panels.py [picture.png]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "engine"))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import boot  # noqa: E402

pelakite, screen = boot.start((480, 320))

# The scene under the panels: a checkerboard, so that translucency shows.
for y in range(0, 320, 20):
    for x in range(0, 480, 20):
        shade = (200, 200, 190) if (x + y) // 20 % 2 else (90, 110, 90)
        screen.fill(shade, (x, y, 20, 20))

# A sky: deep blue at the top to pale orange, opaque but for 1/256 (alpha byte 255).
pelakite.fast_draw_gradient_v(screen, 0, 0, 480, 100, 0x602010, 0x90C8F0, 255)

# Four panels of stacked layers, bottom layer first; alphas are floats 0.0 to 1.0.
white, black = screen.map_rgb((255, 255, 255)), screen.map_rgb((0, 0, 0))
pelakite.fast_draw_gradients_vc(screen, 20, 120, 120, 200,
                                0x0000C0, 0x00C0FF, 0.8,      # red to yellow, 80 %
                                white, 0.25)                  # a quarter of white over it
pelakite.fast_draw_gradients_vv(screen, 135, 120, 235, 200,
                                0xC00000, 0xFFC000, 0.7,      # blue to cyan
                                0x00FF00, 0x000000, 0.4)      # green fading to black on top
pelakite.fast_draw_gradients_vcv(screen, 250, 120, 350, 200,
                                 0x400040, 0xFF80FF, 0.9,     # purple to pink
                                 black, 0.3,                  # darkened
                                 0xFFFFFF, 0x000000, 0.3)     # a white sheen at the top
pelakite.fast_draw_gradients_vcvvc(screen, 365, 120, 465, 200,
                                   0x004000, 0x00FF80, 0.6, white, 0.1,
                                   0x000000, 0x0000FF, 0.3, 0xFF0000, 0x000000, 0.3,
                                   black, 0.2)

# A row of fills at alpha bytes 64, 128, 192 and 255 (an int 0 to 255 here).
for k, alpha in enumerate((64, 128, 192, 255)):
    x = 20 + k * 115
    pelakite.fill_translucent(screen, x, 215, x + 100, 250, screen.map_rgb((20, 30, 120)), alpha)

# Four-corner-colour rectangles on the display: a horizontal gradient (four different corners,
# alpha 1.0), a vertical one (top pair and bottom pair equal) and its outline around a bar.
pelakite.fast_draw_rectangle_color(20, 265, 225, 300, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF,
                                   1.0, 0)
pelakite.fast_draw_rectangle_color(245, 268, 445, 297, 0x20FF20, 0x20FF20, 0x004000, 0x004000,
                                   1.0, 0)
pelakite.fast_draw_rectangle_color(240, 263, 450, 302, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x808080,
                                   1.0, 1)

path = sys.argv[1] if len(sys.argv) > 1 else "panels.png"
with open(path, "wb") as file:
    pygame.image.save(screen, file, path)
print(path)
