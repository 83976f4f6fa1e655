// TavSprite and BackgroundData: the game's image resources.
#pragma once

#include <Python.h>

#include <cstdint>

struct TavSprite {
  PyObject_HEAD
  int32_t w;
  int32_t h;
  int32_t leftbound;
  int32_t rightbound;
  int32_t topbound;
  int32_t bottombound;
  int32_t xorigin;
  int32_t yorigin;
  int32_t transparent;
  int32_t precise_collision_checking;
  int32_t bounding_box_type;
  int32_t smooth_edges;
  int32_t preload_texture;
  int32_t use_video_memory;
  int32_t load_only_on_use;
  PyObject* name;
  PyObject* subimages;   // list of pygame Surfaces in the display's format
  PyObject* scalecache;  // dict of prepared copies; unset after __reduce__
};

struct BackgroundData {
  PyObject_HEAD
  PyObject* name;
  PyObject* surf;  // a pygame Surface, or None before loading
  PyObject* scaled_data_cache;
  int32_t w;
  int32_t h;
  int32_t transparent;
};

extern PyTypeObject TavSprite_Type;
extern PyTypeObject BackgroundData_Type;

inline bool TavSprite_CheckExact(PyObject* obj) { return Py_IS_TYPE(obj, &TavSprite_Type); }
inline bool BackgroundData_CheckExact(PyObject* obj) {
  return Py_IS_TYPE(obj, &BackgroundData_Type);
}

// TavSprite_from_surface(surface[, name]): a one-frame sprite in the display's format.
PyObject* py_TavSprite_from_surface(PyObject* self, PyObject* args);
