// Cache hits remembered natively: the image a type's cache dict holds under a key, found again
// without building and hashing the key tuple. An entry is valid only while the dict's version
// tag is the one seen at the look-up, and version tags are unique in the process, so any change
// to the dict (or a new dict at the same address) leaves the entry unused.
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

#include "sdl/rowblit.h"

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

  // The hit under the key, or null when not remembered.
  const Hit* find(PyObject* dict, const int32_t* key, int n) const {
    if (entries_ == nullptr) {
      return nullptr;
    }
    const Entry* set = &entries_[set_of(dict, key, n) * kWays];
    const uint64_t version = version_of(dict);
    for (int way = 0; way < kWays; ++way) {
      if (set[way].matches(dict, version, key, n)) {
        return &set[way].hit;
      }
    }
    return nullptr;
  }

  void remember(PyObject* dict, const int32_t* key, int n, const Hit& hit) {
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
    e->version = version_of(dict);
    e->n = n;
    for (int i = 0; i < n; ++i) {
      e->key[i] = key[i];
    }
    e->hit = hit;
  }

 private:
  struct alignas(64) Entry {  // one cache line
    PyObject* dict;
    uint64_t version;
    Hit hit;
    int32_t n;
    int32_t key[5];

    bool matches(PyObject* d, uint64_t v, const int32_t* k, int count) const {
      if (dict != d || version != v || n != count) {
        return false;
      }
      for (int i = 0; i < count; ++i) {
        if (key[i] != k[i]) {
          return false;
        }
      }
      return true;
    }
  };
  static constexpr int kWays = 4;
  static constexpr size_t kFirstSets = 256;
  static constexpr size_t kMaxSets = size_t{1} << 13;  // 2 MiB of entries

  // Read only of a live dict, the one looked up.
  static uint64_t version_of(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
  }
  size_t set_of(PyObject* dict, const int32_t* key, int n) const {
    uint64_t h = reinterpret_cast<uintptr_t>(dict) >> 4;
    for (int i = 0; i < n; ++i) {
      h = (h ^ static_cast<uint32_t>(key[i])) * 0x9E3779B97F4A7C15ull;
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
    entries_ = static_cast<Entry*>(memory);
    sets_ = sets;
    filled_ = 0;
  }

  Entry* entries_ = nullptr;
  size_t sets_ = 0;
  size_t filled_ = 0;  // entries ever filled since the table was made
  unsigned turn_ = 0;
};
