// Whole-surface transforms: flips that copy pixels themselves, scaling and rotation through
// SDL2_gfx, blank and display-format copies.
#include "resources/transforms.h"

#include <SDL2_rotozoom.h>

#include <cmath>

#include "module/diagnostics.h"
#include "module/pygame_bridge.h"
#include "module/sdl_compat.h"
#include "resources/flip_kernels.h"

namespace {

// The destination of a flip: the source's size and exact pixel format, nothing else of its
// settings. The format is taken whole because SDL 2 has 4-byte formats of depth 24, which
// depth and masks alone would turn into 3-byte ones.
SDL_Surface* same_format_surface(SDL_Surface* source) {
  return SDL_CreateRGBSurfaceWithFormat(0, source->w, source->h, source->format->BitsPerPixel,
                                        source->format->format);
}

// Holds the source's pixels readable for the duration of a flip. Only surfaces that SDL says
// must be locked (RLE-encoded ones, whose plain pixel buffer may be gone) are locked.
class SourcePixels {
 public:
  explicit SourcePixels(SDL_Surface* surface) : surface_(surface) {
    locked_ = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    ok_ = (!SDL_MUSTLOCK(surface) || locked_) && surface->pixels != nullptr;
  }
  ~SourcePixels() {
    if (locked_) {
      SDL_UnlockSurface(surface_);
    }
  }
  bool ok() const { return ok_; }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(surface_->pixels); }

 private:
  SDL_Surface* surface_;
  bool locked_ = false;
  bool ok_ = false;
};

bool has_pixels(SDL_Surface* surface) { return surface->w > 0 && surface->h > 0; }

// A flip whose source pixels cannot be read fails rather than copying from nowhere.
SDL_Surface* unreadable(SDL_Surface* destination) {
  SDL_FreeSurface(destination);
  SDL_SetError("the source surface's pixels cannot be read");
  return nullptr;
}

}  // namespace

SDL_Surface* flip_v(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  SDL_Surface* destination = same_format_surface(source);
  if (destination == nullptr || source->pitch * source->h == 0 || !has_pixels(source)) {
    return destination;
  }
  SourcePixels pixels(source);
  if (!pixels.ok()) {
    return unreadable(destination);
  }
  // Only the pixels of each row are copied, never the padding after them: a subsurface's last
  // row may end exactly where its parent's buffer ends.
  size_t row_bytes = static_cast<size_t>(source->w) * source->format->BytesPerPixel;
  flip_kernels::flip_rows(pixels.bytes(), source->pitch, static_cast<uint8_t*>(destination->pixels),
                          destination->pitch, source->h, row_bytes);
  return destination;
}

namespace {

SDL_Surface* mirror(SDL_Surface* source, bool upside_down, const char* not_32_bit) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  if (source->format->BytesPerPixel != 4) {
    diag_err("%s\n", not_32_bit);
    SDL_SetError("%s", not_32_bit);  // so that a Python caller's error says why
    return nullptr;
  }
  SDL_Surface* destination = same_format_surface(source);
  if (destination == nullptr || !has_pixels(source)) {
    return destination;
  }
  SourcePixels pixels(source);
  if (!pixels.ok()) {
    return unreadable(destination);
  }
  flip_kernels::mirror32(pixels.bytes(), source->pitch, static_cast<uint8_t*>(destination->pixels),
                         destination->pitch, source->w, source->h, upside_down);
  return destination;
}

}  // namespace

SDL_Surface* flip_h(SDL_Surface* source) {
  return mirror(source, false, "Cannot horizontally flip non-32-bit surfaces.");
}

SDL_Surface* flip_vh(SDL_Surface* source) {
  return mirror(source, true, "Error: non-32bit surfaces not yet flippable.");
}

SDL_Surface* clone_surface(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to clone");
    return nullptr;
  }
  return same_format_surface(source);
}

SDL_Surface* RGBA_copy(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to copy");
    return nullptr;
  }
  return sdl12::DisplayFormatAlpha(source);
}

SDL_Surface* gfx_zoom(SDL_Surface* source, double zoomx, double zoomy, int smooth) {
  return has_pixels(source) ? zoomSurface(source, zoomx, zoomy, smooth)
                            : same_format_surface(source);
}

SDL_Surface* gfx_rotozoom(SDL_Surface* source, double angle, double zoom, int smooth) {
  return has_pixels(source) ? rotozoomSurface(source, angle, zoom, smooth)
                            : same_format_surface(source);
}

SDL_Surface* gfx_rotozoom_xy(SDL_Surface* source, double angle, double zoomx, double zoomy,
                             int smooth) {
  return has_pixels(source) ? rotozoomSurfaceXY(source, angle, zoomx, zoomy, smooth)
                            : same_format_surface(source);
}

namespace {

SDL_Surface* surface_of(PyObject* args, const char* format, const char* what) {
  PyObject* obj = nullptr;
  if (!PyArg_ParseTuple(args, format, &obj)) {
    return nullptr;
  }
  return surface_arg(obj, what);
}

}  // namespace

PyObject* py_flip_vh(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_vh() argument");
  return source ? PySurface_FromSurface(flip_vh(source)) : nullptr;
}

PyObject* py_flip_v(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_v() argument");
  return source ? PySurface_FromSurface(flip_v(source)) : nullptr;
}

PyObject* py_flip_h(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_h() argument");
  return source ? PySurface_FromSurface(flip_h(source)) : nullptr;
}

PyObject* py_rotoscale(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  float xscale = 0, yscale = 0, angle = 0;
  if (!PyArg_ParseTuple(args, "Offf", &obj, &xscale, &yscale, &angle)) {
    return nullptr;
  }
  SDL_Surface* source = surface_arg(obj, "rotoscale() argument 1");
  if (source == nullptr) {
    return nullptr;
  }
  double degrees = std::trunc(static_cast<double>(angle));  // whole degrees, toward zero
  SDL_Surface* result = xscale == yscale
                            ? gfx_rotozoom(source, degrees, xscale, SMOOTHING_OFF)
                            : gfx_rotozoom_xy(source, degrees, xscale, yscale, SMOOTHING_OFF);
  return PySurface_FromSurface(result);
}

PyObject* py_scale(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  float xscale = 0, yscale = 0;
  if (!PyArg_ParseTuple(args, "Off", &obj, &xscale, &yscale)) {
    return nullptr;
  }
  SDL_Surface* source = surface_arg(obj, "scale() argument 1");
  if (source == nullptr) {
    return nullptr;
  }
  SDL_Surface* zoomed = gfx_zoom(source, xscale, yscale, SMOOTHING_ON);
  if (zoomed == nullptr) {
    return nullptr;  // no exception of its own: the interpreter reports its SystemError
  }
  if (sdl12::HasColorKey(source) &&
      sdl12::SetColorKey(zoomed, sdl12::SRCCOLORKEY, sdl12::ColorKey(source)) != 0) {
    SDL_FreeSurface(zoomed);
    return nullptr;  // likewise
  }
  return PySurface_FromSurface(zoomed);
}
