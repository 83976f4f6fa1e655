// Cache hits remembered natively: the image a type's cache dict holds under a key, found again
// without building and hashing the key tuple. An entry is valid only while the dict's stamp
// (dictstamps.h) is the one seen when it was remembered, and stamps are unique in the process,
// so any change to the dict (or a new dict at the same address) leaves the entry unused; only
// the module's own insert of a new image (store) keeps the stamp, and so the entries.
//
// Entries lie in sets of four, so that a few keys of one set do not push each other out frame
// after frame, and the table doubles (forgetting what it held) once a quarter of it has been
// filled: it grows with the keys that the caches hold, up to a bound.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bindings/particles/dictstamps.h"
#include "sdl/rowblit.h"
#include "support/inline.h"

class HitMemo {
 public:
  // What a hit remembers: the image (borrowed from the dict), the SDL surface it held then and
  // that surface's blend state. Prepared images are the module's own and their blend state is
  // never changed once they are cached, so the state holds while the image holds that surface.
  struct Hit {
    PyObject* image;
    SDL_Surface* surface;
    BlendState state;
  };

  HitMemo() = default;
  HitMemo(const HitMemo&) = delete;
  HitMemo& operator=(const HitMemo&) = delete;
  ~HitMemo() { std::free(entries_); }

  // What tells a changed dict: "dict version tags" or "dict watcher"; null where the memo is
  // never used (the dict watcher could not be had).
  static const char* versions() {
#if PELAKITE_DICT_WATCHERS
    return stamps().unavailable() ? nullptr : "dict watcher";
#else
    return "dict version tags";
#endif
  }
  // Off, every image is looked up in its dict (for comparing the two in benchmarks).
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Images found through the memo so far.
  uint64_t hits() const { return hits_; }

  // The hit under the key, or null when not remembered.
  PELAKITE_ALWAYS_INLINE const Hit* find(PyObject* dict, const int32_t* key, int n) {
    if (entries_ == nullptr || !enabled_) {
      return nullptr;
    }
    const Entry* set = &entries_[set_of(dict, key, n) * kWays];
    for (int way = 0; way < kWays; ++way) {
      const Entry& e = set[way];
      const uint64_t version = e.dict == dict ? stamps().stamp(e.slot, dict) : 0;
      if (e.matches(dict, version, key, n)) {
        ++hits_;
        return &e.hit;
      }
    }
    return nullptr;
  }

  // find(dict, key, n) again where `last` is a hit that find (or this) returned before the
  // table last grew (epoch()): its entry checked as find checks the entries, the hit counted
  // as find counts it, without hashing the key or walking its set. Particles of one type drawn
  // one after another often share their look. Null where find must be asked.
  PELAKITE_ALWAYS_INLINE const Hit* again(PyObject* dict, const int32_t* key, int n,
                                          const Hit* last, uint64_t epoch) {
    if (last == nullptr || epoch != epoch_ || !enabled_) {
      return nullptr;
    }
    const Entry& e = *reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(last) -
                                                     offsetof(Entry, hit));
    const uint64_t version = e.dict == dict ? stamps().stamp(e.slot, dict) : 0;
    if (!e.matches(dict, version, key, n)) {
      return nullptr;
    }
    ++hits_;
    return &e.hit;
  }
  // Changes whenever the table is made anew (which frees the entries find returned).
  uint64_t epoch() const { return epoch_; }

  void remember(PyObject* dict, const int32_t* key, int n, const Hit& hit) {
    if (!enabled_) {
      return;
    }
    const uint32_t slot = stamps().slot_of(dict);
    if (slot == DictStamps::kNoSlot) {
      return;  // a dict without a stamp is looked up every time
    }
    const uint64_t version = stamps().stamp(slot, dict);
    if ((entries_ == nullptr || filled_ * 4 > kWays * sets_) && sets_ < kMaxSets) {
      grow();
    }
    if (entries_ == nullptr) {
      return;  // no memory: every hit is looked up in its dict
    }
    Entry* set = &entries_[set_of(dict, key, n) * kWays];
    // A free way, else the ways in turn. (Whether an entry's dict has changed cannot be asked:
    // the dict may be gone.)
    Entry* e = nullptr;
    for (int way = 0; way < kWays && e == nullptr; ++way) {
      if (set[way].dict == nullptr) {
        e = &set[way];
        ++filled_;
      }
    }
    if (e == nullptr) {
      e = &set[turn_++ % kWays];
    }
    e->dict = dict;
    e->version = version;
    e->n = static_cast<uint32_t>(n);
    e->slot = slot;
    for (int i = 0; i < n; ++i) {
      e->key[i] = key[i];
    }
    e->hit = hit;
  }

  // The module's own insert of a new image into its cache dict (`key` holding the n values,
  // found absent), remembered at once: the dict keeps its stamp, and the entries theirs, where
  // nothing else has changed the dict since they were remembered.
  int store(PyObject* dict, PyObject* key, const int32_t* values, int n, const Hit& hit) {
    if (!enabled_) {
      return PyDict_SetItem(dict, key, hit.image);
    }
    if (stamps().insert_new(dict, key, hit.image) < 0) {
      return -1;
    }
    remember(dict, values, n, hit);
    return 0;
  }

 private:
  struct alignas(64) Entry {  // one cache line
    PyObject* dict;
    uint64_t version;
    Hit hit;
    uint32_t n : 3;
    uint32_t slot : 29;  // the dict's slot among the stamps
    int32_t key[5];

    bool matches(PyObject* d, uint64_t v, const int32_t* k, int count) const {
      if (dict != d || version != v || static_cast<int>(n) != count) {
        return false;
      }
      if (count == 4 || count == 5) {  // every particle key: four values compared at once
        uint64_t mine[2], theirs[2];
        std::memcpy(mine, key, sizeof mine);
        std::memcpy(theirs, k, sizeof theirs);
        return ((mine[0] ^ theirs[0]) | (mine[1] ^ theirs[1])) == 0 &&
               (count == 4 || key[4] == k[4]);
      }
      for (int i = 0; i < count; ++i) {
        if (key[i] != k[i]) {
          return false;
        }
      }
      return true;
    }
  };
  static_assert(sizeof(Entry) == 64, "an entry is one cache line");
  static constexpr int kWays = 4;
  static constexpr size_t kFirstSets = 256;
  static constexpr size_t kMaxSets = size_t{1} << 13;  // 2 MiB of entries

  static DictStamps& stamps() { return cache_dict_stamps(); }
  size_t set_of(PyObject* dict, const int32_t* key, int n) const {
    uint64_t h = reinterpret_cast<uintptr_t>(dict) >> 4;
    if (n == 4 || n == 5) {  // unrolled for every particle key
      h = (h ^ static_cast<uint32_t>(key[0])) * 0x9E3779B97F4A7C15ull;
      h = (h ^ static_cast<uint32_t>(key[1])) * 0x9E3779B97F4A7C15ull;
      h = (h ^ static_cast<uint32_t>(key[2])) * 0x9E3779B97F4A7C15ull;
      h = (h ^ static_cast<uint32_t>(key[3])) * 0x9E3779B97F4A7C15ull;
      if (n == 5) {
        h = (h ^ static_cast<uint32_t>(key[4])) * 0x9E3779B97F4A7C15ull;
      }
    } else {
      for (int i = 0; i < n; ++i) {
        h = (h ^ static_cast<uint32_t>(key[i])) * 0x9E3779B97F4A7C15ull;
      }
    }
    return static_cast<size_t>(h >> 32) & (sets_ - 1);
  }
  void grow() {
    const size_t sets = sets_ == 0 ? kFirstSets : 2 * sets_;
    const size_t bytes = sets * kWays * sizeof(Entry);
    void* memory = std::aligned_alloc(alignof(Entry), bytes);
    if (memory == nullptr) {
      return;  // the table stays as it is
    }
    std::memset(memory, 0, bytes);
    std::free(entries_);
    ++epoch_;
    entries_ = static_cast<Entry*>(memory);
    sets_ = sets;
    filled_ = 0;
  }

  Entry* entries_ = nullptr;
  bool enabled_ = true;
  uint64_t hits_ = 0;
  size_t sets_ = 0;
  size_t filled_ = 0;  // entries ever filled since the table was made
  unsigned turn_ = 0;
  uint64_t epoch_ = 0;
};
