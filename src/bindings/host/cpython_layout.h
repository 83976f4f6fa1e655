// The few parts of CPython's private object layout that the attribute reader reads: the shared
// keys of a class's instances and where an instance keeps its values. Known for CPython 3.11 to
// 3.13 with the GIL, which lay them out in three ways; elsewhere PELAKITE_KNOWN_LAYOUT is 0 and
// the reader uses the public calls alone. Plain C, so that tests/layout/check_layout.c can hold
// each definition against the interpreter's own internal headers.
#pragma once

#include <Python.h>
#include <stdint.h>

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
#define PELAKITE_KNOWN_LAYOUT 1
#else
#define PELAKITE_KNOWN_LAYOUT 0
#endif

#if PELAKITE_KNOWN_LAYOUT

// The fixed part of a PyDictKeysObject; its index table and then its entries follow.
typedef struct {
  Py_ssize_t dk_refcnt;
  uint8_t dk_log2_size;
  uint8_t dk_log2_index_bytes;
  uint8_t dk_kind;
  uint32_t dk_version;
  Py_ssize_t dk_usable;
  Py_ssize_t dk_nentries;
} pelakite_dict_keys;

// An entry of a dict whose keys are all str (shared keys are such a dict).
typedef struct {
  PyObject* me_key;
  PyObject* me_value;
} pelakite_unicode_entry;

// dk_kind of the keys shared by the instances of a class.
#define PELAKITE_DICT_KEYS_SPLIT 2

static inline pelakite_unicode_entry* pelakite_unicode_entries(pelakite_dict_keys* keys) {
  return (pelakite_unicode_entry*)((char*)(keys + 1) + ((size_t)1 << keys->dk_log2_index_bytes));
}

#if PY_VERSION_HEX >= 0x030D0000
// 3.13: the values lie right after the object's head, with a header of their own; `valid` is
// cleared once they have moved into the instance's dictionary.
typedef struct {
  uint8_t capacity;
  uint8_t size;
  uint8_t embedded;
  uint8_t valid;
  PyObject* values[1];
} pelakite_inline_values;
#endif

// Whether instances of `type` may keep their attributes in values laid out by the class's
// shared keys (a class statement's class whose attribute reads are the generic ones).
static inline int pelakite_may_have_inline_values(PyTypeObject* type) {
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) ||
      !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) ||
      type->tp_getattro != PyObject_GenericGetAttr) {
    return 0;
  }
#if PY_VERSION_HEX >= 0x030D0000
  // The values follow the object's head only where the class adds nothing to it.
  return PyType_HasFeature(type, Py_TPFLAGS_INLINE_VALUES) &&
         type->tp_basicsize == (Py_ssize_t)sizeof(PyObject);
#else
  return 1;
#endif
}

// The values of an instance of such a class, or null once they have moved into its
// dictionary; *capacity is how many there is room for.
static inline PyObject** pelakite_instance_values(PyObject* obj, Py_ssize_t* capacity) {
#if PY_VERSION_HEX >= 0x030D0000
  pelakite_inline_values* values = (pelakite_inline_values*)((char*)obj + sizeof(PyObject));
  if (!values->valid) {
    return NULL;
  }
  *capacity = values->capacity;
  return values->values;
#elif PY_VERSION_HEX >= 0x030C0000
  // 3.12: the word three pointers before the object holds the dictionary, or the values'
  // address less one.
  char* word = ((char**)obj)[-3];
  if (((uintptr_t)word & 1) == 0) {
    return NULL;
  }
  *capacity = PY_SSIZE_T_MAX;  // made as large as the shared keys can ever grow
  return (PyObject**)(word + 1);
#else
  // 3.11: the word four pointers before the object points at the values, or is null.
  PyObject** values = ((PyObject***)obj)[-4];
  *capacity = PY_SSIZE_T_MAX;  // made as large as the shared keys can ever grow
  return values;
#endif
}

#endif  // PELAKITE_KNOWN_LAYOUT
