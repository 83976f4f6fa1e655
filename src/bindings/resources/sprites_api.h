// The sprite functions that pelakite publishes for the pelakite_sprites module.
#pragma once

#include <Python.h>

// The table (a null-terminated PyMethodDef array) as pelakite's __sprites_api__ attribute.
inline constexpr char kSpritesApiCapsule[] = "pelakite.__sprites_api__";

PyObject* sprites_api_capsule();
