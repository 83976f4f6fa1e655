// tint_multiply: pygame's multiply fill of 32-bit alpha-less surfaces, a loop the compiler
// can widen.
#include "sdl/tint_multiply.h"

#include <cstdint>

namespace {

// One channel: pygame's BLEND_MULT, 0 where either factor is 0.
inline Uint32 times(Uint32 c, Uint32 t, Uint32 up) { return c && t ? (c * t + up) >> 8 : 0; }

}  // namespace

bool tint_multiply(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, MultiplyRounding rounding) {
  const SDL_PixelFormat* f = s->format;
  if (f->BytesPerPixel != 4 || f->Amask != 0 || f->Rloss != 0 || f->Gloss != 0 ||
      f->Bloss != 0 || SDL_HasSurfaceRLE(s) || s->locked || s->pixels == nullptr) {
    return false;
  }
  const Uint32 up = rounding == MultiplyRounding::kUp ? 255 : 0;
  for (int y = 0; y < s->h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const Uint32 p = row[x];
      row[x] = times((p & f->Rmask) >> f->Rshift, r, up) << f->Rshift |
               times((p & f->Gmask) >> f->Gshift, g, up) << f->Gshift |
               times((p & f->Bmask) >> f->Bshift, b, up) << f->Bshift;
    }
  }
  return true;
}
