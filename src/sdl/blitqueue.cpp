// The queue of a frame's blits: adding them, and drawing them in order in screen bands.
#include "sdl/blitqueue.h"

#include <algorithm>
#include <new>

#include "support/band_workers.h"
#include "support/cache_lines.h"

namespace {

// How many blits ahead a band asks for the rows it will write.
constexpr size_t kPrefetchAhead = 4;

// Asks for the first and last line of each row that a queued blit writes within the rows
// y0 .. y1 - 1. A queued blit is already clipped to its 32-bit destination.
void prefetch_rows_of(const RowBlit& b, int64_t y0, int64_t y1) {
  const int64_t top = std::max<int64_t>(y0, b.y);
  const int64_t bottom = std::min<int64_t>(y1, int64_t{b.y} + b.h);
  const int pitch = b.dst->pitch;
  const auto* row = static_cast<const uint8_t*>(b.dst->pixels) + top * pitch + 4 * int64_t{b.x};
  const int64_t last = 4 * int64_t{b.w} - 1;
  for (int64_t y = top; y < bottom; ++y, row += pitch) {
    __builtin_prefetch(row, 1);
    __builtin_prefetch(row + last, 1);
  }
}

// Draws blits[begin .. end) clipped to the rows y0 .. y1 - 1, in order, asking a few blits
// ahead for the rows they will write.
void draw_blits(const RowBlit* blits, size_t begin, size_t end, int64_t y0, int64_t y1) {
  for (size_t i = begin; i < end; ++i) {
    if (i + kPrefetchAhead < end) {
      prefetch_rows_of(blits[i + kPrefetchAhead], y0, y1);
    }
    draw_rows(blits[i], y0, y1);
  }
}

}  // namespace

void BlitQueue::reserve(size_t n) {
  if (drawing_ || blits_.size() + n <= blits_.capacity()) {
    return;
  }
  try {
    blits_.reserve(blits_.size() + n);
  } catch (const std::bad_alloc&) {
  }
}

void BlitQueue::start_bands() {
  banded_ = true;
  if (band_workers::threads() > 1) {
    handed_.store(blits_.size(), std::memory_order_relaxed);
    drawing_ = band_workers::start(band_workers::threads(), draw_band, this);
  }
}

void BlitQueue::hand_over(uint64_t state) {
  handed_.store(state, std::memory_order_release);
  handed_.notify_all();
}

void BlitQueue::draw_band(void* self, int band, int bands) {
  const auto* queue = static_cast<const BlitQueue*>(self);
  const RowBlit* blits = queue->blits_.data();  // never moved while the workers draw
  const int64_t h = blits[0].dst->h;
  const int64_t y0 = h * band / bands, y1 = h * (band + 1) / bands;
  size_t done = 0;
  for (;;) {
    const uint64_t state = queue->handed_.load(std::memory_order_acquire);
    const size_t ready = static_cast<size_t>(state & ~kClosed);
    draw_blits(blits, done, ready, y0, y1);
    done = ready;
    if (state & kClosed) {
      return;
    }
    queue->handed_.wait(state, std::memory_order_acquire);
  }
}

void BlitQueue::draw() {
  if (drawing_) {
    hand_over(blits_.size() | kClosed);
    band_workers::finish();
    drawing_ = false;
    // The workers read every queued blit: the calling thread queues the next frame's in the
    // same memory, and on a machine of several core complexes each of its stores would wait
    // for those copies to be recalled (a frame on four threads was slower than on one).
    evict_lines(blits_.data(), blits_.size() * sizeof(RowBlit));
  } else if (!blits_.empty()) {
    draw_blits(blits_.data(), 0, blits_.size(), 0, blits_.front().dst->h);
  }
  blits_.clear();
  drawn_pixels_ += pixels_;
  pixels_ = 0;
  banded_ = false;
  word_screen_ = nullptr;
  memo_.clear();
}
