"""The sprite scale cache's preparation of frames and the engine's sprite drawing, sharing
pelakite's state."""

from collections.abc import Hashable
from typing import SupportsIndex

from pygame.surface import Surface

from pelakite import TavSprite

def scalecache_add(sprite: TavSprite, key: Hashable, subimage: SupportsIndex,
                   width: SupportsIndex, height: SupportsIndex, angle: SupportsIndex,
                   reserved: SupportsIndex, colour: int, alpha: SupportsIndex,
                   rebuild: SupportsIndex, /) -> Surface: ...
def draw_sprite_ext(sprite: TavSprite | None, subimage: float, x: float, y: float,
                    xscale: float, yscale: float, angle: float, blend: int, alpha: float,
                    /) -> None: ...
