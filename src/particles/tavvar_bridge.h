// How the particle functions see a magic variable standing for a handle.
#pragma once

#include <Python.h>

inline bool is_tavvar(PyObject*) { return false; }
inline PyObject* tavvar_value(PyObject* obj) { return obj; }
