// The plain blit's own alpha blend against SDL_UpperBlit itself: the kernels on random pixels
// in every 32-bit byte layout, and flagged_blit's clipping, written-back rectangle and the
// blits it must leave to SDL. Each form of the SDL versions not present is checked against
// SDL's result turned into that version's by a model of the difference.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kernels/kernels.h"
#include "sdl/pixels.h"
#include "sdl/rowblit.h"
#include "surface_support.h"

namespace {

using test_support::copy_of;
using test_support::same_pixels;
using test_support::Surface;

// The scalar set is included here, because the reference is SDL and not the scalar form.
std::vector<const pixels::KernelSet*> all_sets() {
  const auto sets = pixels::kernel_sets();
  return {sets.begin(), sets.end()};
}

// Random pixels whose alpha byte is 0, 255 or anything between, each often.
uint32_t random_pixel(std::mt19937& rng, uint32_t amask) {
  // A second draw picks the case: a quarter of the pixels get alpha 0, a quarter full alpha, and
  // half keep their random byte. With an empty mask, as for the X formats, the pixel is random in
  // all cases.
  const uint32_t v = rng();
  switch (rng() % 4) {
    case 0:
      return v & ~amask;
    case 1:
      return v | amask;
    default:
      return v;
  }
}

void fill_random(SDL_Surface* s, std::mt19937& rng, uint32_t amask) {
  auto* p = static_cast<uint32_t*>(s->pixels);
  // Counts whole rows by pitch, so any padding is filled too; the pixels must be 32 bits wide.
  for (size_t i = 0; i < static_cast<size_t>(s->pitch / 4) * s->h; ++i) {
    p[i] = random_pixel(rng, amask);
  }
}

struct Layout {
  Uint32 src, dst;
};
// Each alpha format is drawn onto its twin without alpha and onto itself, so the colour masks of
// both sides agree. Alpha is the top byte in the first four pairs and the lowest byte in the
// others.
const Layout kLayouts[] = {
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888},
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
    {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_XBGR8888},
    {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ABGR8888},
    {SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGBX8888},
    {SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGBA8888},
    {SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGRX8888},
    {SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGRA8888},
};

std::string layout_name(const Layout& l) {
  return std::string(SDL_GetPixelFormatName(l.src)) + " onto " + SDL_GetPixelFormatName(l.dst);
}

// Every combination of the two differences: the present SDL's form and three others.
std::vector<PlainBlitForm> all_forms() {
  std::vector<PlainBlitForm> forms;
  for (auto alpha : {pixels::AlphaByte::kScaled, pixels::AlphaByte::kKept}) {
    for (bool keeps : {false, true}) forms.push_back({alpha, keeps});
  }
  return forms;
}

std::string form_name(const PlainBlitForm& f) {
  return std::string(f.alpha == pixels::AlphaByte::kKept ? "alpha kept" : "alpha scaled") +
         (f.clipped_away_keeps_position ? ", position kept" : ", position clipped") +
         (f == linked_plain_blit_form() ? " (this SDL)" : "");
}

// What a blended pixel's alpha byte (0 < a < 255) gains under `form` over this SDL's.
int alpha_gain(const PlainBlitForm& form) {
  const auto kept = [](const PlainBlitForm& f) { return f.alpha == pixels::AlphaByte::kKept; };
  return int{kept(form)} - int{kept(linked_plain_blit_form())};
}

// SDL's blended pixel as `form` gives it: the byte at the source's alpha shift moved by the
// gain wherever the source pixel's alpha is neither 0 nor 255.
uint32_t as_form(uint32_t blended, uint32_t src, uint32_t ashift, const PlainBlitForm& form) {
  const uint32_t a = (src >> ashift) & 0xFFu;
  if (a == 0 || a == 255) return blended;
  return blended + static_cast<uint32_t>(alpha_gain(form)) * (1u << ashift);
}

// Every kernel set gives SDL's bytes: rows of every alpha against every source byte, random
// destinations, blitted by SDL whole and by the kernel in rows of odd lengths.
TEST(PlainBlit, KernelsGiveSdlBytes) {
  std::mt19937 rng(99);
  for (const Layout& l : kLayouts) {
    Surface src(SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, l.src));
    Surface dst(SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, l.dst));
    ASSERT_TRUE(src && dst);
    const uint32_t ashift = src->format->Ashift;
    auto* sp = static_cast<uint32_t*>(src->pixels);
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t colour = (v * 0x010101u) ^ (rng() & 0x00F0F0F0u);
        const uint32_t rotated = ashift == 24 ? colour : colour << 8;
        sp[a * 256 + v] = rotated | (a << ashift);
      }
    }
    fill_random(dst.get(), rng, dst->format->Amask);
    Surface before = copy_of(dst.get());
    SDL_Rect rect{0, 0, 256, 256};
    ASSERT_EQ(0, SDL_UpperBlit(src.get(), nullptr, dst.get(), &rect));
    for (const PlainBlitForm& form : all_forms()) {
      Surface expected = copy_of(dst.get());
      auto* ep = static_cast<uint32_t*>(expected->pixels);
      for (size_t i = 0; i < 256 * 256; ++i) ep[i] = as_form(ep[i], sp[i], ashift, form);
      for (const pixels::KernelSet* set : all_sets()) {
        Surface ours = copy_of(before.get());
        auto* op = static_cast<uint32_t*>(ours->pixels);
        size_t i = 0;
        for (size_t n = 1; i < 256 * 256; n = n % 37 + 2) {  // lengths 1 to 38
          const size_t len = std::min(n, size_t{256 * 256} - i);
          set->alpha_blend_rows({op + i, len}, {sp + i, len}, {len, 1}, ashift, form.alpha);
          i += len;
        }
        EXPECT_TRUE(same_pixels(ours.get(), expected.get()))
            << set->name << ", " << layout_name(l) << ", " << form_name(form);
      }
    }
  }
}

// flagged_blit's plain mode draws SDL's bytes and writes back SDL's rectangle for sources of
// odd sizes at every edge and far outside, destinations with row padding and clip rectangles;
// in the other forms, SDL's bytes and rectangle as those versions give them.
TEST(PlainBlit, FlaggedBlitClipsAsSdl) {
  std::mt19937 rng(7);
  const int far[] = {-(1 << 30), -100000, -1000, 1000, 100000, 1 << 30};
  for (const Layout& l : kLayouts) {
    for (int trial = 0; trial < 300; ++trial) {
      const int sw = 1 + static_cast<int>(rng() % 37), sh = 1 + static_cast<int>(rng() % 23);
      const int dw = 1 + static_cast<int>(rng() % 61), dh = 1 + static_cast<int>(rng() % 41);
      const int pitch_words = dw + static_cast<int>(rng() % 5);
      std::vector<uint32_t> mem_a(static_cast<size_t>(pitch_words) * dh);
      for (auto& w : mem_a) w = rng();
      const std::vector<uint32_t> before = mem_a;
      Surface src(SDL_CreateRGBSurfaceWithFormat(0, sw, sh, 32, l.src));
      Surface a(SDL_CreateRGBSurfaceWithFormatFrom(mem_a.data(), dw, dh, 32, pitch_words * 4,
                                                   l.dst));
      ASSERT_TRUE(src && a);
      fill_random(src.get(), rng, src->format->Amask);
      const SDL_Rect clip_asked{static_cast<int>(rng() % dw) - 3, static_cast<int>(rng() % dh) - 3,
                                static_cast<int>(rng() % (dw + 4)),
                                static_cast<int>(rng() % (dh + 4))};
      if (trial % 3 == 0) SDL_SetClipRect(a.get(), &clip_asked);
      SDL_Rect clip;
      SDL_GetClipRect(a.get(), &clip);
      // Positions from wholly left or above to wholly right or below, sometimes far out.
      int x = static_cast<int>(rng() % (dw + 2 * sw + 2)) - sw - 1;
      int y = static_cast<int>(rng() % (dh + 2 * sh + 2)) - sh - 1;
      if (trial % 10 == 0) x = far[rng() % 6];
      if (trial % 10 == 5) y = far[rng() % 6];
      const int rw = static_cast<int>(rng() % 100) - 50, rh = static_cast<int>(rng() % 100) - 50;
      SDL_Rect ra{x, y, rw, rh};
      SDL_UpperBlit(src.get(), nullptr, a.get(), &ra);
      SCOPED_TRACE(::testing::Message() << layout_name(l) << " src " << sw << "x" << sh
                                        << " dst " << dw << "x" << dh << " at " << x << ","
                                        << y);
      const bool shown = ra.w > 0 && ra.h > 0;
      for (const PlainBlitForm& form : all_forms()) {
        SCOPED_TRACE(form_name(form));
        std::vector<uint32_t> expected = mem_a;
        SDL_Rect expected_rect = ra;
        if (shown) {
          const auto* sp = static_cast<const uint32_t*>(src->pixels);
          for (int j = 0; j < ra.h; ++j) {
            for (int i = 0; i < ra.w; ++i) {
              uint32_t& p = expected[static_cast<size_t>(ra.y + j) * pitch_words + ra.x + i];
              p = as_form(p, sp[(ra.y - y + j) * (src->pitch / 4) + ra.x - x + i],
                          src->format->Ashift, form);
            }
          }
        } else if (form.clipped_away_keeps_position) {
          expected_rect = {x, y, 0, 0};
        } else {  // moved onto the clip rectangle's left and top edges as it was clipped
          expected_rect = {std::max(x, clip.x), std::max(y, clip.y), 0, 0};
        }
        if (form == linked_plain_blit_form()) {
          ASSERT_EQ(expected, mem_a);  // the model leaves this SDL's result as it is
          ASSERT_EQ(expected_rect.x, ra.x);
          ASSERT_EQ(expected_rect.y, ra.y);
        }
        std::vector<uint32_t> mem_b = before;
        Surface b(SDL_CreateRGBSurfaceWithFormatFrom(mem_b.data(), dw, dh, 32, pitch_words * 4,
                                                     l.dst));
        ASSERT_TRUE(b);
        if (trial % 3 == 0) SDL_SetClipRect(b.get(), &clip_asked);
        SDL_Rect rb{x, y, rw, rh};
        flagged_blit_as(form, src.get(), b.get(), &rb, 0);
        ASSERT_EQ(expected, mem_b);  // padding included
        ASSERT_EQ(expected_rect.x, rb.x);
        ASSERT_EQ(expected_rect.y, rb.y);
        ASSERT_EQ(expected_rect.w, rb.w);
        ASSERT_EQ(expected_rect.h, rb.h);
      }
    }
  }
}

// The forms of both Debian stacks' SDL versions, whichever runs here, and of the first
// versions that changed.
TEST(PlainBlit, FormFollowsTheSdlVersion) {
  using pixels::AlphaByte;
  const struct {
    int major, minor, patch;
    PlainBlitForm form;
  } cases[] = {
      {2, 26, 5, {AlphaByte::kScaled, false}}, {2, 28, 0, {AlphaByte::kKept, false}},
      {2, 28, 5, {AlphaByte::kKept, false}},   {2, 30, 0, {AlphaByte::kKept, true}},
      {2, 32, 4, {AlphaByte::kKept, true}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(plain_blit_form_for(c.major, c.minor, c.patch) == c.form)
        << c.major << "." << c.minor << "." << c.patch;
  }
}

// Blits the own kernel does not do give SDL's result all the same, the unexpected-mode
// fallback included.
TEST(PlainBlit, OtherBlitsAreSdls) {
  struct Case {
    const char* name;
    Uint32 src_format, dst_format;
    // Runs before each of the two blits, on the shared source and that blit's own destination;
    // null where the formats alone make the case.
    void (*setup)(SDL_Surface* src, SDL_Surface* dst);
  };
  const Case cases[] = {
      {"colour key", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetColorKey(s, SDL_TRUE, 0x80102030); }},
      {"alpha modulation", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetSurfaceAlphaMod(s, 200); }},
      {"colour modulation", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetSurfaceColorMod(s, 255, 128, 255); }},
      {"no blending", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE); }},
      {"additive blend mode", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_ADD); }},
      {"run length encoded source", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface* s, SDL_Surface*) { SDL_SetSurfaceRLE(s, 1); }},
      {"locked destination", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888,
       [](SDL_Surface*, SDL_Surface* d) { SDL_LockSurface(d); }},
      {"other colour masks", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XBGR8888, nullptr},
      {"no source alpha", SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888, nullptr},
      {"24-bit destination", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB24, nullptr},
      {"16-bit source", SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_XRGB8888, nullptr},
      {"10-bit channels", SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_ARGB2101010, nullptr},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    for (int mode : {0, 7}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", mode " << mode);
      Surface src(SDL_CreateRGBSurfaceWithFormat(0, 13, 9, 32, c.src_format));
      Surface a(SDL_CreateRGBSurfaceWithFormat(0, 20, 15, 32, c.dst_format));
      ASSERT_TRUE(src && a);
      for (int y = 0; y < src->h; ++y) {
        // Filled byte by byte over the pitch, because the formats differ in pixel size.
        for (int i = 0; i < src->pitch; ++i) {
          static_cast<uint8_t*>(src->pixels)[y * src->pitch + i] = static_cast<uint8_t>(rng());
        }
      }
      for (int i = 0; i < a->pitch * a->h; ++i) {
        static_cast<uint8_t*>(a->pixels)[i] = static_cast<uint8_t>(rng());
      }
      Surface b(SDL_CreateRGBSurfaceWithFormat(0, 20, 15, 32, c.dst_format));
      std::memcpy(b->pixels, a->pixels, static_cast<size_t>(a->pitch) * a->h);
      if (c.setup) {
        c.setup(src.get(), a.get());
      }
      // The 13 x 9 source hangs over the top and right edges of the 20 x 15 destination: 9 columns
      // and 7 rows remain, so clipping is part of each case that draws.
      SDL_Rect ra{11, -2, 0, 0}, rb = ra;
      // The result is not checked, because SDL refuses a locked destination. Then nothing may be
      // drawn, and the rectangle must keep its zero size on both sides.
      SDL_UpperBlit(src.get(), nullptr, a.get(), &ra);
      if (c.setup) {
        // Repeats the source setting, which changes nothing, and gives the second destination the
        // state the first one had, such as its lock.
        c.setup(src.get(), b.get());
      }
      ::testing::internal::CaptureStdout();
      flagged_blit(src.get(), b.get(), &rb, mode);
      // Pushes out whatever the blit printed while the capture is still on, so that it does not
      // turn up later in the test output.
      fflush(stdout);
      ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(same_pixels(a.get(), b.get()));
      EXPECT_EQ(ra.w, rb.w);
      EXPECT_EQ(ra.h, rb.h);
    }
  }
}

// Near the ends of the int range SDL's clipping sums wrap (it then blits far outside the
// surface); every mode draws nothing there and the plain one writes back an empty rectangle.
TEST(PlainBlit, PositionsAtTheEndsOfTheIntRangeDrawNothing) {
  // Every y used here is off the 20 x 20 surface, so nothing may be drawn even where x is 3. At
  // INT32_MAX - 5 the bottom edge of a 10-pixel source would already pass the int range.
  const int ends[] = {INT32_MIN, INT32_MIN + 5, INT32_MAX - 5, INT32_MAX};
  for (Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    for (int mode : {0, 1, 7}) {
      for (int x : {INT32_MIN, INT32_MIN + 5, 3, INT32_MAX}) {
        for (int y : ends) {
          Surface src(SDL_CreateRGBSurfaceWithFormat(0, 10, 10, 32, format));
          Surface dst(SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_XRGB8888));
          // All bits are set in the source and a new SDL surface is all zero, so one pixel drawn
          // anywhere lowers the count of zero words below 400.
          SDL_FillRect(src.get(), nullptr, 0xFFFFFFFF);
          SDL_Rect rect{x, y, 10, 10};
          ::testing::internal::CaptureStdout();
          flagged_blit(src.get(), dst.get(), &rect, mode);
          fflush(stdout);
          ::testing::internal::GetCapturedStdout();
          const auto* p = static_cast<const uint32_t*>(dst->pixels);
          EXPECT_EQ(std::count(p, p + 400, 0u), 400) << mode << " at " << x << "," << y;
          // Only the plain mode is held to an empty rectangle; for the others just the pixels are
          // checked.
          if (mode == 0) {
            EXPECT_EQ(rect.w, 0);
            EXPECT_EQ(rect.h, 0);
          }
        }
      }
    }
  }
}

// A destination whose last row starts past the int range of byte offsets (1 pixel wide, 23,171
// rows 92,684 bytes apart, in memory that is reserved, not committed): both blits reach the row
// itself, not one wrapped to an address before the buffer.
TEST(PlainBlit, RowsPastTwoGibOfOffsetAreReached) {
  constexpr int kRows = 23171, kPitch = 92684;
  const size_t bytes = size_t{kPitch} * kRows;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Surface dst(SDL_CreateRGBSurfaceWithFormatFrom(memory, 1, kRows, 32, kPitch,
                                                 SDL_PIXELFORMAT_XRGB8888));
  Surface src(SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888));
  *static_cast<uint32_t*>(src->pixels) = 0xFF102030;
  auto* last = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + bytes - kPitch);
  for (int mode : {1, 0}) {
    *last = 0x00010101;
    SDL_Rect rect{0, kRows - 1, 1, 1};
    flagged_blit(src.get(), dst.get(), &rect, mode);
    EXPECT_EQ(*last & 0xFFFFFF, mode == 1 ? 0x112131u : 0x102030u) << "mode " << mode;
    EXPECT_EQ(*static_cast<uint32_t*>(memory), 0u);
  }
  dst.reset();
  munmap(memory, bytes);
}

TEST(PlainBlit, OverlappingSurfacesAreLeftToSdl) {
  // A source that is a window into the destination's own pixels.
  std::mt19937 rng(5);
  std::vector<uint32_t> mem(40 * 30);
  for (auto& w : mem) w = random_pixel(rng, 0xFF000000u);
  std::vector<uint32_t> copy = mem;
  // The same blit runs on two equal buffers, first by SDL and then by flagged_blit. Each pass
  // builds its surfaces anew over its own buffer.
  for (std::vector<uint32_t>* m : {&mem, &copy}) {
    Surface dst(SDL_CreateRGBSurfaceWithFormatFrom(m->data(), 40, 30, 32, 160,
                                                   SDL_PIXELFORMAT_ARGB8888));
    // Word 41 is pixel (1, 1) of the 40-pixel rows, and the shared pitch of 160 bytes keeps both
    // surfaces in step. Drawn at (2, 1), each source row lands one pixel to the right of itself,
    // so the result depends on the order in which pixels are read and written.
    Surface src(SDL_CreateRGBSurfaceWithFormatFrom(m->data() + 41, 16, 16, 32, 160,
                                                   SDL_PIXELFORMAT_ARGB8888));
    SDL_Rect rect{2, 1, 0, 0};
    if (m == &mem) {
      SDL_UpperBlit(src.get(), nullptr, dst.get(), &rect);
    } else {
      flagged_blit(src.get(), dst.get(), &rect, 0);
    }
  }
  EXPECT_EQ(mem, copy);
}

}  // namespace
