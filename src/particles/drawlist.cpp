/*
 * Plans each blit as it is queued, then carries the plans out at flush, split into horizontal
 * bands when enough pixels are waiting.
 */
#include "particles/drawlist.h"

#include "particles/workers.h"

bool DrawList::add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen, SDL_Rect rect,
                   int mode, BlendState src_state) {
  const RowBlit blit = plan_flagged_blit(src, screen, &rect, mode, &memo_, src_state);
  switch (blit.kind) {
    case RowBlit::kNone:
      return true;
    case RowBlit::kAlpha:
    case RowBlit::kAdd:
      blits_.push_back(blit);
      owners_.push_back(Py_XNewRef(owner));
      pixels_ += int64_t{blit.w} * blit.h;
      return true;
    default:
      return false;
  }
}

void DrawList::draw_band(void* self, int band, int bands) {
  const auto* list = static_cast<const DrawList*>(self);
  // Takes the height from the first blit, so all queued blits must share one destination. For 100
  // rows in three bands the bounds are 0, 33, 66 and 100, without gap or overlap.
  const int64_t h = list->blits_.front().dst->h;
  const int64_t y0 = h * band / bands, y1 = h * (band + 1) / bands;
  for (const RowBlit& blit : list->blits_) {
    draw_rows(blit, y0, y1);
  }
}

void DrawList::flush() {
  if (!blits_.empty()) {
    band_workers::run(pixels_ >= banded_pixels_ ? band_workers::threads() : 1, draw_band, this);
    blits_.clear();
    pixels_ = 0;
    // Released after drawing; a surface freed here is freed on this thread, under the GIL.
    for (PyObject* owner : owners_) {
      Py_XDECREF(owner);
    }
    owners_.clear();
  }
  // Cleared even when nothing was queued, since surfaces may change after a flush.
  memo_.clear();
}
