// The per-sprite cache of mirrored, resized, rotated, tinted and faded frames.
#pragma once

#include <Python.h>

#include "bindings/resources/sprites.h"
#include "support/export.h"

PELAKITE_EXPORT PyObject* sprite_scalecache_add(TavSprite* sprite, PyObject* key, int subimage,
                                                int width, int height, int angle, int reserved,
                                                int colour, int alpha, int rebuild);
