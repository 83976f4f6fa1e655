// Test support: SDL surfaces that the tests own, and their pixels read and compared in place,
// row padding included.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sdl/sdl_owner.h"

namespace test_support {

using Surface = SurfacePtr;

// Every byte of the pixel buffer: `pitch` bytes a row, padding included.
inline size_t buffer_bytes(const SDL_Surface* s) {
  return static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
}

// The 32-bit pixel at (x, y), read and written in place.
inline uint32_t& word_at(SDL_Surface* s, int x, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                     static_cast<size_t>(y) * static_cast<size_t>(s->pitch))[x];
}

// A 32-bit surface of the same size and format holding the same bytes.
inline Surface copy_of(SDL_Surface* s) {
  Surface c(SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, s->format->format));
  std::memcpy(c->pixels, s->pixels, buffer_bytes(s));
  return c;
}

// Whether two surfaces hold the same bytes, padding included.
inline bool same_pixels(const SDL_Surface* a, const SDL_Surface* b) {
  return a->pitch == b->pitch && a->h == b->h &&
         std::memcmp(a->pixels, b->pixels, buffer_bytes(a)) == 0;
}

}  // namespace test_support
