// Stamps of dicts: a stamp seen once matches again only while its dict is unchanged, with one
// exception, the module's own insert of a new key (insert_new), which leaves every mapping the
// dict had as it was and so keeps the dict's stamp where nothing else changed the dict since.
// Stamps come from one counter and are never given twice.
//
// From 3.12 on, where a dict's version tag is no longer to be read, a dict watcher gives a
// watched dict a new stamp on every change, and one that is freed leaves its slot with a last
// new stamp. On 3.11 a slot keeps the version tag its stamp was given for: a dict whose tag
// has moved on has no stamp (0) until its slot is asked for again.
#pragma once

#include <Python.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#if PY_VERSION_HEX >= 0x030C0000
#define PELAKITE_DICT_WATCHERS 1
#else
#define PELAKITE_DICT_WATCHERS 0
#endif

class DictStamps {
 public:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static constexpr uint32_t kMaxSlots = uint32_t{1} << 24;

  DictStamps() = default;
  DictStamps(const DictStamps&) = delete;
  DictStamps& operator=(const DictStamps&) = delete;

  // The slot of `dict`, whose stamp is its current one from now on; kNoSlot where it cannot be
  // had (the interpreter's watchers are all taken, or memory ran out), with no error left set.
  uint32_t slot_of(PyObject* dict);
  // The stamp of the dict that was given `slot` (`dict`, alive, on 3.11), 0 for none.
  uint64_t stamp(uint32_t slot, [[maybe_unused]] PyObject* dict) const {
#if PELAKITE_DICT_WATCHERS
    return slots_[slot].stamp;
#else
    const Slot& s = slots_[slot];
    return s.dict == dict && s.version == version_of(dict) ? s.stamp : 0;
#endif
  }
  // PyDict_SetItem of a key that the caller found absent: the dict keeps its stamp where the
  // insert was the only change since the stamp was given.
  int insert_new(PyObject* dict, PyObject* key, PyObject* value);
#if PELAKITE_DICT_WATCHERS
  // Whether the watcher was asked for and none was free.
  bool unavailable() const { return no_watcher_; }
#endif

 private:
#if PELAKITE_DICT_WATCHERS
  struct Slot {
    PyObject* dict;  // not owned; null for a free slot
    uint64_t stamp;
  };
  static int on_event(PyDict_WatchEvent event, PyObject* dict, PyObject* key, PyObject* value);
  void changed(PyDict_WatchEvent event, PyObject* dict, PyObject* key);
  uint32_t watched_slot(PyObject* dict);

  int watcher_ = -1;
  bool no_watcher_ = false;  // tried once, and none was free
  std::vector<uint32_t> free_;
  // The insert under way in insert_new, whose event leaves the stamp as it is.
  PyObject* own_dict_ = nullptr;
  PyObject* own_key_ = nullptr;
#else
  struct Slot {
    PyObject* dict;  // not owned, and perhaps gone: only compared
    uint64_t version;
    uint64_t stamp;
  };
  // Read only of a live dict.
  static uint64_t version_of(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
  }
  static uint64_t next_version();
  void forget_all();

  size_t used_ = 0;  // slots given since the last forget_all
#endif
  uint64_t next_stamp_ = 1;
  std::vector<Slot> slots_;
  std::unordered_map<PyObject*, uint32_t> slot_index_;
};

// The stamps the particle cache's hit memo keys on (inline: read for every particle).
extern DictStamps g_cache_dict_stamps;
inline DictStamps& cache_dict_stamps() { return g_cache_dict_stamps; }
