// A frame's blits queued in order and drawn together, across the band workers when the frame
// is large. Only blits that the module's own kernels draw are queued; the caller draws anything
// else itself after flush(), so every pixel sees the same blits in the same order as when each
// is drawn at once. The queue must be flushed before anything that can run Python code (or
// otherwise change a surface) happens: while blits are queued, no surface may change.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "pixels/rowblit.h"

class DrawList {
 public:
  DrawList() = default;
  DrawList(const DrawList&) = delete;
  DrawList& operator=(const DrawList&) = delete;
  ~DrawList() { flush(); }

  // Queues flagged_blit(src, screen, rect, mode), holding `owner` (the Python object that owns
  // src, may be null) until it is drawn. False, with nothing queued, when the blit is one the
  // caller must draw itself.
  bool add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen, SDL_Rect rect, int mode,
           BlendState src_state);
  // Draws what is queued and releases the owners.
  void flush();

  // A frame that blits fewer pixels is drawn on the calling thread alone.
  static int64_t banded_pixels() { return banded_pixels_; }
  static void set_banded_pixels(int64_t pixels) { banded_pixels_ = pixels; }

 private:
  static void draw_band(void* self, int band, int bands);

  std::vector<RowBlit> blits_;
  std::vector<PyObject*> owners_;
  PlainBlitMemo memo_;
  int64_t pixels_ = 0;
  static inline int64_t banded_pixels_ = 1 << 18;  // below it, waking workers costs more
};
