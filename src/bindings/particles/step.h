// A particle's step: one frame of motion and change (CParticle_step_with), inline where the
// particles of a frame are stepped one after another.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "bindings/particles/particles.h"
#include "support/inline.h"

PELAKITE_ALWAYS_INLINE void step_particle(CParticle* p, const CParticleType* t) {
  p->x = static_cast<float>(static_cast<double>(p->x) + p->hspeed);
  p->y = static_cast<float>(static_cast<double>(p->y) + p->vspeed);
  p->ttl = static_cast<int32_t>(static_cast<uint32_t>(p->ttl) - 1u);

  if (t->orient_wiggle != 0.0f) {
    p->orientation = static_cast<float>(p->orientation + drand48() * 2.0 * t->orient_wiggle -
                                        t->orient_wiggle);
  }
  if (t->orient_incr != 0.0f) {
    // The sum is stored (rounded to a float) first and the stored value wrapped: a sum that
    // rounds to exactly 360 stays 360.
    float o = static_cast<float>(static_cast<double>(p->orientation) + t->orient_incr);
    if (o < 0.0f) {
      o = static_cast<float>(o + 360.0);
    } else if (o > 360.0f) {
      o = static_cast<float>(o - 360.0);
    }
    p->orientation = o;
  }
  if (p->orientation > t->orient_max) {
    p->orientation = t->orient_max;
  } else if (p->orientation < t->orient_min) {
    p->orientation = t->orient_min;
  }

  if (t->size_wiggle != 0.0f) {
    p->size = static_cast<float>(p->size + drand48() * 2.0 * t->size_wiggle - t->size_wiggle);
  } else if (t->size_incr == 0.0f) {
    return;  // a size that never changes is left unclamped
  }
  if (t->size_incr != 0.0f) {
    p->size = static_cast<float>(static_cast<double>(p->size) + t->size_incr);
  }
  if (p->size < t->size_min) {
    p->size = t->size_min;
  } else if (p->size > t->size_max) {
    p->size = t->size_max;
  }
}
