// Surfaces that the transforms read from and write into.
#pragma once

#include <SDL.h>

// A surface of `like`'s exact pixel format and the given size whose pixels are not cleared
// first, for a caller that writes every pixel: clearing would be a pass over the whole buffer.
// The buffer comes from SDL's own allocator and the surface owns it exactly as one that SDL
// allocated (SDL_FreeSurface frees it). The format is taken whole because SDL 2 has 4-byte
// formats of depth 24, which depth and masks alone would turn into 3-byte ones.
SDL_Surface* surface_to_overwrite(const SDL_Surface* like, int width, int height);

// A transform whose source pixels cannot be read fails rather than copying from nowhere:
// sets SDL's error and gives null.
SDL_Surface* unreadable_source();
