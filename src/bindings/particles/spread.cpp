// The batch path's particles prepared on helper threads. A chunk of the list is prepared at
// once: the calling thread reads the handles, then every thread, the calling thread among them,
// steps particles on copies of their records and finds their looks. While a chunk is prepared no
// Python code runs (the calling thread holds the interpreter and runs only this), so the helpers
// may read the types' handles. The calling thread then takes the chunk in order, as the loop
// would: a particle whose record is still the one it was prepared from gets the stepped copy,
// any other is stepped there and then. Once something may have run Python code (the draw list
// is flushed before anything that can), each particle after it is taken from the list again and
// its handle, type and shape are checked as well. A type whose step draws random numbers is
// stepped by the calling thread in its turn, so that the draws come in the loop's order.
#include "bindings/particles/spread.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "bindings/host/ref.h"
#include "bindings/particles/drawlist.h"
#include "bindings/particles/drawn_particle.h"
#include "bindings/particles/particles.h"
#include "support/band_workers.h"

namespace {

enum class Prepared : uint8_t {
  kLoop,    // left to the calling thread: a bad handle, or a type whose step draws numbers
  kDead,    // stepped, its life over
  kAlive,   // stepped, alive, with nothing to draw
  kDraw,    // stepped, alive, with its look found
};

struct Slot {
  PyObject* handle;
  CParticle* p;  // null for a bad handle
  CParticleType* t;
  SDL_Surface* shape;
  int shape_w, shape_h;
  Prepared state;
  CParticle before, after;  // the record as prepared from, and as stepped
  DrawnParticle drawn;
};

// The largest chunk: large enough that waking the workers costs little, small enough that its
// slots stay in the caches.
constexpr Py_ssize_t kMaxChunk = 8192;
// A frame of fewer particles is drawn by the loop, and a chunk of fewer than half as many is
// prepared by the calling thread alone. 0: every frame is drawn by the loop, which is faster on
// the machines measured so far (the calling thread's share, the blits' planning and queuing,
// bounds the frame, and taking prepared particles from other cores costs it more than it saves).
Py_ssize_t g_spread_min = 0;
// Indexes a thread takes at a time, and how far ahead it asks for handles and records.
constexpr size_t kBlock = 64;
constexpr size_t kHandleAhead = 16, kRecordAhead = 8;
// How far ahead the calling thread asks for the handles and records it takes (and twice as far
// for the slots): the helpers have them in their caches.
constexpr size_t kTakeAhead = 16;

// What the particle at *p, stepped, needs next, found from its record and type alone.
Prepared look_of(Slot& s, const CParticle* p, int xoff, int yoff) {
  if (p->ttl <= 0) {
    return Prepared::kDead;
  }
  s.shape = particle_shape(s.t);
  if (s.shape == nullptr || !drawn_particle(p, s.t, s.shape, xoff, yoff, &s.drawn)) {
    return Prepared::kAlive;
  }
  s.shape_w = s.shape->w;
  s.shape_h = s.shape->h;
  return Prepared::kDraw;
}

class Chunk {
 public:
  ~Chunk() { delete[] slots_; }
  // False without the memory for a chunk.
  bool ready() {
    if (slots_ == nullptr) {
      slots_ = new (std::nothrow) Slot[kMaxChunk];
    }
    return slots_ != nullptr;
  }

  // Prepares the n particles of items (n at most kMaxChunk), on every thread where shared.
  void prepare(PyObject* const* items, Py_ssize_t n, int xoff, int yoff, bool shared) {
    items_ = items;
    n_ = static_cast<size_t>(n);
    xoff_ = xoff;
    yoff_ = yoff;
    type_lookups_ = g_type_lookups;
    next_.store(0, std::memory_order_relaxed);
    read_.store(false, std::memory_order_relaxed);
    const int helpers = band_workers::threads() - 1;
    const bool started = shared && helpers > 0 && band_workers::start_helpers(helpers, job, this);
    read_handles();
    read_.store(true, std::memory_order_release);
    work();
    if (started) {
      band_workers::finish_helpers();
    }
  }

  Slot& operator[](size_t j) { return slots_[j]; }
  size_t size() const { return n_; }
  // Whether no type may have changed since the chunk was prepared.
  bool types_kept() const { return g_type_lookups == type_lookups_; }

 private:
  static void job(void* self, int, int) { static_cast<Chunk*>(self)->work(); }

  // The handles' records, read by the calling thread while the helpers wake: the handles stay
  // in its cache for what it does with them next.
  void read_handles() {
    for (size_t j = 0; j < n_; ++j) {
      if (j + kHandleAhead < n_) {
        __builtin_prefetch(items_[j + kHandleAhead]);
      }
      slots_[j].handle = items_[j];
      slots_[j].p = static_cast<CParticle*>(capsule_record(items_[j], kParticleCapsule));
    }
  }

  void work() {
    while (!read_.load(std::memory_order_acquire)) {
      band_workers::spin_pause();  // while the handles are read
    }
    for (;;) {
      const size_t begin = next_.fetch_add(kBlock, std::memory_order_relaxed);
      if (begin >= n_) {
        return;
      }
      const size_t end = std::min(begin + kBlock, n_);
      for (size_t j = begin; j < end; ++j) {
        if (j + kRecordAhead < end) {
          const char* record = reinterpret_cast<const char*>(slots_[j + kRecordAhead].p);
          __builtin_prefetch(record);
          __builtin_prefetch(record + sizeof(CParticle) - 1);
        }
        prepare_one(slots_[j]);
      }
    }
  }

  void prepare_one(Slot& s) {
    s.state = Prepared::kLoop;
    if (s.p == nullptr) {
      return;  // the calling thread raises its error
    }
    s.t = CParticle_type_of(s.p);
    if (s.t->orient_wiggle != 0.0f || s.t->size_wiggle != 0.0f) {
      return;  // its step draws random numbers: they are drawn in the loop's order
    }
    // Byte for byte, padding included, so that an unchanged record compares equal.
    std::memcpy(&s.before, s.p, sizeof(CParticle));
    std::memcpy(&s.after, s.p, sizeof(CParticle));
    CParticle_step_with(&s.after, s.t);
    s.state = look_of(s, &s.after, xoff_, yoff_);
  }

  Slot* slots_ = nullptr;
  PyObject* const* items_ = nullptr;
  size_t n_ = 0;
  int xoff_ = 0, yoff_ = 0;
  uint64_t type_lookups_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<bool> read_{false};
};

Chunk g_chunk;

struct Frame {
  int xoff, yoff;
  PyObject* alive;
  DrawList* list;
};

// Whether what slot s was prepared from still holds for the particle at p (of `handle`), once
// Python code may have run: its handle, its type, its type's shape and the screen.
bool still_prepared(const Chunk& chunk, const Slot& s, PyObject* handle, const CParticle* p) {
  if (s.state == Prepared::kLoop || handle != s.handle || p != s.p || !chunk.types_kept()) {
    return false;
  }
  if (s.state == Prepared::kDead || s.state == Prepared::kAlive) {
    return s.state == Prepared::kDead || particle_shape(s.t) == nullptr;
  }
  const SDL_Surface* shape = particle_shape(s.t);
  return shape == s.shape && shape->w == s.shape_w && shape->h == s.shape_h;
}

// The particle at p stepped and its look found, from the slot where it was prepared from the
// same record, else there and then; what it needs next.
Prepared step(Chunk& chunk, Slot& s, PyObject* handle, CParticle* p, bool checking,
             const Frame& f) {
  const bool kept =
      (checking ? still_prepared(chunk, s, handle, p) : s.state != Prepared::kLoop) &&
      std::memcmp(p, &s.before, sizeof(CParticle)) == 0;
  if (!kept) {
    s.t = CParticle_type_of(p);
    CParticle_step_with(p, s.t);  // random draws, if any, in the loop's order
    return look_of(s, p, f.xoff, f.yoff);
  }
  std::memcpy(p, &s.after, sizeof(CParticle));
  return s.state;
}

// The calling thread's turn of the particle `handle` in slot j, as the loop takes it; false
// with the error of a bad handle or a failed draw.
bool take(Chunk& chunk, size_t j, PyObject* handle, bool checking, const Frame& f) {
  Slot& s = chunk[j];
  CParticle* p = s.p;
  if (checking) {
    p = static_cast<CParticle*>(capsule_record(handle, kParticleCapsule));
  }
  if (p == nullptr) {
    CParticle_from_handle(handle);  // its error
    return false;
  }
  const Prepared next = step(chunk, s, handle, p, checking, f);
  if (next == Prepared::kDead) {
    return true;
  }
  if (next == Prepared::kDraw && render_drawn(p, s.t, s.shape, s.drawn, f.list) < 0) {
    return false;
  }
  return PyList_Append(f.alive, handle) == 0;
}

void prefetch_ahead(Chunk& chunk, size_t j) {
  if (j + kTakeAhead < chunk.size()) {
    const Slot& ahead = chunk[j + kTakeAhead];
    __builtin_prefetch(ahead.handle, 1);
    __builtin_prefetch(ahead.p, 1);
  }
  if (j + 2 * kTakeAhead < chunk.size()) {
    const char* slot = reinterpret_cast<const char*>(&chunk[j + 2 * kTakeAhead]);
    for (size_t line = 0; line < sizeof(Slot); line += 64) {
      __builtin_prefetch(slot + line);
    }
  }
}

// Takes the prepared chunk of items[first ..] in order; *taken is how many were taken.
bool take_chunk(Chunk& chunk, PyObject* items, Py_ssize_t first, const Frame& f, size_t* taken) {
  const size_t n = chunk.size();
  bool checking = false;
  size_t j = 0;
  for (; j < n; ++j) {
    if (checking && first + static_cast<Py_ssize_t>(j) >= PySequence_Fast_GET_SIZE(items)) {
      break;  // the list became shorter
    }
    prefetch_ahead(chunk, j);
    PyObject* const item = checking ? PySequence_Fast_GET_ITEM(items, first + j)
                                    : chunk[j].handle;
    Ref handle = Ref::borrow(item);
    const uint64_t flushes = f.list->flushes();
    const bool done = take(chunk, j, item, checking, f);
    f.list->release(handle);
    if (!done) {
      return false;
    }
    // Python code runs only after the list is flushed: whatever comes after it is checked.
    checking = checking || f.list->flushes() != flushes;
  }
  *taken = j;
  return true;
}

}  // namespace

Py_ssize_t spread_min_particles() { return g_spread_min; }

void set_spread_min_particles(Py_ssize_t n) { g_spread_min = n; }

bool spread_pays(Py_ssize_t n) {
  return g_spread_min > 0 && n >= g_spread_min && band_workers::threads() > 1 && g_chunk.ready();
}

bool render_spread(PyObject* items, int xoff, int yoff, PyObject* alive, DrawList& list) {
  const Frame frame{xoff, yoff, alive, &list};
  list.reserve(static_cast<size_t>(PySequence_Fast_GET_SIZE(items)));  // a blit per particle
  // The size is read again for every chunk: Python code run by a particle changes the list as
  // it would change it under a for loop.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items);) {
    const Py_ssize_t n = std::min(kMaxChunk, PySequence_Fast_GET_SIZE(items) - i);
    g_chunk.prepare(PySequence_Fast_ITEMS(items) + i, n, xoff, yoff, n >= g_spread_min / 2);
    size_t taken = 0;
    if (!take_chunk(g_chunk, items, i, frame, &taken)) {
      return false;
    }
    i += static_cast<Py_ssize_t>(taken);
  }
  return true;
}
