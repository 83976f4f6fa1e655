// A frame's blits queued in order and drawn together. Only blits that the module's own kernels
// draw are queued; the caller draws anything else itself after flush(), so every pixel sees the
// same blits in the same order as when each is drawn at once. The queue must be flushed before
// anything that can run Python code (or otherwise change a surface) happens: while blits are
// queued, no surface may change but by the queue's own drawing.
//
// A large frame is drawn while it is still being queued: once it holds enough pixels, the band
// workers start, each drawing its horizontal band of the screen, every blit in queue order
// clipped to its rows, as far as the queue has been handed to them; flush() hands them the rest
// and waits. The bytes are those of one thread drawing the queue in order.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/host/ref.h"
#include "sdl/rowblit.h"

class DrawList {
 public:
  DrawList() = default;
  DrawList(const DrawList&) = delete;
  DrawList& operator=(const DrawList&) = delete;
  ~DrawList() { flush(); }

  // Makes room for n more blits, so that a frame of n is queued without moving the queue
  // under the workers. A hint: without the memory, the queue is drawn whenever it fills.
  void reserve(size_t n);
  // Queues flagged_blit(src, screen, rect, mode), holding `owner` (the Python object that owns
  // src, may be null) until it is drawn; src_state as for plan_flagged_blit. False, with
  // nothing queued, when the blit is one the caller must draw itself.
  bool add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen, SDL_Rect rect, int mode,
           BlendState src_state);
  // Draws what is queued and releases the owners.
  void flush();
  // Drops a reference taken while blits may be queued. Where it is the last one, the object's
  // destructor may run Python code, so what is queued is drawn first.
  void release(Ref& ref) {
    if (ref && Py_REFCNT(ref.get()) == 1) {
      flush();
    }
    ref.reset();
  }

  // A frame that blits fewer pixels is drawn on the calling thread alone.
  static int64_t banded_pixels() { return banded_pixels_; }
  static void set_banded_pixels(int64_t pixels) { banded_pixels_ = pixels; }

 private:
  static constexpr uint64_t kClosed = uint64_t{1} << 63;

  static void draw_band(void* self, int band, int bands);
  void hand_over(uint64_t state);

  std::vector<RowBlit> blits_;
  std::vector<PyObject*> owners_;
  PlainBlitMemo memo_;
  int64_t pixels_ = 0;
  bool drawing_ = false;  // the workers are drawing the queue
  // What the workers may draw: blits_[0 .. state & ~kClosed), and kClosed once no more come.
  std::atomic<uint64_t> handed_{0};
  static inline int64_t banded_pixels_ = 1 << 18;  // below it, waking workers costs more
};
