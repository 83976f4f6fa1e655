"""The sprite scale cache's preparation of frames, sharing pelakite's state."""

from collections.abc import Hashable
from typing import SupportsIndex

from pygame.surface import Surface

from pelakite import TavSprite

def scalecache_add(sprite: TavSprite, key: Hashable, subimage: SupportsIndex,
                   width: SupportsIndex, height: SupportsIndex, angle: SupportsIndex,
                   reserved: SupportsIndex, colour: int, alpha: SupportsIndex,
                   rebuild: SupportsIndex, /) -> Surface: ...
