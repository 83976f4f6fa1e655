// The queue of a frame's blits: adding them, and drawing them in order in screen bands.
#include "bindings/particles/drawlist.h"

#include <algorithm>
#include <new>

#include "support/band_workers.h"

namespace {

// The workers are handed the queue this many blits at a time: often enough to keep them busy,
// seldom enough that waking them costs little.
constexpr size_t kHandOverBlits = 2048;
// How many blits ahead a band asks for the rows it will write.
constexpr size_t kPrefetchAhead = 4;

// Room for one more element, so that the push that follows cannot throw; false when there is
// no memory for it.
template <typename T>
bool make_room(std::vector<T>& v) {
  if (v.size() < v.capacity()) {
    return true;
  }
  try {
    v.reserve(2 * v.capacity() + 64);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Draws blits[begin .. end) clipped to the rows y0 .. y1 - 1, in order, asking a few blits
// ahead for the rows they will write.
void draw_blits(const RowBlit* blits, size_t begin, size_t end, int64_t y0, int64_t y1) {
  for (size_t i = begin; i < end; ++i) {
    if (i + kPrefetchAhead < end) {
      const RowBlit& next = blits[i + kPrefetchAhead];
      const int64_t top = std::max<int64_t>(y0, next.y);
      const int64_t bottom = std::min<int64_t>(y1, int64_t{next.y} + next.h);
      prefetch_destination(next.dst, next.x, top, next.w, bottom - top);
    }
    draw_rows(blits[i], y0, y1);
  }
}

}  // namespace

void DrawList::reserve(size_t n) {
  if (drawing_ || blits_.size() + n <= blits_.capacity()) {
    return;
  }
  try {
    blits_.reserve(blits_.size() + n);
    owners_.reserve(blits_.size() + n);
  } catch (const std::bad_alloc&) {
  }
}

bool DrawList::add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen, SDL_Rect rect,
                   int mode, BlendState src_state) {
  const RowBlit blit = plan_flagged_blit(src, screen, &rect, mode, &memo_, src_state);
  switch (blit.kind) {
    case RowBlit::kNone:
      return true;
    case RowBlit::kAlpha:
    case RowBlit::kAdd:
      break;
    default:
      return false;
  }
  if (!blits_.empty() && (blit.dst != blits_.front().dst ||
                          (drawing_ && blits_.size() == blits_.capacity()))) {
    flush();  // the queue is one screen's, and the workers read it where it lies
  }
  if (!make_room(blits_) || !make_room(owners_)) {
    flush();  // out of memory: drawn at once by the caller, after what is queued
    return false;
  }
  blits_.push_back(blit);
  owners_.push_back(Py_XNewRef(owner));
  pixels_ += int64_t{blit.w} * blit.h;
  if (drawing_) {
    if (blits_.size() - handed_.load(std::memory_order_relaxed) >= kHandOverBlits) {
      hand_over(blits_.size());
    }
  } else if (pixels_ >= banded_pixels_ && band_workers::threads() > 1) {
    handed_.store(blits_.size(), std::memory_order_relaxed);
    drawing_ = band_workers::start(band_workers::threads(), draw_band, this);
  }
  return true;
}

void DrawList::hand_over(uint64_t state) {
  handed_.store(state, std::memory_order_release);
  handed_.notify_all();
}

void DrawList::draw_band(void* self, int band, int bands) {
  const auto* list = static_cast<const DrawList*>(self);
  const RowBlit* blits = list->blits_.data();  // never moved while the workers draw
  const int64_t h = blits[0].dst->h;
  const int64_t y0 = h * band / bands, y1 = h * (band + 1) / bands;
  size_t done = 0;
  for (;;) {
    const uint64_t state = list->handed_.load(std::memory_order_acquire);
    const size_t ready = static_cast<size_t>(state & ~kClosed);
    draw_blits(blits, done, ready, y0, y1);
    done = ready;
    if (state & kClosed) {
      return;
    }
    list->handed_.wait(state, std::memory_order_acquire);
  }
}

void DrawList::flush() {
  if (drawing_) {
    hand_over(blits_.size() | kClosed);
    band_workers::finish();
    drawing_ = false;
  } else if (!blits_.empty()) {
    draw_blits(blits_.data(), 0, blits_.size(), 0, blits_.front().dst->h);
  }
  blits_.clear();
  pixels_ = 0;
  // Released after drawing; a surface freed here is freed on this thread, under the GIL.
  for (PyObject* owner : owners_) {
    Py_XDECREF(owner);
  }
  owners_.clear();
  memo_.clear();
}
