// RoomTileData: one tile of a room, a rectangle of a background and where it is drawn.
#pragma once

#include <Python.h>

#include <cstdint>

struct RoomTileData {
  PyObject_HEAD
  int32_t x;
  int32_t y;
  int32_t background_idx;
  int32_t tilex;
  int32_t tiley;
  int32_t w;
  int32_t h;
  int32_t layer_depth;
  int32_t id;
  int32_t locked;
};

extern PyTypeObject RoomTileData_Type;

inline bool RoomTileData_CheckExact(PyObject* obj) { return Py_IS_TYPE(obj, &RoomTileData_Type); }
