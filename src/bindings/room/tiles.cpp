// RoomTileData: one tile of a room. As a number or string a tile is its id; it pickles as its
// ten integers in declaration order. And the blit of a room's tiles onto the screen.
#include "bindings/room/tiles.h"

#include <SDL.h>

#include <cstddef>

#include "bindings/host/host.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"
#include "bindings/resources/sprites.h"
#include "sdl/sdl_owner.h"

namespace {

// Defines the Python type for one room tile and the routine that blits a room's list of tiles. A
// tile is ten plain integers, and the pickling code, the field table and the format string in
// `RoomTileData_reduce` all follow one field order, so a change to it must be made in each.
// Drawing walks the list in order, finds each tile's background surface through `tile_source` and
// copies a rectangle of it to the screen. The first failure ends the walk with a Python error set,
// and tiles already blitted stay on the screen.
constexpr int kFieldCount = 10;

// The fields in declaration order: the order of the pickled state.
constexpr int32_t RoomTileData::*kStateFields[kFieldCount] = {
    &RoomTileData::x,  &RoomTileData::y,           &RoomTileData::background_idx,
    &RoomTileData::tilex, &RoomTileData::tiley,    &RoomTileData::w,
    &RoomTileData::h,  &RoomTileData::layer_depth, &RoomTileData::id,
    &RoomTileData::locked,
};

// The cast is unchecked, so a caller must already know the object is a tile, as the type's own
// slots do, or test it with `RoomTileData_CheckExact`.
RoomTileData* as_tile(PyObject* obj) { return reinterpret_cast<RoomTileData*>(obj); }

// A tile holds integers and no references to other objects, so freeing its memory is all the
// cleanup needed.
void RoomTileData_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

PyObject* RoomTileData_int(PyObject* self) { return PyLong_FromLong(as_tile(self)->id); }

PyObject* RoomTileData_float(PyObject* self) {
  return PyFloat_FromDouble(static_cast<double>(as_tile(self)->id));
}

PyObject* RoomTileData_str(PyObject* self) {
  return PyUnicode_FromFormat("%d", static_cast<int>(as_tile(self)->id));
}

PyObject* RoomTileData_richcompare(PyObject* a, PyObject* b, int op) {
  return richcompare_from_three_way(Object_AsInt_compare, a, b, op);
}

// The result is a three-item tuple: the type, an empty argument tuple and the state. Unpickling
// calls the type with no arguments and hands the ten integers to `__setstate__`.
PyObject* RoomTileData_reduce(PyObject* self, PyObject*) {
  const RoomTileData* tile = as_tile(self);
  return Py_BuildValue("O()(iiiiiiiiii)", reinterpret_cast<PyObject*>(&RoomTileData_Type),
                       tile->x, tile->y, tile->background_idx, tile->tilex, tile->tiley, tile->w,
                       tile->h, tile->layer_depth, tile->id, tile->locked);
}

PyObject* RoomTileData_setstate(PyObject* self, PyObject* args) {
  PyObject* state = PyTuple_GET_SIZE(args) >= 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  // `Py_SIZE` is valid here only because the list or tuple test comes first. A state longer than
  // ten entries is accepted and the extra ones are ignored.
  if (state == nullptr || !(PyList_Check(state) || PyTuple_Check(state)) ||
      Py_SIZE(state) < kFieldCount) {
    PyErr_SetString(PyExc_TypeError,
                    "RoomTileData.__setstate__ expects a tuple or list of ten integers");
    return nullptr;
  }
  // Every entry is converted before any field changes, so a bad state leaves the tile as it was.
  int32_t values[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) {
    values[i] = seqi(state, i);
    // -1 is also a legal value, so it counts as a failure only with an error pending. A stored
    // `background_idx` of -1 passes through and the loop goes on.
    if (values[i] == -1 && PyErr_Occurred()) {
      return nullptr;
    }
  }
  RoomTileData* tile = as_tile(self);
  // Entry i goes to field i of the table: a state starting (32, 64, 2) sets x to 32, y to 64 and
  // `background_idx` to 2.
  for (int i = 0; i < kFieldCount; ++i) {
    tile->*kStateFields[i] = values[i];
  }
  Py_RETURN_NONE;
}

PyMethodDef RoomTileData_methods[] = {
    {"__reduce__", RoomTileData_reduce, METH_VARARGS, PELAKITE_SIGNATURE("__reduce__", "$self, /")},
    {"__setstate__", RoomTileData_setstate, METH_VARARGS,
     PELAKITE_SIGNATURE("__setstate__", "$self, state, /")},
    {nullptr, nullptr, 0, nullptr},
};

// Python finds these by name, so their order need not match the pickled state.
PyMemberDef RoomTileData_members[] = {
    PELAKITE_MEMBER(RoomTileData, x, T_INT),     PELAKITE_MEMBER(RoomTileData, y, T_INT),     PELAKITE_MEMBER(RoomTileData, id, T_INT),
    PELAKITE_MEMBER(RoomTileData, background_idx, T_INT), PELAKITE_MEMBER(RoomTileData, tilex, T_INT), PELAKITE_MEMBER(RoomTileData, tiley, T_INT),
    PELAKITE_MEMBER(RoomTileData, w, T_INT),     PELAKITE_MEMBER(RoomTileData, h, T_INT),     PELAKITE_MEMBER(RoomTileData, layer_depth, T_INT),
    PELAKITE_MEMBER(RoomTileData, locked, T_INT),
    {nullptr, 0, 0, 0, nullptr},
};

static_assert(sizeof(int32_t) == sizeof(int), "T_INT members are C ints");

// Only int() and float() conversions are filled in here; `nb_index` stays null.
PyNumberMethods RoomTileData_as_number = [] {
  PyNumberMethods methods{};
  methods.nb_int = RoomTileData_int;
  methods.nb_float = RoomTileData_float;
  return methods;
}();

}  // namespace

PyTypeObject RoomTileData_Type = [] {
  PyTypeObject type = static_type(
      "pelakite.RoomTileData", sizeof(RoomTileData), Py_TPFLAGS_DEFAULT,
      PELAKITE_SIGNATURE("RoomTileData", "") "Tav-compatible room tile entries.");
  type.tp_dealloc = RoomTileData_dealloc;
  type.tp_as_number = &RoomTileData_as_number;
  type.tp_str = RoomTileData_str;
  type.tp_richcompare = RoomTileData_richcompare;
  type.tp_methods = RoomTileData_methods;
  type.tp_members = RoomTileData_members;
  // The generic constructor returns zeroed memory, so a new tile has 0 in every field until it is
  // assigned or unpickled.
  type.tp_new = PyType_GenericNew;
  return type;
}();

namespace {

// The surface of the background a tile shows, checked against tavapi.game.backgrounds (of
// `count` entries) and held: the background looked up may be one that nothing else keeps (a
// sequence that makes them), and releasing it frees its surface. Empty with an error set when
// the tile names none or it has no surface.
SurfaceHold tile_source(const RoomTileData* tile, Py_ssize_t k, PyObject* backgrounds,
                        Py_ssize_t count) {
  if (tile->background_idx < 0 || tile->background_idx >= count) {
    PyErr_Format(PyExc_IndexError,
                 "room.tiles[%zd].background_idx %d is not an index of "
                 "tavapi.game.backgrounds (%zd backgrounds)",
                 k, static_cast<int>(tile->background_idx), count);
    return {};
  }
  Ref background = Ref::steal(PySequence_GetItem(backgrounds, tile->background_idx));
  if (!background) {
    return {};
  }
  if (!BackgroundData_CheckExact(background.get())) {
    PyErr_Format(PyExc_TypeError,
                 "tavapi.game.backgrounds[%d] must be a BackgroundData, not %.200s",
                 static_cast<int>(tile->background_idx), Py_TYPE(background.get())->tp_name);
    return {};
  }
  PyObject* surf = reinterpret_cast<BackgroundData*>(background.get())->surf;
  SurfaceHold source(surf != nullptr ? surface_arg(surf, "a tile's background surf") : nullptr);
  if (!source && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_TypeError, "a tile's background surf must be a pygame Surface, not unset");
  }
  return source;
}

}  // namespace

bool RoomTiles_Draw(PyObject* tiles_member, PyObject* screen) {
  // A room whose tiles were never set (None) has no tiles.
  Ref tiles = Ref::borrow(tiles_member);
  if (!tiles || tiles.get() == Py_None) {
    return true;
  }
  if (!PyList_Check(tiles.get())) {
    PyErr_Format(PyExc_TypeError, "room.tiles must be a list, not %.200s",
                 Py_TYPE(tiles.get())->tp_name);
    return false;
  }
  if (PyList_GET_SIZE(tiles.get()) == 0) {
    return true;
  }
  Ref game = Ref::steal(PyObject_GetAttrString(tavapi, "game"));
  Ref backgrounds = Ref::steal(game ? PyObject_GetAttrString(game.get(), "backgrounds") : nullptr);
  if (!backgrounds) {
    return false;
  }
  Py_ssize_t count = PySequence_Size(backgrounds.get());
  if (count < 0) {
    return false;
  }
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(tiles.get()); ++k) {
    Ref tile_obj = Ref::borrow(PyList_GET_ITEM(tiles.get(), k));
    if (!RoomTileData_CheckExact(tile_obj.get())) {
      PyErr_Format(PyExc_TypeError, "room.tiles[%zd] must be a RoomTileData, not %.200s", k,
                   Py_TYPE(tile_obj.get())->tp_name);
      return false;
    }
    const auto* tile = as_tile(tile_obj.get());
    const SurfaceHold source = tile_source(tile, k, backgrounds.get(), count);
    if (!source) {
      return false;
    }
    // Read for each tile: the engine code called above may have changed the display mode.
    SDL_Surface* screen_surface = surface_arg(screen, "Room_Draw: screen");
    if (screen_surface == nullptr) {
      return false;
    }
    SDL_Rect from = {tile->tilex, tile->tiley, tile->w, tile->h};
    SDL_Rect to = {tile->x, tile->y, 0, 0};
    if (SDL_UpperBlit(source.get(), &from, screen_surface, &to) != 0) {
      PyErr_Format(PyExc_SystemError, "Room_Draw: blitting room.tiles[%zd] failed: %s", k,
                   SDL_GetError());
      return false;
    }
  }
  return true;
}
