// Whole-surface transforms on SDL surfaces: each leaves its source untouched and returns a new
// surface, or null with SDL's error saying why.
#pragma once

#include <SDL.h>

#include "support/export.h"

PELAKITE_EXPORT SDL_Surface* flip_v(SDL_Surface* source);   // any depth
PELAKITE_EXPORT SDL_Surface* flip_h(SDL_Surface* source);   // 32-bit only
PELAKITE_EXPORT SDL_Surface* flip_vh(SDL_Surface* source);  // 32-bit only
PELAKITE_EXPORT SDL_Surface* clone_surface(SDL_Surface* source);

// The largest result a zoom or rotation makes: each side at most 32,767 pixels (SDL's rectangle
// arithmetic assumes 16-bit sides), and at most INT_MAX bytes of 4-byte pixels.
constexpr int kMaxTransformSide = 32767;

// Whether zooming (angle 0) or turning `source` as SDL2_gfx would gives a result within those
// limits, computed in floating point so that no factor overflows; a factor or angle that is
// not finite never fits. When it does not, SDL's error says why.
bool transform_fits(const SDL_Surface* source, double angle, double zoomx, double zoomy);

// SDL2_gfx's zoom and rotation, except that a surface without pixels (width or height 0)
// gives a blank surface of its own size and format: there is nothing to scale or turn, and
// SDL2_gfx would read past it. A result beyond transform_fits fails before anything is
// allocated, an 8-bit surface is mirrored here for negative factors (SDL2_gfx's zoom of
// one crashes on them), and a locked surface of another depth than 8 and 32 bits is read as it
// is (SDL2_gfx's copy of it would be blank) unless it is run-length encoded.
SDL_Surface* gfx_zoom(SDL_Surface* source, double zoomx, double zoomy, int smooth);
SDL_Surface* gfx_rotozoom(SDL_Surface* source, double angle, double zoom, int smooth);
SDL_Surface* gfx_rotozoom_xy(SDL_Surface* source, double angle, double zoomx, double zoomy,
                             int smooth);
