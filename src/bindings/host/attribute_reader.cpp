// The attribute reader: finding each name's place in a class's inline values, and the reads.
#include "bindings/host/attribute_reader.h"

#include <cstring>

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#define PELAKITE_INLINE_VALUES 1
// The layout of the shared keys of a class's instances.
#define Py_BUILD_CORE 1
#include <internal/pycore_dict.h>
#undef Py_BUILD_CORE
#else
#define PELAKITE_INLINE_VALUES 0
#endif

namespace {

#if PELAKITE_INLINE_VALUES
// The inline values of an object whose type has Py_TPFLAGS_MANAGED_DICT, or null once its
// dictionary exists: the word four pointers before the object (pycore_object.h's
// _PyObject_ValuesPointer, whose header does not compile as C++).
PyDictValues* inline_values(PyObject* obj) { return reinterpret_cast<PyDictValues**>(obj)[-4]; }

// The keys of a class whose instances may keep inline values, or null.
PyDictKeysObject* shared_keys(PyTypeObject* type) {
  if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) ||
      !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) ||
      type->tp_getattro != PyObject_GenericGetAttr) {
    return nullptr;
  }
  PyDictKeysObject* keys = reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys;
  return keys != nullptr && keys->dk_kind == DICT_KEYS_SPLIT ? keys : nullptr;
}

bool same_name(PyObject* key, PyObject* name) {
  return key == name || (key != nullptr && PyUnicode_CheckExact(key) &&
                         PyUnicode_Compare(key, name) == 0);
}
#endif

}  // namespace

bool AttributeReader::find_places(PyTypeObject* type, Places* places) {
#if PELAKITE_INLINE_VALUES
  PyDictKeysObject* keys = shared_keys(type);
  if (keys == nullptr) {
    return false;
  }
  // The lookup gives the type its version tag where it had none; without one (the tags ran
  // out) nothing could tell when the places go stale.
  _PyType_Lookup(type, names_[0]);
  if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_version_tag == 0) {
    return false;
  }
  places->type = type;
  places->version = type->tp_version_tag;
  places->keys_used = keys->dk_nentries;
  const PyDictUnicodeEntry* entries = DK_UNICODE_ENTRIES(keys);
  for (int k = 0; k < count_; ++k) {
    places->index[k] = -1;
    // A data descriptor (a property, a slot) comes before the instance's own value.
    PyObject* descriptor = _PyType_Lookup(type, names_[k]);
    if (descriptor != nullptr && Py_TYPE(descriptor)->tp_descr_set != nullptr) {
      continue;
    }
    for (Py_ssize_t i = 0; i < keys->dk_nentries && i < INT8_MAX; ++i) {
      if (same_name(entries[i].me_key, names_[k])) {
        places->index[k] = static_cast<int8_t>(i);
        break;
      }
    }
  }
  return true;
#else
  (void)type;
  (void)places;
  return false;
#endif
}

#if PELAKITE_INLINE_VALUES
// PyType_Modified zeroes the version tag of a changed class, and tags are never given twice.
bool AttributeReader::current(const Places& places, PyTypeObject* type) {
  return places.type == type && places.version == type->tp_version_tag &&
         places.keys_used ==
             reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys->dk_nentries;
}

inline const AttributeReader::Places* AttributeReader::places_of(PyTypeObject* type) {
  return current(cache_[last_], type) ? &cache_[last_] : places_found_again(type);
}

const AttributeReader::Places* AttributeReader::places_found_again(PyTypeObject* type) {
  for (int i = 0; i < kTypes; ++i) {
    if (current(cache_[i], type)) {
      last_ = i;
      return &cache_[i];
    }
  }
  Places found;
  if (!find_places(type, &found)) {
    return nullptr;
  }
  // A changed type takes its old entry's place; a new one the next in turn.
  int slot = -1;
  for (int i = 0; i < kTypes && slot < 0; ++i) {
    if (cache_[i].type == type) {
      slot = i;
    }
  }
  if (slot < 0) {
    slot = next_;
    next_ = (next_ + 1) % kTypes;
  }
  cache_[slot] = found;
  last_ = slot;
  return &cache_[slot];
}
#endif

bool AttributeReader::read(PyObject* obj, int first, int n, Ref* out) {
  assert(first >= 0 && n >= 0 && first + n <= count_);
#if PELAKITE_INLINE_VALUES
  int k = first;
  const int end = first + n;
  while (k < end) {
    // Found afresh after every generic read: that may have run code that changed the class
    // or the instance.
    const Places* places = places_of(Py_TYPE(obj));
    if (places != nullptr) {
      if (PyDictValues* values = inline_values(obj)) {
        int8_t index[kMaxNames];
        memcpy(index, places->index, sizeof index);  // kept apart from the stores below
        for (; k < end && index[k] >= 0; ++k, ++out) {
          PyObject* value = values->values[index[k]];
          if (value == nullptr) {
            break;
          }
          Py_INCREF(value);
          out->reset(value);
        }
        if (k == end) {
          return true;
        }
      }
    }
    out->reset(PyObject_GetAttr(obj, names_[k]));
    if (!*out) {
      return false;
    }
    ++k;
    ++out;
  }
  return true;
#else
  for (int k = first; k < first + n; ++k, ++out) {
    out->reset(PyObject_GetAttr(obj, names_[k]));
    if (!*out) {
      return false;
    }
  }
  return true;
#endif
}
