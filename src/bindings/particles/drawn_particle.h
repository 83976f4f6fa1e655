// A particle as it is drawn: its look, its image's key and its centre on the screen, computed
// from its record alone (no Python object is touched), and the drawing of it.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "bindings/particles/particles.h"
#include "sdl/particle_images.h"

class DrawList;

// One particle as it is drawn this time: its look, the key of its image in its type's cache
// (the look's size, colour, alpha and orientation; an opaque unresized image is never turned,
// and its key leaves the orientation out) and the screen position of the image's centre.
struct DrawnParticle {
  ParticleLook look;
  int32_t key[5];
  int key_length;
  int32_t x, y;
};

// The shape that particles of type t are drawn from; null when they draw nothing (no shape, a
// shape that is not a Surface, or no display).
SDL_Surface* particle_shape(const CParticleType* t);
// The particle as drawn at its point in life, offset by (xoff, yoff); false when it has no
// pixels to draw.
bool drawn_particle(const CParticle* p, const CParticleType* t, const SDL_Surface* shape,
                    int32_t xoff, int32_t yoff, DrawnParticle* drawn);
// Draws `drawn` (found by drawn_particle for p, of type t, from its shape) as CParticle_render
// does, or queues its blit on `list`.
int render_drawn(CParticle* p, CParticleType* t, SDL_Surface* shape, const DrawnParticle& drawn,
                 DrawList* list);
