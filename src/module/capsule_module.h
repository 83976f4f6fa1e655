// A module whose functions are a table that pelakite publishes as a capsule, so that it shares
// pelakite's state rather than holding a second copy of it.
#pragma once

#include <Python.h>

// The definition of such a module; its functions come from the capsule at creation.
inline PyModuleDef capsule_module_def(const char* name, const char* doc) {
  return {PyModuleDef_HEAD_INIT, name, doc, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The module of `def`, with the functions of the capsule named `capsule` (a null-terminated
// PyMethodDef array); importing it imports pelakite first.
inline PyObject* create_from_capsule(PyModuleDef& def, const char* capsule) {
  auto* functions = static_cast<PyMethodDef*>(PyCapsule_Import(capsule, 0));
  if (functions == nullptr) {
    return nullptr;
  }
  def.m_methods = functions;
  return PyModule_Create(&def);
}
