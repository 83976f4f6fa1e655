// Floatlist8: eight doubles that act as their element 0; rooms keep per-view settings in them.
#pragma once

#include <Python.h>

struct Floatlist8 {
  PyObject_HEAD
  double v[8];
};

extern PyTypeObject Floatlist8_Type;

inline bool Floatlist8_CheckExact(PyObject* obj) { return Py_IS_TYPE(obj, &Floatlist8_Type); }

// Element i (0..7) of a Floatlist8, read and written in place. The caller has checked the type.
inline double& floatlist8_at(PyObject* list, int i) {
  return reinterpret_cast<Floatlist8*>(list)->v[i];
}
