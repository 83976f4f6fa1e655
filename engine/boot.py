"""Engine start-up: register the engine modules, import pelakite, register the engine with it.

The video driver is the caller's choice (SDL_VIDEODRIVER=dummy for headless runs): a window
asked for must not land on the dummy driver unseen.
"""

from __future__ import annotations

import os
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pygame  # noqa: E402

import tav6  # noqa: E402  (importing registers both engine modules in sys.modules)
import tavapi  # noqa: E402

tavapi.game = tav6.game


def start(size: tuple[int, int] = (640, 480),
          depth: int = 0) -> tuple[types.ModuleType, pygame.surface.Surface]:
    """Open the display, import pelakite and register the engine and the screen with it."""
    import pelakite

    pygame.display.init()
    # An icon of our own keeps pygame from loading its default icon file, a path of pygame
    # 2.1.2 that reads freed memory (the sanitizer run stops on it).
    pygame.display.set_icon(pygame.Surface((1, 1)))
    screen = pygame.display.set_mode(size, 0, depth)
    pelakite.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                   tavapi.py_ParticleSystem)
    pelakite.set_SDL_screen(screen)
    tav6.pk = tavapi.pk = pelakite
    tavapi.screen = screen
    tavapi.bind_native(pelakite)
    return pelakite, screen
