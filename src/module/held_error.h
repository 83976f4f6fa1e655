// A Python error held aside while later steps run, so that they run with no error set (CPython
// refuses calls made with one pending). The first one raised is kept, later ones are dropped,
// and the kept one is the pending error again when the holder ends (or on restore).
#pragma once

#include <Python.h>

#include "module/diagnostics.h"

class HeldError {
 public:
  HeldError() { absorb(); }
  HeldError(const HeldError&) = delete;
  HeldError& operator=(const HeldError&) = delete;
  ~HeldError() { restore(); }

  // Takes the pending error, if any: kept when none is yet, dropped otherwise.
  void absorb() {
    if (!PyErr_Occurred()) {
      return;
    }
    if (type_ == nullptr) {
      PyErr_Fetch(&type_, &value_, &traceback_);
    } else {
      PyErr_Clear();
    }
  }
  // Whether an error is kept, the pending one included.
  bool any() {
    absorb();
    return type_ != nullptr;
  }
  // A diagnostic checkpoint: the line is written whenever an error is kept here.
  void checkpoint(const char* line) {
    if (any()) {
      diag_err("%s", line);
    }
  }
  // The kept error, if any, becomes the pending one in place of any other.
  void restore() {
    if (type_ == nullptr) {
      return;
    }
    PyErr_Clear();
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
  }

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};
