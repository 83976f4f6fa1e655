// The attribute reader: finding each name's place in a class's inline values, and the reads.
#include "bindings/host/attribute_reader.h"

#include <cstring>

#include "bindings/host/cpython_layout.h"

#if PELAKITE_KNOWN_LAYOUT
namespace {

// The keys of a class whose instances may keep inline values, or null.
pelakite_dict_keys* shared_keys(PyTypeObject* type) {
  auto* keys = reinterpret_cast<pelakite_dict_keys*>(
      reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys);
  return keys != nullptr && keys->dk_kind == PELAKITE_DICT_KEYS_SPLIT ? keys : nullptr;
}

#if PY_VERSION_HEX >= 0x030C0000
AttributeReader* g_readers = nullptr;  // every reader, linked through next_reader_
int g_class_watcher = -1;
bool g_no_class_watcher = false;

int on_class_dict_event(PyDict_WatchEvent event, PyObject* dict, PyObject* key, PyObject*) {
  const bool whole = event == PyDict_EVENT_CLEARED || event == PyDict_EVENT_CLONED ||
                     event == PyDict_EVENT_DEALLOCATED;
  AttributeReader::class_dict_changing(dict, whole ? nullptr : key);
  return 0;
}

// Watches the dictionaries of the classes in `type`'s MRO (built-in classes cannot change).
bool watch_classes(PyTypeObject* type) {
  if (g_class_watcher < 0) {
    if (g_no_class_watcher) {
      return false;
    }
    g_class_watcher = PyDict_AddWatcher(on_class_dict_event);
    if (g_class_watcher < 0) {
      PyErr_Clear();  // every read stays generic
      g_no_class_watcher = true;
      return false;
    }
  }
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
    if (!PyType_HasFeature(base, Py_TPFLAGS_HEAPTYPE)) {
      continue;
    }
    if (base->tp_dict == nullptr || PyDict_Watch(g_class_watcher, base->tp_dict) < 0) {
      PyErr_Clear();
      return false;
    }
  }
  return mro != nullptr;
}

// Whether a change under `key` may change what reading one of `names` gives: the name itself,
// or a special name (__getattr__, __getattribute__, ...). A class attribute counting instances,
// say, changes none.
bool may_change_reads(PyObject* key, PyObject* const* names, int count) {
  if (key == nullptr || !PyUnicode_CheckExact(key)) {
    return true;
  }
  if (PyUnicode_GET_LENGTH(key) >= 2 && PyUnicode_READ_CHAR(key, 0) == '_' &&
      PyUnicode_READ_CHAR(key, 1) == '_') {
    return true;
  }
  for (int k = 0; k < count; ++k) {
    if (key == names[k] || PyUnicode_Compare(key, names[k]) == 0) {
      return true;
    }
  }
  return false;
}
#else
// The class's version tag, given to it here where it has none; 0 where it cannot have one
// (the tags ran out), and then nothing could tell when places found now go stale.
unsigned int version_tag(PyTypeObject* type, PyObject* name) {
  _PyType_Lookup(type, name);  // gives the tag on the way
  return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
}
#endif

bool same_name(PyObject* key, PyObject* name) {
  return key == name || (key != nullptr && PyUnicode_CheckExact(key) &&
                         PyUnicode_Compare(key, name) == 0);
}

}  // namespace
#endif

AttributeReader::AttributeReader(PyObject* const* names, int count) : names_(names), count_(count) {
  assert(count >= 0 && count <= kMaxNames);
#if PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030C0000
  next_reader_ = g_readers;
  g_readers = this;
#endif
}

AttributeReader::~AttributeReader() {
#if PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030C0000
  for (AttributeReader** link = &g_readers; *link != nullptr; link = &(*link)->next_reader_) {
    if (*link == this) {
      *link = next_reader_;
      break;
    }
  }
  // The MROs are left held: the interpreter may be gone by now.
#endif
}

void AttributeReader::class_dict_changing(PyObject* dict, PyObject* key) {
#if PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030C0000
  for (AttributeReader* reader = g_readers; reader != nullptr; reader = reader->next_reader_) {
    reader->forget_classes_of(dict, key);
  }
#else
  (void)dict;
  (void)key;
#endif
}

// Only marks the places stale: the MRO it holds is let go where the entry is next replaced, as
// letting it go here could free a class whose dictionary is being changed.
void AttributeReader::forget_classes_of(PyObject* dict, PyObject* key) {
#if PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030C0000
  if (!may_change_reads(key, names_, count_)) {
    return;
  }
  for (Places& places : cache_) {
    for (Py_ssize_t i = 0; places.mro != nullptr && !places.stale &&
                           i < PyTuple_GET_SIZE(places.mro); ++i) {
      if (reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(places.mro, i))->tp_dict == dict) {
        places.stale = true;
      }
    }
  }
#else
  (void)dict;
  (void)key;
#endif
}

const char* AttributeReader::layout() {
#if PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030D0000
  return "inline values after the object head (CPython 3.13)";
#elif PELAKITE_KNOWN_LAYOUT && PY_VERSION_HEX >= 0x030C0000
  return "values behind the managed dict word (CPython 3.12)";
#elif PELAKITE_KNOWN_LAYOUT
  return "values before the object head (CPython 3.11)";
#else
  return nullptr;
#endif
}

bool AttributeReader::find_places(PyTypeObject* type, Places* places) {
#if PELAKITE_KNOWN_LAYOUT
  if (!pelakite_may_have_inline_values(type)) {
    return false;
  }
  pelakite_dict_keys* keys = shared_keys(type);
  if (keys == nullptr) {
    return false;
  }
#if PY_VERSION_HEX >= 0x030C0000
  if (!watch_classes(type)) {
    return false;
  }
  places->mro = type->tp_mro;  // a new reference is taken once the entry is stored
#else
  const unsigned int version = version_tag(type, names_[0]);
  if (version == 0) {
    return false;
  }
  places->version = version;
#endif
  places->type = type;
  places->stale = false;
  places->keys = keys;
  places->keys_used = keys->dk_nentries;
  places->last_index = -1;
  const pelakite_unicode_entry* entries = pelakite_unicode_entries(keys);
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
        if (i > places->last_index) {
          places->last_index = static_cast<int8_t>(i);
        }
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

#if PELAKITE_KNOWN_LAYOUT
bool AttributeReader::current(const Places& places, PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
  // A new MRO (bases assigned) is another tuple: the held one keeps its address.
  if (places.type != type || places.stale || places.mro != type->tp_mro ||
      type->tp_getattro != PyObject_GenericGetAttr) {
    return false;
  }
#else
  // PyType_Modified zeroes the version tag of a changed class, and tags are never given twice.
  if (places.type != type || places.version != type->tp_version_tag) {
    return false;
  }
#endif
  auto* keys = reinterpret_cast<pelakite_dict_keys*>(
      reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys);
  return keys == places.keys && keys->dk_nentries == places.keys_used;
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
  PyObject* old_mro = cache_[slot].mro;
  cache_[slot] = found;
  Py_XINCREF(found.mro);
  last_ = slot;
  Py_XDECREF(old_mro);  // last: may free classes, and run code that changes this one
  return current(cache_[slot], type) ? &cache_[slot] : nullptr;
}
#endif

bool AttributeReader::read(PyObject* obj, int first, int n, Ref* out) {
  assert(first >= 0 && n >= 0 && first + n <= count_);
  int k = first;
  const int end = first + n;
#if PELAKITE_KNOWN_LAYOUT
  while (k < end && enabled_) {
    // Found afresh after every generic read: that may have run code that changed the class
    // or the instance.
    const Places* places = places_of(Py_TYPE(obj));
    if (places != nullptr) {
      Py_ssize_t capacity;
      PyObject** values = pelakite_instance_values(obj, &capacity);
      if (values != nullptr && places->last_index < capacity) {
        int8_t index[kMaxNames];
        memcpy(index, places->index, sizeof index);  // kept apart from the stores below
        const int from = k;
        for (; k < end && index[k] >= 0; ++k, ++out) {
          PyObject* value = values[index[k]];
          if (value == nullptr) {
            break;
          }
          Py_INCREF(value);
          out->reset(value);
        }
        fast_reads_ += static_cast<uint64_t>(k - from);
        if (k == end) {
          return true;
        }
      }
    }
    ++generic_reads_;
    out->reset(PyObject_GetAttr(obj, names_[k]));
    if (!*out) {
      return false;
    }
    ++k;
    ++out;
  }
#endif
  for (; k < end; ++k, ++out) {
    ++generic_reads_;
    out->reset(PyObject_GetAttr(obj, names_[k]));
    if (!*out) {
      return false;
    }
  }
  return true;
}
