// RoomTileData: one tile of a room, a rectangle of a background and where it is drawn, and the
// drawing of a room's tiles.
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

// Blits every tile of a room's `tiles` member (a list of RoomTileData, or None for none) from
// its background in tavapi.game.backgrounds onto the screen Surface. False with an error set
// at the first tile that cannot be drawn.
bool RoomTiles_Draw(PyObject* tiles, PyObject* screen);
