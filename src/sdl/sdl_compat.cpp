// The SDL 1.2 calls the module is written in, on SDL 2.
#include "sdl/sdl_compat.h"

namespace sdl12 {

SDL_Surface* CreateRGBSurface(uint32_t, int w, int h, int depth, const Masks& masks) {
  return SDL_CreateRGBSurface(0, w, h, depth, masks.r, masks.g, masks.b, masks.a);
}

SDL_Surface* DisplayFormatAlpha(SDL_Surface* surface, const SDL_Surface* display) {
  if (display == nullptr) {
    SDL_SetError("no display surface registered");
    return nullptr;
  }
  const SDL_PixelFormat* screen = display->format;
  uint32_t format = (screen->BitsPerPixel == 32 && screen->Rmask == 0xFF)
                        ? SDL_PIXELFORMAT_ABGR8888
                        : SDL_PIXELFORMAT_ARGB8888;
  // Converting makes a new surface and leaves the source as it was; the caller owns the copy.
  SDL_Surface* copy = SDL_ConvertSurfaceFormat(surface, format, 0);
  if (copy != nullptr) {
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_BLEND);
  }
  return copy;
}

SDL_Surface* ConvertSurface(SDL_Surface* surface, const SDL_PixelFormat* format, uint32_t flags) {
  SDL_Surface* copy = SDL_ConvertSurface(surface, format, 0);
  // The alpha mask tested is the target format's, not the source's; otherwise the copy keeps the
  // blend mode that the conversion gave it.
  if (copy != nullptr && (flags & SRCALPHA) && format->Amask != 0) {
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_BLEND);
  }
  return copy;
}

int SetAlpha(SDL_Surface* surface, uint32_t flags, uint8_t alpha) {
  // Without SRCALPHA, `alpha` is ignored and an alpha modulation set earlier stays on the surface,
  // unused while blending is off.
  if (!(flags & SRCALPHA)) {
    return SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
  }
  if (surface->format->Amask == 0 && SDL_SetSurfaceAlphaMod(surface, alpha) != 0) {
    return -1;
  }
  return SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_BLEND);
}

bool HasColorKey(SDL_Surface* surface) { return SDL_HasColorKey(surface) == SDL_TRUE; }

uint32_t ColorKey(SDL_Surface* surface) {
  // Stays 0 when the surface has no key, since SDL then writes nothing; 0 can also be a real key,
  // so HasColorKey tells the two apart.
  uint32_t key = 0;
  SDL_GetColorKey(surface, &key);
  return key;
}

int SetColorKey(SDL_Surface* surface, uint32_t flags, uint32_t key) {
  return SDL_SetColorKey(surface, (flags & SRCCOLORKEY) ? SDL_TRUE : SDL_FALSE, key);
}

int InitSubSystem(uint32_t flags) {
  // With flags 0x30 and 0x20 already up, only 0x10 is started; with both up, SDL's counts stay
  // unchanged.
  const uint32_t missing = flags & ~SDL_WasInit(flags);
  return missing == 0 ? 0 : SDL_InitSubSystem(missing);
}

}  // namespace sdl12
