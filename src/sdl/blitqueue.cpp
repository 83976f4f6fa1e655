// The queue of a frame's blits: adding them, and drawing them in order in screen bands.
#include "sdl/blitqueue.h"

#include <algorithm>
#include <new>

#include "support/band_workers.h"
#include "support/cache_lines.h"

namespace {

// How many blits ahead a band asks for the rows it will write.
constexpr size_t kPrefetchAhead = 4;
// What a blit's row costs beyond its pixels, in pixels: the kernel's call and the row's setup.
constexpr int64_t kRowCost = 16;
// How long a band polls for the next blits before sleeping: about a hand-over's time. Longer
// polls cost more than they save where another process shares the band's core: a sleeper
// that wakes is run at once, a thread that polled its share away is not.
constexpr std::chrono::microseconds kHandOverSpin{10};

// Whether a queued blit writes any of the rows y0 .. y1 - 1: a band skips most blits, and
// the test inline is cheaper than the calls.
inline bool crosses(const RowBlit& b, int64_t y0, int64_t y1) {
  return b.y < y1 && int64_t{b.y} + b.h > y0;
}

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
    if (i + kPrefetchAhead < end && crosses(blits[i + kPrefetchAhead], y0, y1)) {
      prefetch_rows_of(blits[i + kPrefetchAhead], y0, y1);
    }
    if (crosses(blits[i], y0, y1)) {
      draw_rows(blits[i], y0, y1);
    }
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
  const int bands = std::min(band_workers::threads(), kMaxBands);
  if (bands > 1) {
    split_rows(bands);
    handed_.value.store(blits_.size(), std::memory_order_relaxed);
    next_hand_over_ = blits_.size() + kHandOverBlits + kHandOverLag;
    drawing_ = band_workers::start(bands, draw_band, this);
  }
}

void BlitQueue::split_rows(int bands) {
  const int64_t h = blits_.front().dst->h;
  for (int b = 0; b <= bands; ++b) {
    band_rows_[b] = static_cast<int32_t>(h * b / bands);  // even bands, without the memory
  }
  try {
    row_work_.assign(static_cast<size_t>(h) + 1, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Each blit adds its work to its rows, as a difference between its first row and the next.
  for (const RowBlit& b : blits_) {
    row_work_[static_cast<size_t>(b.y)] += b.w + kRowCost;
    row_work_[static_cast<size_t>(b.y) + static_cast<size_t>(b.h)] -= b.w + kRowCost;
  }
  int64_t total = 0, rows = 0;
  for (int64_t y = 0; y < h; ++y) {
    rows += row_work_[static_cast<size_t>(y)];
    row_work_[static_cast<size_t>(y)] = rows;
    total += rows;
  }
  // Band b starts at the first row before which lies b / bands of the work.
  int b = 1;
  int64_t before = 0;
  for (int64_t y = 0; y < h && b < bands; ++y) {
    while (b < bands && before * bands >= total * b) {
      band_rows_[b++] = static_cast<int32_t>(y);
    }
    before += row_work_[static_cast<size_t>(y)];
  }
  for (; b < bands; ++b) {
    band_rows_[b] = static_cast<int32_t>(h);
  }
}

void BlitQueue::hand_over(uint64_t state) {
  handed_.set(state);
  next_hand_over_ = (state & ~kClosed) + kHandOverBlits + kHandOverLag;
}

void BlitQueue::draw_band(void* self, int band, int) {
  auto* queue = static_cast<BlitQueue*>(self);
  const RowBlit* blits = queue->blits_.data();  // never moved while the workers draw
  const int64_t y0 = queue->band_rows_[band], y1 = queue->band_rows_[band + 1];
  size_t done = 0;
  uint64_t state = queue->handed_.value.load(std::memory_order_acquire);
  for (;;) {
    const size_t ready = static_cast<size_t>(state & ~kClosed);
    draw_blits(blits, done, ready, y0, y1);
    done = ready;
    if (state & kClosed) {
      return;
    }
    state = queue->handed_.await([state](uint64_t now) { return now != state; }, kHandOverSpin);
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
