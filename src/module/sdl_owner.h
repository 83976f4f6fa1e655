// Owners of SDL resources: a surface held until it is handed over, and a surface's pixels
// held accessible for the length of one operation.
#pragma once

#include <SDL.h>

#include <memory>

struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// An SDL surface that a function holds; release() hands it over.
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Holds a surface's pixels accessible while it lives. Only surfaces that SDL says must be
// locked (run-length encoded ones, whose plain pixel buffer is gone otherwise) are locked.
class PixelLock {
 public:
  explicit PixelLock(SDL_Surface* surface)
      : surface_(surface), locked_(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0) {}
  PixelLock(const PixelLock&) = delete;
  PixelLock& operator=(const PixelLock&) = delete;
  ~PixelLock() {
    if (locked_) {
      SDL_UnlockSurface(surface_);
    }
  }

  // Whether the pixels can be read and written now.
  bool ok() const { return (locked_ || !SDL_MUSTLOCK(surface_)) && surface_->pixels != nullptr; }

 private:
  SDL_Surface* surface_;
  bool locked_;
};
