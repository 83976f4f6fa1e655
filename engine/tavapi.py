"""The script API namespace: what draw code and scripts see, and what pelakite reads back."""

import pygame

self = None             # the instance whose code is running
py_self_stack = []      # saved values of `self` while pelakite runs an instance's code
room = None             # the current room
game = None             # the game's resources (set by the engine start-up)
fps = 0                 # frames drawn in the last second, published by pelakite


class DrawProps:
    """The current drawing colour and alpha of scripts."""

    def __init__(self):
        self.color = (255, 255, 255)
        self.alpha = 1.0


py_draw_props = DrawProps()


class py_ParticleSystem:
    """A particle system: it holds particle handles and draws them when asked."""

    def __init__(self):
        self.py_automatic_draw = 1
        self.particles = []

    def py_RealDraw(self, xoffset, yoffset):
        """Step and draw every live particle; those whose time has run out are dropped."""
        import pelakite
        render = pelakite.CParticle_dec_ttl_and_render
        self.particles = [p for p in self.particles if render(p, xoffset, yoffset) > 0]


def __color_to_int(colour):
    """A script colour (int 0xBBGGRR or an RGB sequence) as a pixel value of the display."""
    screen = pygame.display.get_surface()
    if isinstance(colour, int):
        colour = (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)
    return screen.map_rgb(colour) if screen is not None else 0


def draw_sprite_ext(sprite, subimage, x, y, xscale, yscale, angle, blend, alpha):
    """Draw frame `subimage` of `sprite` at (x, y) onto the display."""
    screen = pygame.display.get_surface()
    frames = sprite.subimages
    image = frames[int(subimage) % len(frames)]
    screen.blit(image, (int(x) - sprite.xorigin, int(y) - sprite.yorigin))
