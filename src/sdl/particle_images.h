// A particle's image at one point of its life: its shape resized, tinted, faded and turned to
// how the particle looks then, made in a form the particle blit draws directly.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "sdl/sdl_owner.h"

// The colour that leaves a shape's own colours.
inline constexpr int kUntinted = 0xffffff;

// How the shape becomes the image drawn; each kind has its own steps and rounding.
enum class ParticleImage : uint8_t {
  kShape,    // unresized, opaque and untinted: the shape itself is drawn
  kTinted,   // unresized and opaque: a tinted copy
  kFaded,    // unresized and translucent: tinted, faded and turned by whole degrees
  kResized,  // zoomed to its size, tinted, faded and turned in steps of 16 degrees
};

// How one particle is drawn, computed once each time it is drawn.
struct ParticleLook {
  int32_t width;        // the image's size in pixels
  int32_t height;
  int colour;           // 0xRRGGBB that the shape is tinted to, or kUntinted
  int32_t alpha;        // 0 (clear) to 255 (opaque)
  int32_t orientation;  // degrees the image is turned (already in its kind's steps)
  int32_t blend;        // 0 plain, else additive (fading darkens then)
  ParticleImage kind;
};

// The image of `look` made from `shape` for drawing on `screen` (the display surface, whose
// format a faded image takes; null once the display quit). Null, with SDL's error saying why,
// when it cannot be made; kShape needs no image and is refused.
SurfacePtr make_particle_image(SDL_Surface* shape, const ParticleLook& look,
                               const SDL_Surface* screen);
