// Stamps of dicts, for CPython 3.12 on, where a dict's version tag is no longer to be read: a
// dict watcher gives a watched dict a new stamp on every change, and one that is freed leaves
// its slot with a last new stamp. Stamps come from one counter and are never given twice, so a
// stamp seen once matches again only while its dict is unchanged.
#pragma once

#include <Python.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#if PY_VERSION_HEX >= 0x030C0000
#define PELAKITE_DICT_WATCHERS 1

class DictStamps {
 public:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static constexpr uint32_t kMaxSlots = uint32_t{1} << 24;

  DictStamps() = default;
  DictStamps(const DictStamps&) = delete;
  DictStamps& operator=(const DictStamps&) = delete;

  // The slot of `dict`, which is watched from now on; kNoSlot where it cannot be watched (the
  // interpreter's watchers are all taken, or memory ran out), with no error left set.
  uint32_t slot_of(PyObject* dict);
  uint64_t stamp(uint32_t slot) const { return slots_[slot].stamp; }
  // Whether the watcher was asked for and none was free.
  bool unavailable() const { return no_watcher_; }

 private:
  struct Slot {
    PyObject* dict;  // not owned; null for a free slot
    uint64_t stamp;
  };
  static int on_event(PyDict_WatchEvent event, PyObject* dict, PyObject* key, PyObject* value);
  void changed(PyObject* dict, bool freed);

  int watcher_ = -1;
  bool no_watcher_ = false;  // tried once, and none was free
  uint64_t next_stamp_ = 1;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::unordered_map<PyObject*, uint32_t> slot_index_;
};

// The stamps the particle cache's hit memo keys on.
DictStamps& cache_dict_stamps();

#else
#define PELAKITE_DICT_WATCHERS 0
#endif
