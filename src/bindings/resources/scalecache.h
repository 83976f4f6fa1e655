// The per-sprite cache of mirrored, resized, rotated, tinted and faded frames.
#pragma once

#include <Python.h>

#include "bindings/resources/sprites.h"
#include "support/export.h"

PELAKITE_EXPORT PyObject* sprite_scalecache_add(TavSprite* sprite, PyObject* key, int subimage,
                                                int width, int height, int angle, int reserved,
                                                int colour, int alpha, int rebuild);

// surface.copy(), made as pygame makes it (SDL_ConvertSurface to its own format) for a plain
// Surface: pygame 2.1 to 2.6 crash when the new object cannot be allocated. A new reference, or
// null with an exception.
PyObject* surface_copy(PyObject* surface);
// Whether a pygame Surface (the caller has checked it is one) is a subsurface: pygame blits
// and copies those through their parent.
bool is_pygame_subsurface(PyObject* surface);
