// A Python error held aside while later steps run, so that they run with no error set (CPython
// refuses calls made with one pending). The first one raised is kept, later ones are dropped,
// and the kept one is the pending error again when the holder ends (or on restore).
#pragma once

#include <Python.h>

#include <utility>

#include "support/diagnostics.h"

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
    if (!held()) {
      take();
    } else {
      PyErr_Clear();
    }
  }
  // Whether an error is kept, the pending one included.
  bool any() {
    absorb();
    return held();
  }
  // A diagnostic checkpoint: the line is written whenever an error is kept here.
  void checkpoint(const char* line) {
    if (any()) {
      diag_err("%s", line);
    }
  }
  // The kept error, if any, becomes the pending one in place of any other.
  void restore() {
    if (!held()) {
      return;
    }
    PyErr_Clear();
    give_back();
  }

 private:
#if PY_VERSION_HEX >= 0x030C0000
  // The interpreter keeps a raised error as one exception object from 3.12 on.
  bool held() const { return error_ != nullptr; }
  void take() { error_ = PyErr_GetRaisedException(); }
  void give_back() { PyErr_SetRaisedException(std::exchange(error_, nullptr)); }

  PyObject* error_ = nullptr;
#else
  bool held() const { return type_ != nullptr; }
  void take() { PyErr_Fetch(&type_, &value_, &traceback_); }
  void give_back() {
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr),
                  std::exchange(traceback_, nullptr));
  }

  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
#endif
};
