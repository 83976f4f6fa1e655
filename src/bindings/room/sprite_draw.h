// The engine's automatic drawing of one sprite frame, natively: the view's transform, the
// rounded key, the sprite's scale cache (its order and budget) and the blit onto tavapi.screen.
#pragma once

#include <Python.h>

// The nine values of tavapi.draw_sprite_ext (sprite, subimage, x, y, xscale, yscale, angle,
// blend, alpha), drawn as the engine's Python does. None, or null with an error.
PyObject* sprite_draw_ext(PyObject* const* values);
