// The blit queue: a frame queued and drawn, in bands by any number of workers or on the calling
// thread, gives the bytes of each blit drawn at once, in order, by flagged_blit.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "sdl/blitqueue.h"
#include "sdl/pixels.h"
#include "support/band_workers.h"
#include "surface_support.h"

namespace {

using test_support::Surface;

Surface random_surface(int w, int h, Uint32 format, std::mt19937& rng) {
  Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
  auto* bytes = static_cast<uint8_t*>(s->pixels);
  for (size_t i = 0; i < test_support::buffer_bytes(s.get()); ++i) {
    bytes[i] = static_cast<uint8_t>(rng());
  }
  return s;
}

struct Blit {
  SDL_Surface* src;
  size_t screen;
  SDL_Rect rect;
  int mode;  // 0 plain, 1 additive, 7 one the queue leaves to its caller
};

// Queues the frame as the particles' list does: a blit the queue does not take is drawn by the
// caller after what is queued.
void draw_queued(const std::vector<Blit>& frame, const std::vector<Surface>& screens) {
  BlitQueue queue;
  queue.reserve(frame.size() / 2);  // the rest grows the queue, between the workers' frames
  for (const Blit& b : frame) {
    SDL_Surface* screen = screens[b.screen].get();
    const RowBlit blit = queue.plan(b.src, screen, b.rect, b.mode, BlendState::kUnknown);
    if (blit.kind == RowBlit::kNone) {
      continue;
    }
    if (!BlitQueue::takes(blit)) {
      queue.draw();
      SDL_Rect rect = b.rect;
      flagged_blit(b.src, screen, &rect, b.mode);
      continue;
    }
    if (queue.must_draw_first(blit)) {
      queue.draw();
    }
    ASSERT_TRUE(queue.make_room());
    queue.push(blit);
  }
  queue.draw();
}

struct Case {
  const char* name;
  int threads;
  int64_t banded_pixels;
  size_t screens;  // the frame's blits go to this many screens, in runs
  bool crowded;    // the blits before the bands start fall in a few rows, the later ones anywhere
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlitQueueBytes : public ::testing::TestWithParam<Case> {};

TEST_P(BlitQueueBytes, AreThoseOfEachBlitDrawnInOrder) {
  const Case c = GetParam();
  std::mt19937 rng(23);
  std::vector<Surface> sources;
  for (int i = 0; i < 6; ++i) {
    sources.push_back(random_surface(3 + 5 * i, 2 + 7 * i, SDL_PIXELFORMAT_ARGB8888, rng));
  }
  std::vector<Surface> queued, expected;
  for (size_t i = 0; i < c.screens; ++i) {
    queued.push_back(random_surface(173, 131, SDL_PIXELFORMAT_XRGB8888, rng));
    expected.push_back(test_support::copy_of(queued.back().get()));
  }
  // Past several hand-overs of the queue to the workers, partly off every edge.
  std::vector<Blit> frame;
  for (int i = 0; i < 7000; ++i) {
    const int mode = rng() % 50 == 0 ? 7 : static_cast<int>(rng() % 2);
    const int y = c.crowded && i < 3000 ? 40 + static_cast<int>(rng() % 8)
                                        : static_cast<int>(rng() % 180) - 30;
    const SDL_Rect rect{static_cast<int>(rng() % 220) - 30, y, 0, 0};
    frame.push_back({sources[rng() % sources.size()].get(), (i / 1500) % c.screens, rect, mode});
  }
  const int threads = band_workers::threads();
  const int64_t banded = BlitQueue::banded_pixels();
  band_workers::set_threads(c.threads);
  BlitQueue::set_banded_pixels(c.banded_pixels);
  ::testing::internal::CaptureStdout();  // what the unexpected mode reports
  draw_queued(frame, queued);
  for (const Blit& b : frame) {
    SDL_Rect rect = b.rect;
    flagged_blit(b.src, expected[b.screen].get(), &rect, b.mode);
  }
  fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  band_workers::set_threads(threads);
  BlitQueue::set_banded_pixels(banded);
  for (size_t i = 0; i < c.screens; ++i) {
    EXPECT_TRUE(test_support::same_pixels(queued[i].get(), expected[i].get())) << "screen " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BlitQueueBytes,
    ::testing::Values(Case{"calling_thread", 1, 0, 1, false}, Case{"two_bands", 2, 0, 1, false},
                      Case{"four_bands", 4, 0, 1, false},
                      Case{"bands_from_mid_frame", 4, 40000, 1, false},
                      // bands split by rows that the rest of the frame leaves
                      Case{"bands_from_crowded_rows", 4, 40000, 1, true},
                      Case{"five_bands_two_screens", 5, 0, 2, false},
                      Case{"below_the_banded_pixels", 4, int64_t{1} << 40, 2, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
