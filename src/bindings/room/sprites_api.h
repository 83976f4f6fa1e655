// The sprite functions that pelakite publishes for the pelakite_sprites module.
#pragma once

#include <Python.h>

// The table (a null-terminated PyMethodDef array) as pelakite's __sprites_api__ attribute.
inline constexpr char kSpritesApiCapsule[] = "pelakite.__sprites_api__";

PyObject* sprites_api_capsule();

// True when `callable` is pelakite_sprites.draw_sprite_ext, whose body the frame may call as
// sprite_draw_ext (bindings/room/sprite_draw.h) without a Python call.
bool is_native_sprite_draw(PyObject* callable);
