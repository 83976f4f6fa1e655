// Conversions of interpreter objects to C numbers shared by the value types.
#pragma once

#include <Python.h>

#include "bindings/host/ref.h"

// The interpreter's float conversion (numeric strings included); false with the conversion's
// error set when the object has none.
inline bool float_value(PyObject* obj, double* out) {
  if (PyFloat_CheckExact(obj)) {
    *out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  Ref converted = Ref::steal(PyNumber_Float(obj));
  if (!converted) {
    return false;
  }
  *out = PyFloat_AS_DOUBLE(converted.get());
  return true;
}
