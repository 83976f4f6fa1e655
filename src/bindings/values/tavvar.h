// TavVar: the engine's magic variable, a value that is also a growable 1-D/2-D array.
#pragma once

#include <Python.h>

#include <cstdint>

struct TavVar {
  PyObject_HEAD
  int32_t width;        // positions along the first index
  int32_t height;       // positions along the second index
  PyObject** elements;  // width * height entries, element (i, j) at j * width + i; may be empty
};

extern PyTypeObject TavVar_Type;

// The constructor slot that start-up installs before readying the type.
PyObject* TavVar_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

inline bool TavVar_CheckExact(PyObject* obj) { return Py_IS_TYPE(obj, &TavVar_Type); }

// The value a magic variable stands for: its element (0, 0). Borrowed. Any object that is not
// exactly a TavVar stands for itself; a variable without a value (cleared by the collector)
// gives null, with no exception set.
inline PyObject* tavvar_unwrap(PyObject* obj) {
  if (!TavVar_CheckExact(obj)) {
    return obj;
  }
  TavVar* var = reinterpret_cast<TavVar*>(obj);
  return var->elements != nullptr ? var->elements[0] : nullptr;
}
