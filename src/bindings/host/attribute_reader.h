// Reads a fixed list of attributes from instances of Python classes, giving exactly what
// PyObject_GetAttr gives. For a class whose instances keep their attributes in inline values
// (laid out by the class's shared keys, in the way of the CPython it is built for: see
// cpython_layout.h) and which defines no data descriptor of a name, the place of that name in
// the values is found once and kept while the class and its shared keys are unchanged; each
// read is then one load, without the type lookup and key search of every PyObject_GetAttr.
// A changed class is told on 3.11 by its version tag; from 3.12 on by a dict watcher on the
// dictionaries of the classes in its MRO, as 3.13 gives a class no more tags after its first
// thousand changes (a class attribute counting instances takes them all). Reading never makes the instance's dictionary (which would take the
// instance off the interpreter's own fast paths). Everything else, and a slot that holds
// nothing, reads through PyObject_GetAttr.
#pragma once

#include <Python.h>

#include <cassert>
#include <cstdint>

#include "bindings/host/ref.h"

class AttributeReader {
 public:
  static constexpr int kMaxNames = 16;

  // `names`: `count` interned strings (at most kMaxNames), filled in before the first read and
  // alive for as long as the reader is used.
  AttributeReader(PyObject* const* names, int count);
  ~AttributeReader();
  AttributeReader(const AttributeReader&) = delete;
  AttributeReader& operator=(const AttributeReader&) = delete;

  // Attributes first .. first + n - 1 of `obj` into out[0 .. n - 1], in order; false at the
  // first that PyObject_GetAttr would fail to read, with its error set.
  bool read(PyObject* obj, int first, int n, Ref* out);

  // The layout the fast reads use, or null where the interpreter's is not known (every read
  // is then generic).
  static const char* layout();
  // Off, every read is generic (for comparing the two in benchmarks).
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Attributes read so far through the places, and through PyObject_GetAttr.
  uint64_t fast_reads() const { return fast_reads_; }
  uint64_t generic_reads() const { return generic_reads_; }

  // 3.12 on, for the dict watcher: `dict`, the dictionary of a class, is changing under `key`
  // (null: as a whole); every reader forgets the places of classes with it in their MRO
  // where the key may change what a read gives.
  static void class_dict_changing(PyObject* dict, PyObject* key);

 private:
  // Where the names live in the inline values of one class's instances: -1 reads generically.
  struct Places {
    PyTypeObject* type = nullptr;  // not owned: a type at the same address has another tag
                                   // (3.11), or is held through `mro` (3.12 on)
    unsigned int version = 0;      // 3.11: the class's version tag
    PyObject* mro = nullptr;       // 3.12 on: the class's MRO, owned, kept apart from a new one
    bool stale = false;            // 3.12 on: a class in the MRO has changed since
    const void* keys = nullptr;  // the shared keys the places were found in
    Py_ssize_t keys_used = 0;    // their entries then
    int8_t last_index = -1;      // the highest place, which each instance's values must hold
    int8_t index[kMaxNames];
  };
  static constexpr int kTypes = 8;

  // Whether `places` still hold for `type`.
  static bool current(const Places& places, PyTypeObject* type);
  const Places* places_of(PyTypeObject* type);
  const Places* places_found_again(PyTypeObject* type);
  bool find_places(PyTypeObject* type, Places* places);
  void forget_classes_of(PyObject* dict, PyObject* key);

  PyObject* const* names_;
  int count_;
  Places cache_[kTypes];
  int last_ = 0;  // the entry used last
  int next_ = 0;  // the entry to replace next
  bool enabled_ = true;
  uint64_t fast_reads_ = 0;
  uint64_t generic_reads_ = 0;
  AttributeReader* next_reader_ = nullptr;  // every reader, for the watcher
};
