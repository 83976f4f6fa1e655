// Dict stamps: through a dict watcher from CPython 3.12 on, from dict version tags on 3.11.
#include "bindings/particles/dictstamps.h"

#include <new>

DictStamps g_cache_dict_stamps;

#if PELAKITE_DICT_WATCHERS

uint32_t DictStamps::slot_of(PyObject* dict) {
  if (watcher_ < 0) {
    if (no_watcher_) {
      return kNoSlot;
    }
    watcher_ = PyDict_AddWatcher(on_event);
    if (watcher_ < 0) {
      PyErr_Clear();  // the memo goes without; every hit is looked up in its dict
      no_watcher_ = true;
      return kNoSlot;
    }
  }
  auto found = slot_index_.find(dict);
  if (found != slot_index_.end()) {
    return found->second;
  }
  try {
    return watched_slot(dict);
  } catch (const std::bad_alloc&) {
    return kNoSlot;  // nothing was taken
  }
}

// A new slot for a dict that has none, the dict watched from now on.
uint32_t DictStamps::watched_slot(PyObject* dict) {
  if (free_.empty()) {
    if (slots_.size() >= kMaxSlots) {
      return kNoSlot;
    }
    slots_.push_back(Slot{nullptr, 0});
    free_.reserve(slots_.size());  // so that freeing a slot never needs memory
    free_.push_back(static_cast<uint32_t>(slots_.size() - 1));
  }
  const uint32_t slot = free_.back();
  slot_index_.emplace(dict, slot);
  free_.pop_back();
  if (PyDict_Watch(watcher_, dict) < 0) {
    PyErr_Clear();
    slot_index_.erase(dict);
    free_.push_back(slot);
    return kNoSlot;
  }
  slots_[slot] = Slot{dict, next_stamp_++};
  return slot;
}

int DictStamps::insert_new(PyObject* dict, PyObject* key, PyObject* value) {
  // Python code that the insert runs (a stored key's __eq__) may insert elsewhere: its own
  // insert_new forgets this one, whose event then gives a new stamp.
  own_dict_ = dict;
  own_key_ = key;
  const int result = PyDict_SetItem(dict, key, value);
  own_dict_ = own_key_ = nullptr;
  return result;
}

void DictStamps::changed(PyDict_WatchEvent event, PyObject* dict, PyObject* key) {
  if (event == PyDict_EVENT_ADDED && dict == own_dict_ && key == own_key_) {
    own_dict_ = own_key_ = nullptr;  // a new key of the module's own: no mapping changes
    return;
  }
  auto found = slot_index_.find(dict);
  if (found == slot_index_.end()) {
    return;  // not given a slot (cannot happen: only dicts with slots are watched)
  }
  const uint32_t slot = found->second;
  slots_[slot].stamp = next_stamp_++;
  if (event == PyDict_EVENT_DEALLOCATED) {
    slots_[slot].dict = nullptr;
    slot_index_.erase(found);
    free_.push_back(slot);  // within the room reserved when the slot was made
  }
}

// Called before each change: the new stamp is in place before anything can look again.
int DictStamps::on_event(PyDict_WatchEvent event, PyObject* dict, PyObject* key, PyObject*) {
  g_cache_dict_stamps.changed(event, dict, key);
  return 0;
}

#else

namespace {
// Slots of dicts that may be long gone are kept until this many have been given; then every
// slot is forgotten at once (and with it every stamp given).
constexpr size_t kVersionSlots = size_t{1} << 16;
}  // namespace

uint32_t DictStamps::slot_of(PyObject* dict) {
  const uint64_t version = version_of(dict);
  auto found = slot_index_.find(dict);
  if (found != slot_index_.end()) {
    Slot& s = slots_[found->second];
    if (s.version != version) {
      s = Slot{dict, version, next_stamp_++};  // changed since: what was stamped is not valid
    }
    return found->second;
  }
  try {
    if (used_ == kVersionSlots) {
      forget_all();
    }
    if (used_ == slots_.size()) {
      slots_.push_back(Slot{nullptr, 0, 0});
    }
    const auto slot = static_cast<uint32_t>(used_);
    slot_index_.emplace(dict, slot);
    slots_[slot] = Slot{dict, version, next_stamp_++};
    ++used_;
    return slot;
  } catch (const std::bad_alloc&) {
    return kNoSlot;  // nothing was taken
  }
}

// Slots are not freed (their stamps' entries may still name them), only emptied.
void DictStamps::forget_all() {
  for (Slot& s : slots_) {
    s = Slot{nullptr, 0, 0};
  }
  slot_index_.clear();
  used_ = 0;
}

// The version tag that the next change of any dict takes, read from a dict made for it, or 0.
uint64_t DictStamps::next_version() {
  PyObject* probe = PyDict_New();
  if (probe == nullptr) {
    PyErr_Clear();  // the insert goes on; the dict's stamp is given anew
    return 0;
  }
  const uint64_t version = version_of(probe) + 1;
  Py_DECREF(probe);
  return version;
}

int DictStamps::insert_new(PyObject* dict, PyObject* key, PyObject* value) {
  auto found = slot_index_.find(dict);
  if (found == slot_index_.end()) {
    return PyDict_SetItem(dict, key, value);
  }
  const uint32_t slot = found->second;
  // Every change of any dict takes the next version tag of one counter: the dict holding the
  // one after the probe's, one key more, means the insert was the only change in between.
  const uint64_t next = next_version();
  const Slot before = slots_[slot];
  const bool current = before.dict == dict && before.version == version_of(dict);
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  if (PyDict_SetItem(dict, key, value) < 0) {
    return -1;
  }
  Slot& now = slots_[slot];  // Python code in between may have given the slot anew
  if (current && next != 0 && now.dict == dict && now.version == before.version &&
      now.stamp == before.stamp && version_of(dict) == next && PyDict_GET_SIZE(dict) == size + 1) {
    now.version = next;
  }
  return 0;
}

#endif
