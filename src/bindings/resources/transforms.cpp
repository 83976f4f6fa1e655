// The transforms' Python bindings: flips, rotoscale and scale of pygame Surfaces, and the
// display-format copy, which needs the host's screen.
#include "bindings/resources/transforms.h"

#include <SDL2_rotozoom.h>

#include <cmath>
#include <utility>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/registry.h"
#include "sdl/sdl_compat.h"
#include "sdl/sdl_owner.h"

// Exposes flips, rotation and scaling of pygame Surfaces as Python functions, next to a C++ helper
// that copies a surface with alpha for the current screen. Each binding parses its arguments,
// takes the SDL surface out of the pygame object, runs the transform and hands the result through
// a SurfacePtr to a new pygame Surface. The two scaling functions ask transform_fits before making
// anything and turn a refusal into a ValueError.
SDL_Surface* RGBA_copy(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to copy");
    return nullptr;
  }
  return sdl12::DisplayFormatAlpha(source, current_screen());
}

namespace {

SDL_Surface* surface_of(PyObject* args, const char* format, const char* what) {
  PyObject* obj = nullptr;
  // The format must hold exactly one object code, since a single pointer is passed to receive it.
  if (!PyArg_ParseTuple(args, format, &obj)) {
    return nullptr;
  }
  return surface_arg(obj, what);
}

PyObject* too_large(const char* function) {
  // The reason comes from SDL's error text, so this must run before another SDL call can change
  // it.
  PyErr_Format(PyExc_ValueError, "%s: %s", function, SDL_GetError());
  return nullptr;
}

}  // namespace

PyObject* py_flip_vh(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_vh() argument");
  return source ? PySurface_FromSurface(SurfacePtr(flip_vh(source))) : nullptr;
}

PyObject* py_flip_v(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_v() argument");
  return source ? PySurface_FromSurface(SurfacePtr(flip_v(source))) : nullptr;
}

PyObject* py_flip_h(PyObject*, PyObject* args) {
  SDL_Surface* source = surface_of(args, "O", "flip_h() argument");
  return source ? PySurface_FromSurface(SurfacePtr(flip_h(source))) : nullptr;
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
  // An angle of 89.9 becomes 89 and -89.9 becomes -89. The size check and the transform use this
  // same value.
  double degrees = std::trunc(static_cast<double>(angle));  // whole degrees, toward zero
  if (!transform_fits(source, degrees, xscale, yscale)) {
    return too_large("rotoscale()");
  }
  // Equal factors, such as 2 and 2, take the call with a single zoom; 2 and 1 need the one with a
  // factor per axis.
  SDL_Surface* result = xscale == yscale
                            ? gfx_rotozoom(source, degrees, xscale, SMOOTHING_OFF)
                            : gfx_rotozoom_xy(source, degrees, xscale, yscale, SMOOTHING_OFF);
  return PySurface_FromSurface(SurfacePtr(result));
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
  if (!transform_fits(source, 0.0, xscale, yscale)) {
    return too_large("scale()");
  }
  // Scaling smooths, whereas rotoscale() does not.
  SurfacePtr zoomed(gfx_zoom(source, xscale, yscale, SMOOTHING_ON));
  if (zoomed == nullptr) {
    return nullptr;  // no exception of its own: the interpreter reports its SystemError
  }
  // A source without a colour key skips this step; otherwise its key is set on the result too. On
  // failure the SurfacePtr frees the zoomed surface.
  if (sdl12::HasColorKey(source) &&
      sdl12::SetColorKey(zoomed.get(), sdl12::SRCCOLORKEY, sdl12::ColorKey(source)) != 0) {
    return nullptr;  // likewise
  }
  return PySurface_FromSurface(std::move(zoomed));
}
