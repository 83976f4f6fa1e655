// A frame's blits queued in order and drawn together. Only blits that the module's own kernels
// draw are queued (takes()); the caller draws anything else itself after draw(), so every pixel
// sees the same blits in the same order as when each is drawn at once. While blits are queued,
// no surface may change but by the queue's own drawing.
//
// A large frame is drawn while it is still being queued: once it holds enough pixels, the band
// workers start, each drawing its horizontal band of the screen, every blit in queue order
// clipped to its rows, as far as the queue has been handed to them; draw() hands them the rest
// and waits. The bytes are those of one thread drawing the queue in order.
//
// A blit is queued in steps, so that a caller keeping something per blit beside the queue can
// make its own room between them: plan() it; if takes() it, draw() first where
// must_draw_first(), then make_room() and push().
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdl/rowblit.h"
#include "support/band_workers.h"
#include "support/inline.h"
#include "support/vector_growth.h"

class BlitQueue {
 public:
  BlitQueue() = default;
  BlitQueue(const BlitQueue&) = delete;
  BlitQueue& operator=(const BlitQueue&) = delete;
  ~BlitQueue() { draw(); }

  // Makes room for n more blits, so that a frame of n is queued without moving the queue
  // under the workers. A hint: without the memory, the queue fills and is drawn sooner.
  void reserve(size_t n);
  // What flagged_blit(src, screen, rect, mode) would draw, its plain blits' eligibility
  // remembered until the queue is drawn; src_state as for plan_flagged_blit.
  PELAKITE_ALWAYS_INLINE RowBlit plan(SDL_Surface* src, SDL_Surface* screen, SDL_Rect rect,
                                      int mode, BlendState src_state) {
    if ((mode == 1 || mode == 128) && screen != nullptr && screen == word_screen_) {
      return plan_added_blit(src, screen, &rect);
    }
    return plan_flagged_blit(src, screen, &rect, mode, &memo_, src_state);
  }
  // Whether the queue draws a planned blit (a kNone blit draws nothing, and needs no queue).
  static bool takes(const RowBlit& blit) {
    return blit.kind == RowBlit::kAlpha || blit.kind == RowBlit::kAdd;
  }
  // Whether what is queued must be drawn before `blit` joins it: the queue is one screen's,
  // and the workers read it where it lies, so it cannot grow while they draw.
  bool must_draw_first(const RowBlit& blit) const {
    return !blits_.empty() &&
           (blit.dst != blits_.front().dst || (drawing_ && blits_.size() == blits_.capacity()));
  }
  // Room for one more blit; false without the memory. Never moves the queue after
  // must_draw_first() said no.
  bool make_room() { return room_for_one_more(blits_); }
  // Queues a blit that takes() accepts, once make_room() is true. Inline, as the steps before
  // it: the batch path queues every particle's blit.
  PELAKITE_ALWAYS_INLINE void push(const RowBlit& blit) {
    blits_.push_back(blit);
    if (blit.kind == RowBlit::kAdd) {
      word_screen_ = blit.dst;  // walked as words: so it stays while its blits are queued
    }
    pixels_ += int64_t{blit.w} * blit.h;
    if (drawing_) {
      if (blits_.size() >= next_hand_over_) {
        hand_over(blits_.size() - kHandOverLag);
      }
    } else if (!banded_ && pixels_ >= banded_pixels_) {
      start_bands();
    }
  }
  // Draws what is queued, in order, and empties the queue.
  void draw();

  // A frame that blits fewer pixels is drawn on the calling thread alone.
  static int64_t banded_pixels() { return banded_pixels_; }
  static void set_banded_pixels(int64_t pixels) { banded_pixels_ = pixels; }
  // Pixels that every queue has drawn so far, each blit counted as clipped.
  static int64_t drawn_pixels() { return drawn_pixels_; }

 private:
  static constexpr uint64_t kClosed = uint64_t{1} << 63;
  // The workers are handed the queue this many blits at a time: often enough that little is
  // left for them when the queue is closed, seldom enough that the hand-overs cost little.
  static constexpr size_t kHandOverBlits = 512;
  // The blits last queued are kept from them: their reads (and the lines their caches fetch
  // ahead) would make the calling thread's stores into the lines it is filling wait.
  static constexpr size_t kHandOverLag = 128;

  static constexpr int kMaxBands = 64;

  static void draw_band(void* self, int band, int bands);
  void hand_over(uint64_t state);
  // Starts the band workers on the queue, where there is more than one thread to draw it.
  void start_bands();
  // Splits the screen's rows into `bands` bands of about equal work, by where the blits queued
  // so far fall: a frame's blits crowd into a few rows, and even bands leave most workers idle.
  void split_rows(int bands);

  std::vector<RowBlit> blits_;
  PlainBlitMemo memo_;
  SDL_Surface* word_screen_ = nullptr;  // the destination of a queued additive blit
  int64_t pixels_ = 0;
  bool drawing_ = false;  // the workers are drawing the queue
  bool banded_ = false;   // start_bands has been asked since the queue was last drawn
  // What the workers may draw: blits_[0 .. state & ~kClosed), and kClosed once no more come.
  band_workers::Signal<uint64_t> handed_;
  size_t next_hand_over_ = 0;  // the queue's length at which the workers are handed more
  int32_t band_rows_[kMaxBands + 1] = {};  // band b draws rows band_rows_[b] .. [b + 1] - 1
  std::vector<int64_t> row_work_;          // split_rows' scratch, one entry a row and one more
  static inline int64_t banded_pixels_ = 1 << 18;  // below it, waking workers costs more
  static inline int64_t drawn_pixels_ = 0;
};
