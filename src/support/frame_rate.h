// The frame-rate count: the frames drawn in each second of a clock the caller reads, published
// once a second. The caller passes "now", so the count is the same whichever clock drives it.
#pragma once

#include <cstdint>
#include <optional>

class FrameRate {
 public:
  // The count to publish before a frame drawn at second `now`: the frames since the previous
  // publication (0 for the first frame of all), or nothing within the same second.
  std::optional<int32_t> due(int32_t now) const {
    if (now == this_second_) {
      return std::nullopt;
    }
    return frames_this_second_;
  }
  // The count due at `now` was published: the frames of a new second are counted from 0.
  void published(int32_t now) {
    frames_this_second_ = 0;
    this_second_ = now;
  }
  // One frame drawn, after any publication it was due.
  void count() { ++frames_this_second_; }

  // The second of the last publication, -1 before the first.
  int32_t this_second() const { return this_second_; }

 private:
  int32_t this_second_ = -1;
  int32_t frames_this_second_ = 0;
};
