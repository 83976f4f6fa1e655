// Whole-surface transforms: the SDL layer's, the display-format copy and the Python bindings.
#pragma once

#include <Python.h>
#include <SDL.h>

#include "sdl/surface_transforms.h"
#include "support/export.h"

// A copy of source in the display's format with alpha (the host's screen), as SDL 1.2 made it.
PELAKITE_EXPORT SDL_Surface* RGBA_copy(SDL_Surface* source);

// Python bindings.
PyObject* py_flip_vh(PyObject* self, PyObject* args);
PyObject* py_flip_v(PyObject* self, PyObject* args);
PyObject* py_flip_h(PyObject* self, PyObject* args);
PyObject* py_rotoscale(PyObject* self, PyObject* args);
PyObject* py_scale(PyObject* self, PyObject* args);
