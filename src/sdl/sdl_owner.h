// Owners of SDL resources: a surface held until it is handed over, a reference held on a
// surface for the length of a call, and a surface's pixels held accessible for one operation.
#pragma once

#include <SDL.h>

#include <memory>

struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// An SDL surface that a function holds; release() hands it over.
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A reference on an SDL surface for as long as this lives, so that whoever else frees it
// meanwhile (pygame, when Python code re-initialises the Surface that owned it) only drops
// theirs and the pixels stay readable. A reference that is not the last is dropped by hand:
// SDL_FreeSurface would also forget the surface's blit mappings (costly to make again), and
// leaves the count of a surface it never frees (a window's) alone.
class SurfaceHold {
 public:
  SurfaceHold() = default;
  explicit SurfaceHold(SDL_Surface* surface) : surface_(surface) {
    if (surface_ != nullptr) {
      ++surface_->refcount;
    }
  }
  SurfaceHold(SurfaceHold&& other) noexcept : surface_(other.surface_) { other.surface_ = nullptr; }
  SurfaceHold& operator=(SurfaceHold&& other) noexcept {
    if (this != &other) {
      reset();
      surface_ = other.surface_;
      other.surface_ = nullptr;
    }
    return *this;
  }
  SurfaceHold(const SurfaceHold&) = delete;
  SurfaceHold& operator=(const SurfaceHold&) = delete;
  ~SurfaceHold() { reset(); }

  SDL_Surface* get() const { return surface_; }
  explicit operator bool() const { return surface_ != nullptr; }
  // Whether this is the surface's last reference, so that reset() frees it.
  bool last() const { return surface_ != nullptr && surface_->refcount == 1; }
  void reset() {
    if (surface_ == nullptr) {
      return;
    }
    if (surface_->refcount > 1) {
      --surface_->refcount;
    } else {
      SDL_FreeSurface(surface_);
    }
    surface_ = nullptr;
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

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
