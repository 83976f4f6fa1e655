// A particle's colour and opacity over its life, at t = ttl / life (1 when born, 0 at the end):
// t above one half runs from the first of three values to the second, t at or below it from the
// second to the third. Inline, for the drawing of every particle; exported for native callers.
#pragma once

#include <cstdint>

#include "bindings/particles/particles.h"
#include "kernels/kernels.h"
#include "support/export.h"
#include "support/numeric.h"

// The colour: each half a blend of its two colours with weight trunc(256 * u), u its own
// fraction of the half.
inline int life_tint(int32_t first, int32_t middle, int32_t last, float t) {
  const bool early = double{t} > 0.5;
  const float u = static_cast<float>(early ? 2.0 * t - 1.0 : 2.0 * t);
  return static_cast<int>(pixels::blend_packed(static_cast<uint32_t>(early ? first : middle),
                                               static_cast<uint32_t>(early ? middle : last),
                                               numeric::trunc_i32(256.0 * u)));
}

// The opacity, the curve itself and not clamped: what is drawn is alpha_byte of it, the one
// place where it is clamped.
inline double life_alpha(const CParticleType* type, float t) {
  const double tt = t;
  if (tt > 0.5) {
    return double{type->alpha1} * (2.0 * tt - 1.0) + double{type->alpha2} * (2.0 - 2.0 * tt);
  }
  return double{type->alpha3} * (1.0 - 2.0 * tt) + double{type->alpha2} * (2.0 * tt);
}

// The alpha byte an opacity is drawn with: clamped to 0..255, NaN as 0, so that every drawing
// path sees a real byte.
inline int32_t alpha_byte(double alpha) {
  const double value = alpha * 255.0;
  if (!(value > 0.0)) {
    return 0;
  }
  return value >= 255.0 ? 255 : static_cast<int32_t>(value);
}

// The opacity times 255, not clamped, truncated to 64 bits and kept to its low 32 bits.
PELAKITE_EXPORT int DesiredAlpha(CParticleType* type, float t);
// The colour of a type's curve, and of the curve a particle was given when it was made.
PELAKITE_EXPORT int DesiredTint_type(CParticleType* type, float t);
PELAKITE_EXPORT int DesiredTint_part_tav(CParticle* particle, float t);
