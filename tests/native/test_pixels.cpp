// The colour arithmetic and the surface operations on SDL surfaces, against the integer
// formulas they are defined by.
#include <SDL.h>
#include <SDL2_imageFilter.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bindings/particles/lifecurve.h"
#include "sdl/drawing.h"
#include "sdl/pixels.h"
#include "surface_support.h"

namespace {

using test_support::Surface;

// Pins the integer results of the packed-colour functions, then runs the surface operations on
// small in-memory SDL surfaces and compares the words they leave behind. Expected values are
// literals, formulas recomputed field by field, or the output of SDL2_gfx's image filters on a
// copy of the same bytes. The helpers build a surface from a set of channel masks and fill it
// whole, so a write outside the area an operation covers shows up as a changed word. Random inputs
// come from generators with fixed seeds, so a failure repeats. The tests make their own surfaces
// and share only the constant masks, so they can run in any order.
constexpr uint32_t kXRGB[] = {0xFF0000, 0xFF00, 0xFF, 0};
// The four masks go to SDL in the order red, green, blue, alpha; a zero alpha mask, as in kXRGB,
// makes a format with no alpha channel.
constexpr uint32_t kARGB[] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr uint32_t kRGBA[] = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};

Surface make(int w, int h, const uint32_t (&m)[4], int depth = 32) {
  return Surface(SDL_CreateRGBSurface(0, w, h, depth, m[0], m[1], m[2], m[3]));
}

// A surface over caller memory with `pitch` bytes per row, so rows end in padding.
struct PaddedSurface {
  // Must stay declared before the surface: SDL borrows this memory without copying or freeing it,
  // and members are destroyed in reverse order, so the surface goes first. Resizing the vector
  // later would leave the surface pointing at freed pixels.
  std::vector<uint32_t> words;
  Surface s;
  // pitch_words counts 32-bit words, not bytes, and must be at least w. With w = 3 and pitch_words
  // = 5, words 3 and 4 are the padding of row 0.
  PaddedSurface(int w, int h, int pitch_words, const uint32_t (&m)[4])
      : words(static_cast<size_t>(pitch_words) * h) {
    s.reset(
        SDL_CreateRGBSurfaceFrom(words.data(), w, h, 32, pitch_words * 4, m[0], m[1], m[2], m[3]));
  }
};

using test_support::word_at;

// Fills pitch / 4 * h words, so any row padding gets the value too. It holds only for 32-bit
// surfaces, whose pitch is a multiple of 4.
void fill_words(SDL_Surface* s, uint32_t v) {
  auto* p = static_cast<uint32_t*>(s->pixels);
  std::fill(p, p + s->pitch / 4 * s->h, v);
}

// The reference for one 8-bit field, with t from 0 to 256. Only t = 256 returns x1 exactly: a
// weight of 255 turns 255 into 255 * 255 / 256 = 254.
uint32_t floor_mix(uint32_t x1, uint32_t x2, int t) { return (x1 * t + x2 * (256 - t)) / 256; }

TEST(Formulas, PackedChannelArithmetic) {
  EXPECT_EQ(multalpha(0xFFFFFF, 255), 0xFEFEFE);
  EXPECT_EQ(multalpha(0x7F123456, 0), 0);
  EXPECT_EQ(multalpha(static_cast<int>(0xFF804020), 128), 0x402010);  // top byte dropped
  EXPECT_EQ(blend(static_cast<int>(0xAA123456), 0x654321, 256), 0x123456);
  EXPECT_EQ(blend(0x123456, static_cast<int>(0xBB654321), 0), 0x654321);
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t a = rng(), b = rng();
    // 257 values, so that both end weights, 0 and 256, can come up.
    const int t = static_cast<int>(rng() % 257);
    uint32_t expected = 0;
    // Only the three low fields are built, so the expected top byte is zero whatever the random
    // inputs hold there.
    for (int field = 0; field < 3; ++field) {
      expected |= floor_mix((a >> (8 * field)) & 0xFF, (b >> (8 * field)) & 0xFF, t) << (8 * field);
    }
    ASSERT_EQ(static_cast<uint32_t>(blend(static_cast<int>(a), static_cast<int>(b), t)), expected)
        << std::hex << a << " " << b << " " << t;
  }
  EXPECT_EQ(interpolate_unformatted(0xFFFFFF, 0, 1.0f), 0xFFFFFF);
  EXPECT_EQ(interpolate_unformatted(0xFFFFFF, 0, 0.0f), 0);
  // Weight 128 of 256: 255 * 128 / 256 = 127.5, floored to 0x7F in each field.
  EXPECT_EQ(interpolate_unformatted(0xFFFFFF, 0, 0.5f), 0x7F7F7F);
}

TEST(Formulas, ScriptColoursInPixelFormats) {
  for (const auto* masks : {&kXRGB, &kRGBA}) {
    Surface s = make(1, 1, *masks);
    SDL_PixelFormat* f = s->format;
    // Script colours keep red in the lowest byte: 0x332211 is red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(color_for_format(0x00332211, f), SDL_MapRGB(f, 0x11, 0x22, 0x33));
    EXPECT_EQ(color_for_format(0xFF332211, f), SDL_MapRGB(f, 0x11, 0x22, 0x33));  // top ignored
    // Unlike interpolate_unformatted, a full fraction does not give the first colour back: 255
    // weighted by 255 / 256 is 0xFE.
    EXPECT_EQ(interpolate_fmt(0xFFFFFF, 0, 1.0f, f), SDL_MapRGB(f, 0xFE, 0xFE, 0xFE));
    // 0.25 * 255 truncates to a weight of 63, and 255 * 63 / 256 = 62.75 floors to 0x3E; a weight
    // of 64 would give 0x3F.
    EXPECT_EQ(interpolate_fmt(0xFFFFFF, 0, 0.25f, f), SDL_MapRGB(f, 0x3E, 0x3E, 0x3E));
  }
}

TEST(Formulas, BlendModes) {
  // Just 1 and 128 count as additive; their neighbours 2, 129 and -1 fall back to 0.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {128, 1}, {2, 0}, {-1, 0}, {129, 0}};
  for (auto [mode, flat] : cases) EXPECT_EQ(blend_mode_flatten(mode), flat) << mode;
}

// The life fraction runs from 1 down to 0, with the first value at 1, the second at 0.5 and the
// third at 0. Each half is interpolated separately, so 0.75 lies midway between the first two and
// 0.25 midway between the last two.
TEST(Formulas, ParticleAlphaAndTintOverLife) {
  CParticleType type{};
  type.alpha1 = 1.0f;
  type.alpha2 = 0.5f;
  type.alpha3 = 0.2f;
  type.color1 = 0x0000FF;
  type.color2 = 0x00FF00;
  type.color3 = 0xFF0000;
  EXPECT_EQ(DesiredAlpha(&type, 1.0f), 255);
  EXPECT_EQ(DesiredAlpha(&type, 0.5f), 127);
  EXPECT_EQ(DesiredAlpha(&type, 0.0f), static_cast<int>(0.2f * 255.0));
  // Midway between 1.0 and 0.5 is 0.75, and 0.75 * 255 = 191.25 truncates to 191.
  EXPECT_EQ(DesiredAlpha(&type, 0.75f), static_cast<int>((1.0 * 0.5 + 0.5 * 0.5) * 255.0));
  EXPECT_EQ(DesiredAlpha(&type, NAN), 0);  // the second formula, not a number: the low word of 2^63
  type.alpha1 = 2.0f;                      // no clamping
  EXPECT_EQ(DesiredAlpha(&type, 1.0f), 510);
  type.alpha3 = 1e30f;  // beyond 64 bits: the processor's answer, low 32 bits
  EXPECT_EQ(DesiredAlpha(&type, 0.0f), 0);

  EXPECT_EQ(DesiredTint_type(&type, 1.0f), 0x0000FF);
  EXPECT_EQ(DesiredTint_type(&type, 0.5f), 0x00FF00);
  EXPECT_EQ(DesiredTint_type(&type, 0.0f), 0xFF0000);
  EXPECT_EQ(DesiredTint_type(&type, 0.75f), blend(0x0000FF, 0x00FF00, 128));
  CParticle particle{};
  particle.color1 = 0x123456;
  particle.color2 = 0x654321;
  particle.color3 = 0xABCDEF;
  EXPECT_EQ(DesiredTint_part_tav(&particle, 1.0f), 0x123456);
  EXPECT_EQ(DesiredTint_part_tav(&particle, 0.5f), 0x654321);
  EXPECT_EQ(DesiredTint_part_tav(&particle, 0.0f), 0xABCDEF);
  EXPECT_EQ(DesiredTint_part_tav(&particle, 0.25f), blend(0x654321, 0xABCDEF, 128));
}

TEST(Surfaces, TranslucentifyScalesAlphaOnEveryWordIncludingPadding) {
  {  // alpha in the top byte: the colour products may carry into it
    PaddedSurface p(3, 2, 5, kARGB);
    std::fill(p.words.begin(), p.words.end(), 0xFF102030u);
    p.words[4] = 0x80FFFFFF;  // padding word
    Translucentify(p.s.get(), 128);
    // The shift comes before the multiplication so the product fits in 32 bits: 0xFF1020 * 128 =
    // 0x7F881000, whose top byte joins the unchanged colour as 0x7F102030.
    EXPECT_EQ(p.words[0], (((0xFF102030u >> 8) * 128) & 0xFF000000) | 0x102030);
    EXPECT_EQ(p.words[4], (((0x80FFFFFFu >> 8) * 128) & 0xFF000000) | 0xFFFFFF);
  }
  {  // alpha in the low byte: 255 becomes 254
    Surface s = make(5, 3, kRGBA);
    fill_words(s.get(), 0x112233FF);
    Translucentify(s.get(), 255);
    EXPECT_EQ(word_at(s.get(), 4, 2), 0x112233FEu);
  }
  {  // no alpha: colours stay, the unused byte is cleared
    Surface s = make(2, 2, kXRGB);
    fill_words(s.get(), 0xAB123456);
    Translucentify(s.get(), 7);
    EXPECT_EQ(word_at(s.get(), 1, 1), 0x123456u);
  }
}

// Each channel loses 255 minus its tint value and stops at zero. In the last case the script tint
// 0x204060 is red 0x60, green 0x40, blue 0x20, so the amounts are 0x9F, 0xBF and 0xDF: red C0
// becomes 21, green B0 becomes 0 and blue F0 becomes 11.
TEST(Surfaces, TintSubtractsTheComplementPerByte) {
  struct Case {
    int tint;
    uint32_t before, after;
  };
  const Case cases[] = {
      {0xFFFFFF, 0x80123456, 0x80123456},  // white tint: unchanged
      {0x000000, 0x80123456, 0x80000000},  // black: colour gone, alpha kept
      {0x0080FF, 0xFFFFFFFF, 0xFFFF8000},  // script red FF, green 80, blue 00 on white
      {0x204060, 0xFFC0B0F0, 0xFF210011},
  };
  for (const Case& c : cases) {
    // Three words: one 8-byte group, then one 4-byte group.
    Surface s = make(3, 1, kARGB);
    fill_words(s.get(), c.before);
    Tint_Surface(s.get(), c.tint);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(word_at(s.get(), x, 0), c.after) << std::hex << c.tint << " x=" << x;
  }
  PaddedSurface p(2, 2, 3, kXRGB);
  std::fill(p.words.begin(), p.words.end(), 0xFFFFFFFFu);
  Tint_Surface(p.s.get(), 0x000000);
  EXPECT_EQ(p.words[2], 0xFF000000u);  // padding tinted too; the unused byte is not colour
}

// A 16-bit surface must come through all three operations byte for byte, since they work on whole
// 32-bit words and would mix neighbouring pixels.
TEST(Surfaces, WordOperationsLeaveOtherDepthsAlone) {
  Surface s = make(4, 4, {0xF800, 0x07E0, 0x001F, 0}, 16);
  std::memset(s->pixels, 0xAB, s->pitch * s->h);
  Translucentify(s.get(), 0);
  Tint_Surface(s.get(), 0);
  blend_fill_rect(s.get(), 0, 0, 4, 4, 0, 255);
  const auto* bytes = static_cast<const uint8_t*>(s->pixels);
  EXPECT_TRUE(std::all_of(bytes, bytes + s->pitch * s->h, [](uint8_t b) { return b == 0xAB; }));
}

// The far edges are treated differently: x2 is exclusive and also limited to column w - 1, while
// y2 is inclusive. On the 8 x 6 surface a fill to (50, 50) therefore ends at column 6 and row 5.
// The "far outside" case has a width of 4000000000, which does not fit in a signed 32-bit int.
TEST(Surfaces, BlendFillRectCoverage) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    int cols_from, cols_to, rows_from, rows_to;  // covered, inclusive; empty when from > to
  };
  const Case cases[] = {
      {"inside", 1, 1, 4, 3, 1, 3, 1, 3},
      {"past far edges", 2, 2, 50, 50, 2, 6, 2, 5},  // column w-1 never, row h-1 always
      {"past near edges", -3, -2, 3, 1, 0, 2, 0, 1},
      {"wholly left", -10, 0, -5, 5, 1, 0, 1, 0},
      {"wholly below", 0, 9, 4, 12, 1, 0, 1, 0},
      {"wholly right", 9, 0, 12, 5, 1, 0, 1, 0},
      {"no width", 3, 0, 3, 5, 1, 0, 1, 0},
      {"far outside", -2000000000, -2000000000, 2000000000, 2000000000, 0, 6, 0, 5},
  };
  for (const Case& c : cases) {
    Surface s = make(8, 6, kXRGB);
    fill_words(s.get(), 0xFF404040);
    blend_fill_rect(s.get(), c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF, 255);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool in = x >= c.cols_from && x <= c.cols_to && y >= c.rows_from && y <= c.rows_to;
        // Covered pixels lose their top byte and get 255 * 255 / 256 = 0xFE per channel; the old
        // 0x40 adds nothing at alpha 255.
        ASSERT_EQ(word_at(s.get(), x, y), in ? 0x00FEFEFEu : 0xFF404040u)
            << c.name << " " << x << "," << y;
      }
    }
  }
  Surface s = make(3, 1, kXRGB);
  fill_words(s.get(), 0xFFC08040);
  // Alpha 0 still darkens: C0, 80 and 40 become BF, 7F and 3F. The row is covered although y1
  // equals y2.
  blend_fill_rect(s.get(), 0, 0, 2, 0, 0xFFFFFF, 0);  // the old pixel weighted by 255
  EXPECT_EQ(word_at(s.get(), 0, 0),
            (0xC0u * 255 / 256) << 16 | (0x80u * 255 / 256) << 8 | 0x40u * 255 / 256);
}

TEST(Surfaces, SaturatedSubtractionFunctions) {
  std::mt19937 rng(3);
  // 203 is 50 groups of four and 3 bytes over, so the odd tail is checked as well.
  std::vector<uint8_t> a(203), b;
  for (auto& v : a) v = static_cast<uint8_t>(rng());
  b = a;
  const uint32_t value = 0x40302010;
  EXPECT_EQ(satusub(a.data(), static_cast<int>(a.size()), value), 0);
  for (size_t i = 0; i < b.size(); ++i) {
    // The value is applied lowest byte first: 0x40302010 takes 0x10 from byte 0, 0x20 from byte 1,
    // 0x30 from byte 2 and 0x40 from byte 3, then repeats.
    const int s = (value >> (8 * (i % 4))) & 0xFF;
    ASSERT_EQ(a[i], std::max(0, b[i] - s)) << i;
  }
  for (int length : {0, 1, 5, 13, 64, 4099}) {  // the same bytes and result as SDL2_gfx's call
    std::vector<uint8_t> ours(length), theirs;
    for (auto& v : ours) v = static_cast<uint8_t>(rng());
    theirs = ours;
    const uint32_t v = rng();
    EXPECT_EQ(satusub(ours.data(), length, v),
              SDL_imageFilterSubUint(theirs.data(), theirs.data(), length, v));
    EXPECT_EQ(ours, theirs) << length;
  }
  EXPECT_EQ(satusub(nullptr, 4, value), SDL_imageFilterSubUint(nullptr, nullptr, 4, value));
  EXPECT_EQ(satusub(a.data(), -4, value), -1);
  const Subtractor sub = subtractor_for(value);
  EXPECT_EQ(sub.word[0], value);
  EXPECT_EQ(sub.word[1], value);
  uint8_t buf[17];
  std::memset(buf, 0x25, sizeof buf);
  EXPECT_EQ(startptr_for(buf).p, buf);
  // The calls chain by their returned pointers: the body covers bytes 0 to 7, the head bytes 8 to
  // 11, and a zero length returns its argument and changes nothing, which leaves byte 12 at 0x25.
  EXPECT_EQ(satusub_body(buf, sub, 8), buf + 8);
  EXPECT_EQ(satusub_head(buf + 8, sub, 4), buf + 12);
  EXPECT_EQ(satusub_head(buf + 12, sub, 0), buf + 12);
  const uint8_t expected[] = {0x15, 0x05, 0, 0, 0x15, 0x05, 0, 0, 0x15, 0x05, 0, 0, 0x25};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof expected));
  // A length short of a whole group still returns the group's end but touches nothing past it.
  EXPECT_EQ(satusub_head(buf + 13, sub, 3), buf + 17);
  // The pattern restarts at the pointer passed in, not at the buffer's start: byte 13 loses 0x10,
  // giving 0x15.
  EXPECT_EQ(buf[13], 0x15);
  EXPECT_EQ(buf[15], 0);
  EXPECT_EQ(buf[16], 0x25);
}

TEST(Surfaces, AdditiveRowsEqualTheImageFilter) {
  std::mt19937 rng(11);
  for (int width : {1, 3, 4, 5, 16, 17, 33}) {
    Surface src = make(width, 5, kARGB), dst = make(width + 2, 7, kARGB),
            ref = make(width + 2, 7, kARGB);
    for (SDL_Surface* s : {src.get(), dst.get()}) {
      auto* bytes = static_cast<uint8_t*>(s->pixels);
      for (int i = 0; i < s->pitch * s->h; ++i) bytes[i] = static_cast<uint8_t>(rng());
    }
    std::memcpy(ref->pixels, dst->pixels, dst->pitch * dst->h);
    // The source starts one row down, the destination one row down and one pixel in. As the
    // destination is two pixels wider, a column stays free on either side, and comparing whole
    // surfaces catches writes there or in the rows above and below.
    const int so = src->pitch, dof = dst->pitch + 4, rows = 4, bytes = 4 * width;
    additive_blit(src.get(), dst.get(), so, dof, rows, bytes);
    for (int r = 0; r < rows; ++r) {
      auto* d = static_cast<uint8_t*>(ref->pixels) + dof + r * ref->pitch;
      SDL_imageFilterAdd(static_cast<uint8_t*>(src->pixels) + so + r * src->pitch, d, d, bytes);
    }
    EXPECT_EQ(0, std::memcmp(ref->pixels, dst->pixels, dst->pitch * dst->h)) << width;
  }
}

// The size comes from the 3 x 3 source, not from the rectangle's 99 x 99. At y = -2 only the
// source's last row is left, landing on row 0. Unlike blend_fill_rect, the last column is drawn.
TEST(Surfaces, FlaggedBlitAdditiveClipping) {
  struct Case {
    const char* name;
    int x, y;
    int cols_from, cols_to, rows_from, rows_to;  // destination area that gains the source
  };
  const Case cases[] = {
      {"inside", 1, 1, 1, 3, 1, 3},
      {"over the right edge", 6, 2, 6, 7, 2, 4},
      {"straddling the top", 2, -2, 2, 4, 0, 0},
      {"wholly above", 2, -3, 1, 0, 1, 0},
      {"left and below", -1, 5, 0, 1, 5, 5},
      {"wholly right", 8, 0, 1, 0, 1, 0},
  };
  for (int mode : {1, 128}) {
    for (const Case& c : cases) {
      Surface src = make(3, 3, kARGB), dst = make(8, 6, kARGB);
      fill_words(src.get(), 0x01020304);
      fill_words(dst.get(), 0xFE10FF20);
      SDL_Rect rect{c.x, c.y, 99, 99};
      flagged_blit(src.get(), dst.get(), &rect, mode);
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool in = x >= c.cols_from && x <= c.cols_to && y >= c.rows_from && y <= c.rows_to;
          // Bytes add with saturation, alpha included: FE + 01 = FF, 10 + 02 = 12, FF + 03 stays
          // FF, 20 + 04 = 24.
          ASSERT_EQ(word_at(dst.get(), x, y), in ? 0xFF12FF24u : 0xFE10FF20u)
              << c.name << " mode " << mode << " at " << x << "," << y;
        }
      }
    }
  }
}

// An unknown mode prints a message but still draws as mode 0 does.
TEST(Surfaces, FlaggedBlitPlainAndUnexpectedModes) {
  for (int mode : {0, 5}) {
    Surface src = make(2, 2, kXRGB), dst = make(4, 4, kXRGB);
    fill_words(src.get(), 0x00112233);
    fill_words(dst.get(), 0x00FFFFFF);
    SDL_Rect rect{3, 3, 0, 0};
    testing::internal::CaptureStdout();
    flagged_blit(src.get(), dst.get(), &rect, mode);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, mode == 0 ? "" : "Error: Unexpected additive blend mode 5\n");
    EXPECT_EQ(word_at(dst.get(), 3, 3) & 0xFFFFFF, 0x112233u);  // a plain copy, clipped by SDL
    // The clipped size is written back to the rectangle: at column 3 of 4, one of the source's two
    // columns fits.
    EXPECT_EQ(rect.w, 1);
    rect = {10, 0, 0, 0};
    testing::internal::CaptureStdout();
    flagged_blit(src.get(), dst.get(), &rect, 5);  // clipped away before the mode is looked at
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

}  // namespace
