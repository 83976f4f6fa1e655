// A frame's particle blits: the SDL layer's queue of them, and beside it the Python objects that
// own each queued blit's source, held until it is drawn. The list must be flushed before
// anything that can run Python code (or otherwise change a surface) happens.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/host/ref.h"
#include "sdl/blitqueue.h"
#include "support/inline.h"
#include "support/vector_growth.h"

class DrawList {
 public:
  DrawList() = default;
  DrawList(const DrawList&) = delete;
  DrawList& operator=(const DrawList&) = delete;
  ~DrawList() { flush(); }

  // Makes room for n more blits (a hint, as BlitQueue::reserve).
  void reserve(size_t n);
  // Queues flagged_blit(src, screen, rect, mode), holding `owner` (the Python object that owns
  // src, may be null) until it is drawn; src_state as for plan_flagged_blit. False, with
  // nothing queued, when the blit is one the caller must draw itself. Inline, planned in one
  // step with the queue's own checks: every particle's blit comes here.
  PELAKITE_ALWAYS_INLINE bool add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen,
                                  SDL_Rect rect, int mode, BlendState src_state) {
    const RowBlit blit = queue_.plan(src, screen, rect, mode, src_state);
    if (blit.kind == RowBlit::kNone) {
      return true;
    }
    if (!BlitQueue::takes(blit)) {
      return false;
    }
    if (queue_.must_draw_first(blit)) {
      flush();
    }
    if (!queue_.make_room() || !room_for_one_more(owners_)) {
      flush();  // out of memory: drawn at once by the caller, after what is queued
      return false;
    }
    queue_.push(blit);
    owners_.push_back(Py_XNewRef(owner));
    return true;
  }
  // Draws what is queued and releases the owners.
  void flush();
  // How many times the list has been flushed: Python code runs only after a flush (see above),
  // so what a caller read from Python objects holds while this count stays the same.
  uint64_t flushes() const { return flushes_; }
  // Drops a reference taken while blits may be queued. Where it is the last one, the object's
  // destructor may run Python code, so what is queued is drawn first.
  void release(Ref& ref) {
    if (ref && Py_REFCNT(ref.get()) == 1) {
      flush();
    }
    ref.reset();
  }

  // A frame that blits fewer pixels is drawn on the calling thread alone.
  static int64_t banded_pixels() { return BlitQueue::banded_pixels(); }
  static void set_banded_pixels(int64_t pixels) { BlitQueue::set_banded_pixels(pixels); }

 private:
  BlitQueue queue_;
  std::vector<PyObject*> owners_;  // one per queued blit, in queue order
  uint64_t flushes_ = 0;
};
