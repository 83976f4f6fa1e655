// Whole-surface transforms: flips, scaling and rotation that copy pixels themselves (scaling
// and rotation of other than 32-bit pixels through SDL2_gfx), blank and display-format copies.
#include "resources/transforms.h"

#include <SDL2_rotozoom.h>

#include <climits>
#include <cmath>

#include "module/diagnostics.h"
#include "module/pygame_bridge.h"
#include "module/sdl_compat.h"
#include "resources/flip_kernels.h"
#include "resources/rotozoom32.h"
#include "resources/surface_access.h"

namespace {

// The destination of a flip: the source's size and exact pixel format, nothing else of its
// settings. The format is taken whole because SDL 2 has 4-byte formats of depth 24, which
// depth and masks alone would turn into 3-byte ones.
SDL_Surface* same_format_surface(SDL_Surface* source) {
  // The result is null with SDL's error set when the allocation fails, and callers return it as it
  // is. SDL zero-fills the pixels of a new surface.
  return SDL_CreateRGBSurfaceWithFormat(0, source->w, source->h, source->format->BitsPerPixel,
                                        source->format->format);
}

// Reads the surface without a null test, so callers must rule out null first. Zero in either
// dimension counts as empty.
bool has_pixels(SDL_Surface* surface) { return surface->w > 0 && surface->h > 0; }

}  // namespace

// Reverses the row order while leaving each row's bytes as they are, which is why it works at any
// depth. The caller owns the returned surface; null means failure.
SDL_Surface* flip_v(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  if (source->pitch * source->h == 0 || !has_pixels(source)) {
    return same_format_surface(source);
  }
  // The source is checked before the destination is allocated, so this early return has nothing to
  // free.
  SourcePixels pixels(source);
  if (!pixels.ok()) {
    return unreadable_source();
  }
  SDL_Surface* destination = surface_to_overwrite(source, source->w, source->h);
  if (destination == nullptr) {
    return nullptr;
  }
  // Only the pixels of each row are copied, never the padding after them: a subsurface's last
  // row may end exactly where its parent's buffer ends.
  size_t row_bytes = static_cast<size_t>(source->w) * source->format->BytesPerPixel;
  auto* out = static_cast<uint8_t*>(destination->pixels);
  flip_kernels::flip_rows(pixels.bytes(), source->pitch, out, destination->pitch, source->h,
                          row_bytes);
  // flip_rows writes only row_bytes per row, so the padding has to be filled separately. Five
  // 3-byte pixels take 15 bytes; with a pitch of 16, one byte per row is zeroed here.
  flip_kernels::clear_row_padding(out, destination->pitch, source->h, row_bytes);
  return destination;
}

namespace {

// Shared body of flip_h and flip_vh. With upside_down the rows are reversed too, which amounts to
// a half turn. The depth test comes before the empty test, so an empty 8-bit surface is refused
// here although flip_v accepts it.
SDL_Surface* mirror(SDL_Surface* source, bool upside_down, const char* not_32_bit) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  // Bytes are tested rather than bits, so a 4-byte format of depth 24 is accepted.
  if (source->format->BytesPerPixel != 4) {
    diag_err("%s\n", not_32_bit);
    SDL_SetError("%s", not_32_bit);  // so that a Python caller's error says why
    return nullptr;
  }
  if (!has_pixels(source)) {
    return same_format_surface(source);
  }
  SourcePixels pixels(source);
  if (!pixels.ok()) {
    return unreadable_source();
  }
  SDL_Surface* destination = surface_to_overwrite(source, source->w, source->h);
  if (destination == nullptr) {
    return nullptr;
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

// Copies the size and pixel format but no pixels: the result is blank.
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

// The source must not be null. An empty source gives an empty surface of its own size, whatever
// the zoom factors.
SDL_Surface* gfx_zoom(SDL_Surface* source, double zoomx, double zoomy, int smooth) {
  if (!has_pixels(source)) {
    return same_format_surface(source);
  }
  // This path takes smooth as given, while gfx_rotozoom_xy uses rotozoom32 only with smoothing
  // off.
  if (rotozoom32_takes(source)) {
    return rotozoom32(source, pixels::plan_zoom(source->w, source->h, zoomx, zoomy), smooth);
  }
  return zoomSurface(source, zoomx, zoomy, smooth);
}

SDL_Surface* gfx_rotozoom(SDL_Surface* source, double angle, double zoom, int smooth) {
  return gfx_rotozoom_xy(source, angle, zoom, zoom, smooth);
}

SDL_Surface* gfx_rotozoom_xy(SDL_Surface* source, double angle, double zoomx, double zoomy,
                             int smooth) {
  if (!has_pixels(source)) {
    return same_format_surface(source);
  }
  // Both conditions are needed: a smoothed rotation goes to SDL2_gfx even when rotozoom32 would
  // take the source.
  if (rotozoom32_takes(source) && smooth == SMOOTHING_OFF) {
    return rotozoom32(source, pixels::plan_rotozoom(source->w, source->h, angle, zoomx, zoomy),
                      false);
  }
  return rotozoomSurfaceXY(source, angle, zoomx, zoomy, smooth);
}

namespace {

// The format must parse exactly one object. That object is borrowed from args, so there is no
// reference to release, and it lives as long as args does.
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
  // 45.9 becomes 45 and -45.9 becomes -45, where rounding down would give -46.
  double degrees = std::trunc(static_cast<double>(angle));  // whole degrees, toward zero
  // Equal scales give the same result on either branch, since gfx_rotozoom passes its one zoom on
  // for both axes.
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
  // The zoomed surface gets the source's color key explicitly; a source without one skips the
  // call.
  if (sdl12::HasColorKey(source) &&
      sdl12::SetColorKey(zoomed, sdl12::SRCCOLORKEY, sdl12::ColorKey(source)) != 0) {
    // No Python object owns the zoomed surface yet, so it would leak if it were not freed here.
    SDL_FreeSurface(zoomed);
    return nullptr;  // likewise
  }
  return PySurface_FromSurface(zoomed);
}
