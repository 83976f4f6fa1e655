// RoomTileData: one tile of a room. As a number or string a tile is its id; it pickles as its
// ten integers in declaration order.
#include "room/tiles.h"

#include <structmember.h>

#include <cstddef>

#include "module/host.h"
#include "module/signature.h"

namespace {

// Defines a Python type whose instances hold ten 32-bit integers and own no other objects. Python
// code reads and writes the fields directly through the member table, while the number and string
// slots convert only the id. Pickling is a pair: reduce emits the type, no constructor arguments
// and the ten values, then setstate fills a fresh tile from them. Both must agree on the field
// order.
constexpr int kFieldCount = 10;

// The fields in declaration order: the order of the pickled state.
constexpr int32_t RoomTileData::*kStateFields[kFieldCount] = {
    &RoomTileData::x,  &RoomTileData::y,           &RoomTileData::background_idx,
    &RoomTileData::tilex, &RoomTileData::tiley,    &RoomTileData::w,
    &RoomTileData::h,  &RoomTileData::layer_depth, &RoomTileData::id,
    &RoomTileData::locked,
};

RoomTileData* as_tile(PyObject* obj) { return reinterpret_cast<RoomTileData*>(obj); }

// The fields are plain integers, so there are no references to drop before the memory goes.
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

PyObject* RoomTileData_reduce(PyObject* self, PyObject*) {
  const RoomTileData* tile = as_tile(self);
  // The values must follow kStateFields: the third, for example, is background_idx, which setstate
  // stores through kStateFields[2].
  return Py_BuildValue("O()(iiiiiiiiii)", reinterpret_cast<PyObject*>(&RoomTileData_Type),
                       tile->x, tile->y, tile->background_idx, tile->tilex, tile->tiley, tile->w,
                       tile->h, tile->layer_depth, tile->id, tile->locked);
}

PyObject* RoomTileData_setstate(PyObject* self, PyObject* args) {
  PyObject* state = PyTuple_GET_SIZE(args) >= 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  // Py_SIZE is read only once the state is known to be a list or tuple. A longer state passes, and
  // entries after the tenth are ignored.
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
    // -1 is also a legal field value, so it means failure only when an exception is pending.
    if (values[i] == -1 && PyErr_Occurred()) {
      return nullptr;
    }
  }
  RoomTileData* tile = as_tile(self);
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

// Flags of 0 leave the member writable from Python.
#define PELAKITE_MEMBER(field) {#field, T_INT, offsetof(RoomTileData, field), 0, nullptr}

PyMemberDef RoomTileData_members[] = {
    PELAKITE_MEMBER(x),     PELAKITE_MEMBER(y),     PELAKITE_MEMBER(id),
    PELAKITE_MEMBER(background_idx), PELAKITE_MEMBER(tilex), PELAKITE_MEMBER(tiley),
    PELAKITE_MEMBER(w),     PELAKITE_MEMBER(h),     PELAKITE_MEMBER(layer_depth),
    PELAKITE_MEMBER(locked),
    {nullptr, 0, 0, 0, nullptr},
};

#undef PELAKITE_MEMBER

static_assert(sizeof(int32_t) == sizeof(int), "T_INT members are C ints");

// nb_index stays null, so int(tile) works but a tile cannot serve as a list index.
PyNumberMethods RoomTileData_as_number = [] {
  PyNumberMethods methods{};
  methods.nb_int = RoomTileData_int;
  methods.nb_float = RoomTileData_float;
  return methods;
}();

}  // namespace

PyTypeObject RoomTileData_Type = [] {
  PyTypeObject type{};
  type.ob_base.ob_base.ob_refcnt = 1;  // a static type is never freed
  // The part before the dot becomes __module__, where pickle looks the type up again.
  type.tp_name = "pelakite.RoomTileData";
  type.tp_basicsize = sizeof(RoomTileData);
  type.tp_dealloc = RoomTileData_dealloc;
  type.tp_as_number = &RoomTileData_as_number;
  type.tp_str = RoomTileData_str;
  // Without Py_TPFLAGS_BASETYPE Python code cannot subclass this type, so reduce can name it
  // outright.
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_doc = PELAKITE_SIGNATURE("RoomTileData", "") "Tav-compatible room tile entries.";
  // Setting this without tp_hash makes tiles unhashable.
  type.tp_richcompare = RoomTileData_richcompare;
  type.tp_methods = RoomTileData_methods;
  type.tp_members = RoomTileData_members;
  // Allocation zeroes the fields, so a new tile starts with all ten at 0.
  type.tp_new = PyType_GenericNew;
  return type;
}();
