// keyed_blit against SDL_UpperBlit itself: random frames (the key, its neighbours and stray
// spare bytes often) onto random targets, every alpha that matters, clipped and not, onto
// targets with and without an alpha channel; and the pairs it must leave to SDL.
#include <SDL.h>
#include <gtest/gtest.h>

#include <random>

#include "sdl/keyed_blit.h"
#include "surface_support.h"

namespace {

using test_support::copy_of;
using test_support::same_pixels;
using test_support::Surface;
using test_support::word_at;

// Pixels that are the key (black), nearly the key, black with a spare byte, or anything.
void fill_frame(SDL_Surface* s, std::mt19937& rng) {
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) {
      const uint32_t v = rng();
      // The last entry leaves all four bytes random. Where the spare byte is the high one,
      // 0xFF000000 is black with that byte set; in RGBX8888 the spare byte is the low one, so
      // there 1 plays that part and 0xFF000000 is full red.
      const uint32_t choices[] = {0, 1, 0x100, 0xFF000000, v & 0x00FFFFFF, v};
      word_at(s, x, y) = choices[rng() % 6];
    }
  }
}

// The spare or alpha byte is random too, so a blit that changes it where SDL would not shows up in
// the comparison.
void fill_any(SDL_Surface* s, std::mt19937& rng) {
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) {
      word_at(s, x, y) = rng();
    }
  }
}

struct Case {
  Uint32 src, dst;   // pixel formats
  int alpha;         // the frame's surface alpha; 255 leaves it opaque, without blending
  int w, h, x, y;    // the frame's size and where it lands
  bool clip;         // a clip rectangle on the target
};

// Placements are on a 64 x 48 target. At (60, 40) the 7 x 9 frame keeps 4 columns and 8 rows; at
// (-13, -7) the 50 x 30 one starts from its column 13 and row 7; those at y = 60 and x = 500 miss
// the target altogether.
const Case kCases[] = {
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 255, 41, 31, 5, 3, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 153, 41, 31, 5, 3, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 1, 7, 9, 60, 40, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 254, 3, 2, 0, 0, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 0, 16, 16, 8, 8, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 255, 50, 30, -13, -7, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 100, 50, 30, 45, 60, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 255, 33, 21, 10, 10, true},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 77, 33, 21, 30, 30, true},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, 77, 33, 21, 500, 30, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888, 255, 37, 19, 4, 9, false},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888, 128, 37, 19, 4, 9, true},
    {SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_XBGR8888, 200, 29, 13, 2, 2, false},
    {SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_ABGR8888, 255, 29, 13, 2, 2, false},
    {SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_RGBA8888, 90, 18, 11, 1, 1, false},
};

class KeyedBlit : public ::testing::TestWithParam<Case> {};

TEST_P(KeyedBlit, WritesTheBytesSdlWrites) {
  const Case& c = GetParam();
  // The seed depends on the case alone, so a failing case repeats with the same bytes whichever
  // others run: alpha 0 and width 16 give seed 16.
  std::mt19937 rng(c.alpha * 7919 + c.w);
  Surface frame(SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, c.src));
  Surface ours(SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, c.dst));
  fill_frame(frame.get(), rng);
  fill_any(ours.get(), rng);
  SDL_SetColorKey(frame.get(), SDL_TRUE, SDL_MapRGB(frame->format, 0, 0, 0));
  if (c.alpha != 255) {
    SDL_SetSurfaceBlendMode(frame.get(), SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(frame.get(), static_cast<Uint8>(c.alpha));
  }
  // Taken after the fill and before either blit, so both start from the same bytes. Only pixels
  // are copied, which is why the clip is set on each surface below.
  Surface theirs = copy_of(ours.get());
  if (c.clip) {
    // Columns 11 to 39 and rows 7 to 29. The frame placed at (30, 30) starts below the last of
    // these rows, so nothing of it may be drawn.
    const SDL_Rect clip{11, 7, 29, 23};
    SDL_SetClipRect(ours.get(), &clip);
    SDL_SetClipRect(theirs.get(), &clip);
  }
  // True means the pair was taken on, even when clipping leaves nothing to draw.
  ASSERT_TRUE(keyed_blit(frame.get(), ours.get(), c.x, c.y));
  // SDL ignores the width and height given here and writes the clipped rectangle back, so it needs
  // a variable of its own.
  SDL_Rect at{c.x, c.y, 0, 0};
  ASSERT_EQ(SDL_UpperBlit(frame.get(), nullptr, theirs.get(), &at), 0);
  EXPECT_TRUE(same_pixels(ours.get(), theirs.get()));
}

INSTANTIATE_TEST_SUITE_P(Frames, KeyedBlit, ::testing::ValuesIn(kCases));

// Pairs whose bytes come from other SDL blitters: refused, the target untouched.
TEST(KeyedBlitRefuses, WhatItDoesNotReproduce) {
  std::mt19937 rng(5);
  auto frame = [&](Uint32 format) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, 12, 10, 32, format));
    fill_frame(s.get(), rng);
    SDL_SetColorKey(s.get(), SDL_TRUE, 0);
    return s;
  };
  Surface target(SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_XRGB8888));
  fill_any(target.get(), rng);
  Surface before = copy_of(target.get());

  // Each frame below departs in one respect from a keyed XRGB8888 frame, which the cases above
  // show is accepted on such a target.
  Surface no_key = frame(SDL_PIXELFORMAT_XRGB8888);
  SDL_SetColorKey(no_key.get(), SDL_FALSE, 0);
  Surface with_alpha = frame(SDL_PIXELFORMAT_ARGB8888);
  Surface tinted = frame(SDL_PIXELFORMAT_XRGB8888);
  SDL_SetSurfaceColorMod(tinted.get(), 200, 255, 255);
  Surface encoded = frame(SDL_PIXELFORMAT_XRGB8888);
  SDL_SetSurfaceRLE(encoded.get(), 1);
  Surface added = frame(SDL_PIXELFORMAT_XRGB8888);
  SDL_SetSurfaceBlendMode(added.get(), SDL_BLENDMODE_ADD);
  Surface swapped = frame(SDL_PIXELFORMAT_XBGR8888);
  for (SDL_Surface* s : {no_key.get(), with_alpha.get(), tinted.get(), encoded.get(),
                         added.get(), swapped.get()}) {
    EXPECT_FALSE(keyed_blit(s, target.get(), 3, 3));
  }
  Surface small(SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 16, SDL_PIXELFORMAT_RGB565));
  EXPECT_FALSE(keyed_blit(frame(SDL_PIXELFORMAT_XRGB8888).get(), small.get(), 0, 0));
  // The lock counts even on a plain software surface, and SDL_UpperBlit itself reports an error
  // for a locked one.
  SDL_LockSurface(target.get());
  EXPECT_FALSE(keyed_blit(frame(SDL_PIXELFORMAT_XRGB8888).get(), target.get(), 0, 0));
  SDL_UnlockSurface(target.get());
  EXPECT_FALSE(keyed_blit(target.get(), target.get(), 1, 1));
  // One comparison serves for all the refusals onto this target: nothing restores it in between,
  // so a stray write by an earlier call would still show.
  EXPECT_TRUE(same_pixels(target.get(), before.get()));
}

}  // namespace
