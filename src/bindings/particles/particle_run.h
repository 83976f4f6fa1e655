// Particles drawn one after another in one call share what they read of Python objects: the
// display's surface and, for the last few particle types met, the type record and its shape are
// read once and kept while nothing can have changed them. With a draw list, Python code runs
// only after the list is flushed (drawlist.h), so they are read again after each flush; without
// one, a run draws one particle.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstdint>

#include "bindings/particles/hitmemo.h"
#include "bindings/particles/particles.h"

class DrawList;

// The hit memo's last answer for a type, and the memo's epoch then (HitMemo::again).
struct LastHit {
  const HitMemo::Hit* hit;
  uint64_t epoch;
};

class ParticleRun {
 public:
  ParticleRun(int32_t xoff, int32_t yoff, DrawList* list);
  ParticleRun(const ParticleRun&) = delete;
  ParticleRun& operator=(const ParticleRun&) = delete;

  // Steps p and draws it while it lives, offset by the run's offsets, as
  // CParticle_dec_ttl_and_render does; -1 (Python error set) only when the cache cannot take a
  // prepared image.
  int step_and_render(CParticle* p);

 private:
  // Filled as a type is met (the array is left unset: a run of one call draws one particle).
  struct TypeSlot {
    PyObject* handle;  // the type's handle: particles hold theirs for their life
    CParticleType* type;
    SDL_Surface* shape;  // particle_shape(type)
    LastHit last;
  };
  static constexpr unsigned kSlots = 4;

  TypeSlot& slot_of(PyObject* handle) {
    for (unsigned i = 0; i < filled_; ++i) {
      if (slots_[i].handle == handle) {
        return slots_[i];
      }
    }
    return fill_slot(handle);
  }
  TypeSlot& fill_slot(PyObject* handle);
  void read_again();

  DrawList* list_;
  int32_t xoff_, yoff_;
  uint64_t flushes_ = 0;  // the list's count when the display and the slots were read
  SDL_Surface* screen_ = nullptr;
  TypeSlot slots_[kSlots];
  unsigned filled_ = 0;  // the slots read since the display was
  unsigned next_ = 0;    // the slot a fifth type takes
};
