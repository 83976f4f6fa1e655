// Surfaces that the transforms read from and write into.
#include "sdl/surface_access.h"

#include <climits>
#include <cstdint>

// Ordinary sizes get a buffer allocated here and wrapped in a surface that then takes it over; the
// rest go to SDL.
SDL_Surface* surface_to_overwrite(const SDL_Surface* like, int width, int height) {
  const SDL_PixelFormat* format = like->format;
  size_t row_bytes = static_cast<size_t>(width) * format->BytesPerPixel;
  // Rows round up to 4 bytes: 5 pixels of 3 bytes take 15, so the pitch is 16.
  size_t pitch = (row_bytes + 3) & ~size_t{3};
  if (format->BitsPerPixel < 8 || SDL_ISPIXELFORMAT_FOURCC(format->format) || width <= 0 ||
      height <= 0 || pitch > INT_MAX || pitch > SIZE_MAX / static_cast<size_t>(height)) {
    // SDL's own path, and its own errors
    return SDL_CreateRGBSurfaceWithFormat(0, width, height, format->BitsPerPixel,
                                          format->format);
  }
  void* pixels = SDL_SIMDAlloc(pitch * height);
  if (pixels == nullptr) {
    SDL_OutOfMemory();
    return nullptr;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels, width, height, format->BitsPerPixel, static_cast<int>(pitch), format->format);
  // Until the surface exists the buffer belongs to this function.
  if (surface == nullptr) {
    SDL_SIMDFree(pixels);
    return nullptr;
  }
  // SDL_PREALLOC would make SDL_FreeSurface leave the pixels alone; SDL_SIMD_ALIGNED makes it
  // release them with SDL_SIMDFree, matching the allocation.
  surface->flags = (surface->flags & ~SDL_PREALLOC) | SDL_SIMD_ALIGNED;
  return surface;
}

SDL_Surface* unreadable_source() {
  SDL_SetError("the source surface's pixels cannot be read");
  return nullptr;
}
