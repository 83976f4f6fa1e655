// Cache hits remembered natively: the image a type's cache dict holds under a key, found again
// without building and hashing the key tuple. An entry is valid only while the dict's version
// tag is the one seen at the look-up, and version tags are unique in the process, so any change
// to the dict (or a new dict at the same address) leaves the entry unused.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "pixels/rowblit.h"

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

  // The hit under the key, or null when not remembered.
  const Hit* find(PyObject* dict, const int32_t* key, int n) const {
    const Entry& e = entries_[slot(dict, key, n)];
    if (e.dict != dict || e.version != version_of(dict) || e.n != n) {
      return nullptr;
    }
    for (int i = 0; i < n; ++i) {
      if (e.key[i] != key[i]) {
        return nullptr;
      }
    }
    return &e.hit;
  }

  void remember(PyObject* dict, const int32_t* key, int n, const Hit& hit) {
    Entry& e = entries_[slot(dict, key, n)];
    e.dict = dict;
    e.version = version_of(dict);
    e.n = n;
    for (int i = 0; i < n; ++i) {
      e.key[i] = key[i];
    }
    e.hit = hit;
  }

 private:
  struct alignas(64) Entry {  // one cache line
    PyObject* dict = nullptr;
    uint64_t version = 0;
    Hit hit{};
    int32_t n = 0;
    int32_t key[5] = {};
  };
  static constexpr int kSlotBits = 11;

  static uint64_t version_of(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
  }
  static size_t slot(PyObject* dict, const int32_t* key, int n) {
    uint64_t h = reinterpret_cast<uintptr_t>(dict) >> 4;
    for (int i = 0; i < n; ++i) {
      h = (h ^ static_cast<uint32_t>(key[i])) * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<size_t>(h >> (64 - kSlotBits));
  }

  Entry entries_[size_t{1} << kSlotBits];
};
