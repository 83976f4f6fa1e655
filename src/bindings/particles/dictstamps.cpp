// Dict stamps through a dict watcher: the slots, and the watcher's callback.
#include "bindings/particles/dictstamps.h"

#if PELAKITE_DICT_WATCHERS

#include <new>

namespace {
DictStamps g_stamps;
}  // namespace

DictStamps& cache_dict_stamps() { return g_stamps; }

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
  } catch (const std::bad_alloc&) {
    return kNoSlot;  // nothing was taken
  }
}

void DictStamps::changed(PyObject* dict, bool freed) {
  auto found = slot_index_.find(dict);
  if (found == slot_index_.end()) {
    return;  // not given a slot (cannot happen: only dicts with slots are watched)
  }
  const uint32_t slot = found->second;
  slots_[slot].stamp = next_stamp_++;
  if (freed) {
    slots_[slot].dict = nullptr;
    slot_index_.erase(found);
    free_.push_back(slot);  // within the room reserved when the slot was made
  }
}

// Called before each change: the new stamp is in place before anything can look again.
int DictStamps::on_event(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
  g_stamps.changed(dict, event == PyDict_EVENT_DEALLOCATED);
  return 0;
}

#endif
