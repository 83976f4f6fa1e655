// Forcing a small step of a per-particle path inline, where the compiler's size limits would
// leave a call (and the reloads around it) for every particle.
#pragma once

#define PELAKITE_ALWAYS_INLINE __attribute__((always_inline)) inline
