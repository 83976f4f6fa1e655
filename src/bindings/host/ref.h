// Ref: the one owned-reference type. Every new reference a function holds lives in a Ref, so
// each early return releases what was taken. Borrowed references stay plain PyObject*.
#pragma once

#include <Python.h>

#include <utility>

class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      PyObject* old = obj_;
      obj_ = other.obj_;
      other.obj_ = nullptr;
      Py_XDECREF(old);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(obj_); }

  // Takes over a new reference (possibly null, as returned by a failing API call).
  static Ref steal(PyObject* obj) { return Ref(obj); }
  // Takes a reference of its own to a borrowed object.
  static Ref borrow(PyObject* obj) {
    Py_XINCREF(obj);
    return Ref(obj);
  }

  PyObject* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // Hands the reference to the caller (a function result, a stealing API call).
  PyObject* release() { return std::exchange(obj_, nullptr); }
  // Stores a new reference first, then drops the old one.
  void reset(PyObject* new_ref = nullptr) {
    PyObject* old = obj_;
    obj_ = new_ref;
    Py_XDECREF(old);
  }

 private:
  explicit Ref(PyObject* obj) : obj_(obj) {}
  PyObject* obj_ = nullptr;
};
