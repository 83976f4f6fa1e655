// Whole-surface transforms: each leaves its source untouched and returns a new surface.
#pragma once

#include <SDL.h>

#include "module/export.h"

PELAKITE_EXPORT SDL_Surface* flip_v(SDL_Surface* source);   // any depth
PELAKITE_EXPORT SDL_Surface* flip_h(SDL_Surface* source);   // 32-bit only
PELAKITE_EXPORT SDL_Surface* flip_vh(SDL_Surface* source);  // 32-bit only
PELAKITE_EXPORT SDL_Surface* clone_surface(SDL_Surface* source);
PELAKITE_EXPORT SDL_Surface* RGBA_copy(SDL_Surface* source);
