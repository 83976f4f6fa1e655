"""A whole particle list stepped and drawn in one call, sharing pelakite's state."""

from collections.abc import Iterable
from typing import SupportsIndex

from pelakite import ParticleHandle

def render(particles: Iterable[ParticleHandle], x: SupportsIndex, y: SupportsIndex,
           /) -> list[ParticleHandle]: ...
def set_threads(n: SupportsIndex, min_pixels: SupportsIndex = 262144) -> None: ...
def threads() -> int: ...
