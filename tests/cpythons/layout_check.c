/* The layouts in src/bindings/host/cpython_layout.h held against the interpreter's own internal
   headers (which compile as C only): each struct field at the same place, and each accessor
   reaching the same word as the interpreter's, on a made-up object. Exits 0 when all agree, or
   when the module knows no layout for this interpreter (its readers are then generic). */
#define Py_BUILD_CORE 1
#include <Python.h>
#include <internal/pycore_dict.h>
#include <internal/pycore_object.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "bindings/host/cpython_layout.h"

#if PELAKITE_KNOWN_LAYOUT
#define SAME_FIELD(theirs, ours, field) \
  _Static_assert(offsetof(theirs, field) == offsetof(ours, field), #field " moved")
SAME_FIELD(PyDictKeysObject, pelakite_dict_keys, dk_log2_index_bytes);
SAME_FIELD(PyDictKeysObject, pelakite_dict_keys, dk_kind);
SAME_FIELD(PyDictKeysObject, pelakite_dict_keys, dk_nentries);
_Static_assert(offsetof(PyDictKeysObject, dk_indices) == sizeof(pelakite_dict_keys),
               "the index table moved");
SAME_FIELD(PyDictUnicodeEntry, pelakite_unicode_entry, me_key);
_Static_assert(sizeof(PyDictUnicodeEntry) == sizeof(pelakite_unicode_entry), "entries resized");
_Static_assert(DICT_KEYS_SPLIT == PELAKITE_DICT_KEYS_SPLIT, "shared keys are of another kind");
#if PY_VERSION_HEX >= 0x030D0000
SAME_FIELD(PyDictValues, pelakite_inline_values, capacity);
SAME_FIELD(PyDictValues, pelakite_inline_values, valid);
SAME_FIELD(PyDictValues, pelakite_inline_values, values);
_Static_assert(MANAGED_DICT_OFFSET == -3 * (Py_ssize_t)sizeof(PyObject*),
               "the dictionary word moved");
#endif

int main(void) {
  /* A made-up object: words before and after its head, keys with entries after their index. */
  static PyObject* words[64];
  PyObject* obj = (PyObject*)&words[8];
  static union {
    PyDictKeysObject keys;
    char bytes[512];
  } k;
  static PyObject* values[8];
  Py_ssize_t capacity = 0;
  PyObject** ours;
  PyObject** theirs;
  for (int i = 0; i < 64; ++i) {
    words[i] = (PyObject*)(uintptr_t)(0x1000 + 16 * i);
  }
#if PY_VERSION_HEX >= 0x030D0000
  pelakite_inline_values* inline_values = (pelakite_inline_values*)((char*)obj + sizeof(PyObject));
  inline_values->capacity = 7;
  inline_values->valid = 1;
  ours = pelakite_instance_values(obj, &capacity);
  theirs = _PyObject_InlineValues(obj)->values;
  if (capacity != 7) {
    ours = NULL;
  }
#elif PY_VERSION_HEX >= 0x030C0000
  _PyDictOrValues_SetValues(_PyObject_DictOrValuesPointer(obj), (PyDictValues*)values);
  ours = pelakite_instance_values(obj, &capacity);
  theirs = _PyDictOrValues_GetValues(*_PyObject_DictOrValuesPointer(obj))->values;
#else
  *_PyObject_ValuesPointer(obj) = (PyDictValues*)values;
  ours = pelakite_instance_values(obj, &capacity);
  theirs = (*_PyObject_ValuesPointer(obj))->values;
#endif
  if (ours != theirs) {
    fprintf(stderr, "instance values: %p where the interpreter finds %p\n", (void*)ours,
            (void*)theirs);
    return 1;
  }
  k.keys.dk_log2_index_bytes = 4;
  if ((void*)pelakite_unicode_entries((pelakite_dict_keys*)&k.keys) !=
      (void*)DK_UNICODE_ENTRIES(&k.keys)) {
    fprintf(stderr, "the entries of shared keys are elsewhere\n");
    return 1;
  }
  (void)values;
  printf("layouts of CPython %s agree\n", PY_VERSION);
  return 0;
}
#else
int main(void) {
  printf("no known layout for CPython %s: the readers are generic\n", PY_VERSION);
  return 0;
}
#endif
