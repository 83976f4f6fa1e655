// The batch path: a whole particle list stepped and drawn in one call, the blits queued and
// drawn together, across the band workers for large frames. Its functions are published to
// the pelakite_batch module through a capsule, so that both modules share one state.
#include <Python.h>

#include "bindings/host/ref.h"
#include "bindings/particles/drawlist.h"
#include "bindings/particles/particle_run.h"
#include "bindings/particles/particles.h"
#include "bindings/particles/spread.h"
#include "sdl/blitqueue.h"
#include "support/band_workers.h"

namespace {

// The list reused frame after frame (its capacity kept); a render reached from Python code
// that a render runs (a finalizer) gets a list of its own.
DrawList g_frame_list;
int g_depth = 0;

class DepthGuard {
 public:
  DepthGuard() { ++g_depth; }
  ~DepthGuard() { --g_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Handles and records lie scattered in memory: each handle is asked for a few particles before
// its record is, and the record a few particles before it is stepped, so that the loads of
// several particles overlap. The record found then is kept for its particle's turn, used while
// the list still holds the same handle there and nothing has run Python code since.
constexpr Py_ssize_t kHandleAhead = 16;
constexpr Py_ssize_t kRecordAhead = 8;

class RecordsAhead {
 public:
  // The record of items[i] where it was found ahead, else null; asks for the loads ahead.
  CParticle* next(PyObject* items, Py_ssize_t i, uint64_t flushes) {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(items);
    PyObject* const* item = PySequence_Fast_ITEMS(items);
    if (i + kHandleAhead < size) {
      __builtin_prefetch(item[i + kHandleAhead]);
    }
    const Found mine = found_[i % kRecordAhead];
    if (i + kRecordAhead < size) {
      PyObject* ahead = item[i + kRecordAhead];
      void* record = capsule_record(ahead, kParticleCapsule);
      if (record != nullptr) {
        __builtin_prefetch(record);
        __builtin_prefetch(static_cast<char*>(record) + sizeof(CParticle) - 1);
      }
      found_[i % kRecordAhead] = Found{ahead, static_cast<CParticle*>(record), flushes};
    }
    return mine.handle == item[i] && mine.flushes == flushes ? mine.record : nullptr;
  }

 private:
  struct Found {
    PyObject* handle = nullptr;
    CParticle* record = nullptr;
    uint64_t flushes = 0;
  };
  Found found_[kRecordAhead];
};

// Steps and draws one particle (p its record, where already found) as
// CParticle_dec_ttl_and_render would, appending it to `alive` while it lives; false with the
// error of a bad handle.
bool render_one(PyObject* handle, CParticle* p, ParticleRun& run, PyObject* alive) {
  if (p == nullptr) {
    p = CParticle_from_handle(handle);
    if (p == nullptr) {
      return false;
    }
  }
  if (run.step_and_render(p) < 0) {
    return false;
  }
  return p->ttl <= 0 || PyList_Append(alive, handle) == 0;
}

// Steps and draws every particle of `items`, appending the live ones to `alive`; false with
// the error of the first bad handle, the particles before it done.
bool render_all(PyObject* items, int xoff, int yoff, PyObject* alive, DrawList& list) {
  list.reserve(static_cast<size_t>(PySequence_Fast_GET_SIZE(items)));  // a blit per particle
  ParticleRun run(xoff, yoff, &list);
  RecordsAhead ahead;
  // The size is read again for every item: a list that Python code changes while the images
  // of this frame are prepared is walked as a for loop walks it.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
    CParticle* p = ahead.next(items, i, list.flushes());
    Ref handle = Ref::borrow(PySequence_Fast_GET_ITEM(items, i));
    const bool done = render_one(handle.get(), p, run, alive);
    list.release(handle);
    if (!done) {
      return false;
    }
  }
  return true;
}

PyObject* batch_render(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  PyObject* particles;
  int xoff, yoff;
  const bool parsed = parse_render_args(args, nargs, &particles, &xoff, &yoff);
  if (!parsed && nargs != 3) {
    return nullptr;
  }
  Ref items = Ref::steal(PySequence_Fast(parsed ? particles : args[0],
                                         "render() needs a list of particle handles"));
  if (!items || !parsed) {
    // Offsets that are not ints fail as the first call of the loop would; with no particle
    // there is no call.
    if (items && PySequence_Fast_GET_SIZE(items.get()) == 0) {
      PyErr_Clear();
      return PyList_New(0);
    }
    return nullptr;
  }
  Ref alive = Ref::steal(PyList_New(0));
  if (!alive) {
    return nullptr;
  }
  DepthGuard depth;
  DrawList own;
  DrawList& list = g_depth == 1 ? g_frame_list : own;
  // A render reached from Python code that a render runs takes the loop: the spread path's
  // chunk belongs to the outer one.
  const bool spread = g_depth == 1 && spread_pays(PySequence_Fast_GET_SIZE(items.get()));
  const bool done = spread ? render_spread(items.get(), xoff, yoff, alive.get(), list)
                           : render_all(items.get(), xoff, yoff, alive.get(), list);
  list.flush();
  return done ? alive.release() : nullptr;
}

PyObject* batch_set_threads(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"n", "min_pixels", "min_particles", nullptr};
  int n;
  Py_ssize_t min_pixels = DrawList::banded_pixels();
  Py_ssize_t min_particles = spread_min_particles();
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|nn:set_threads",
                                   const_cast<char**>(keywords), &n, &min_pixels,
                                   &min_particles)) {
    return nullptr;
  }
  if (n < 1 || n > 64 || min_pixels < 0 || min_particles < 0) {
    PyErr_SetString(PyExc_ValueError,
                    "set_threads() needs a thread count from 1 to 64, min_pixels >= 0 and "
                    "min_particles >= 0");
    return nullptr;
  }
  band_workers::set_threads(n);
  DrawList::set_banded_pixels(min_pixels);
  set_spread_min_particles(min_particles);
  Py_RETURN_NONE;
}

PyObject* batch_threads(PyObject*, PyObject*) { return PyLong_FromLong(band_workers::threads()); }

PyObject* batch_pixels(PyObject*, PyObject*) {
  return PyLong_FromLongLong(BlitQueue::drawn_pixels());
}

PyMethodDef batch_functions[] = {
    {"render", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(batch_render)),
     METH_FASTCALL,
     "render(particles, x, y): steps and draws every particle of the list, offset by (x, y), "
     "and returns the list of those still alive, in order."},
    {"set_threads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(batch_set_threads)),
     METH_VARARGS | METH_KEYWORDS,
     "set_threads(n, min_pixels=262144, min_particles=0): how many threads draw a large "
     "frame, each a band of the screen, while the calling thread prepares it (1: the calling "
     "thread draws every frame itself), how many pixels a frame blits before the workers start, "
     "and from how many particles on the threads also step the particles and find their looks "
     "(0: never)."},
    {"threads", batch_threads, METH_NOARGS, "threads(): how many threads draw a large frame."},
    {"pixels", batch_pixels, METH_NOARGS,
     "pixels(): how many pixels the queued particle blits have drawn so far, each blit counted "
     "as clipped to the screen."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyObject* batch_api_capsule() {
  // Made once, as the module starts: the band workers are joined when the interpreter ends.
  Py_AtExit(band_workers::stop);
  return PyCapsule_New(batch_functions, kBatchApiCapsule, nullptr);
}
