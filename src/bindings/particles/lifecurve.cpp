// The exported queries of a particle's colour and opacity over its life.
#include "bindings/particles/lifecurve.h"

int DesiredAlpha(CParticleType* type, float t) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(numeric::trunc_i64(life_alpha(type, t) * 255.0)));
}

int DesiredTint_type(CParticleType* type, float t) {
  return life_tint(type->color1, type->color2, type->color3, t);
}

int DesiredTint_part_tav(CParticle* particle, float t) {
  return life_tint(particle->color1, particle->color2, particle->color3, t);
}
