// The rotation and zoom kernels against SDL2_gfx itself: the same sizes, format and bytes for
// random pixels over mirroring factors, quarter turns, tiny and odd sizes, 1-pixel results and
// huge or non-finite values, with every kernel set.
#include <SDL.h>
#include <SDL2_rotozoom.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/rotozoom.h"
#include "sdl/rotozoom32.h"
#include "sdl/sdl_owner.h"
#include "sdl/surface_transforms.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A source of random pixels whose rows are `pad` pixels longer than its width, as a
// subsurface's are.
struct Source {
  std::vector<uint32_t> buffer;
  SurfacePtr surface;
  Source(int w, int h, int pad, Uint32 format, unsigned seed) {
    std::mt19937 rng(seed);
    buffer.resize(static_cast<size_t>(w + pad) * h);
    for (auto& p : buffer) p = rng();
    surface.reset(SDL_CreateRGBSurfaceWithFormatFrom(buffer.data(), w, h, 32, (w + pad) * 4,
                                                     format));
  }
};

// Both results exist or neither; then sizes, pitch, format, colour key and every row agree,
// with the adapter and with each kernel set.
void expect_same(SDL_Surface* source, SDL_Surface* expected, const pixels::RotozoomPlan& plan,
                 bool smooth) {
  SurfacePtr own(rotozoom32(source, plan, smooth));
  ASSERT_EQ(expected == nullptr, own == nullptr);
  if (expected == nullptr) {
    return;
  }
  ASSERT_EQ(own->w, expected->w);
  ASSERT_EQ(own->h, expected->h);
  EXPECT_EQ(own->pitch, expected->pitch);
  EXPECT_EQ(own->format->format, expected->format->format);
  EXPECT_EQ(SDL_HasColorKey(own.get()), SDL_HasColorKey(expected));
  auto rows_equal = [&](const uint8_t* pixels, int pitch) {
    for (int y = 0; y < expected->h; ++y) {
      if (memcmp(pixels + y * pitch, static_cast<uint8_t*>(expected->pixels) + y * expected->pitch,
                 static_cast<size_t>(expected->w) * 4) != 0) {
        return testing::AssertionFailure() << "row " << y << " differs";
      }
    }
    return testing::AssertionSuccess();
  };
  EXPECT_TRUE(rows_equal(static_cast<uint8_t*>(own->pixels), own->pitch)) << "adapter";
  const pixels::SourceImage from{static_cast<const uint32_t*>(source->pixels), source->w,
                                 source->h, source->pitch / 4};
  for (const auto* set : pixels::rotozoom_kernel_sets()) {
    // Stale bytes in the target: every pixel must be written.
    std::vector<uint32_t> out(static_cast<size_t>(own->w) * own->h, 0xDEADBEEF);
    ASSERT_TRUE(pixels::rotozoom_with(*set, from, {out.data(), own->w, own->h, own->w}, plan,
                                      smooth && !plan.turn));
    EXPECT_TRUE(rows_equal(reinterpret_cast<uint8_t*>(out.data()), own->w * 4)) << set->name;
  }
}

struct Shape {
  int w, h, pad;
};
constexpr Shape kShapes[] = {{1, 1, 0}, {1, 5, 0}, {2, 2, 1}, {3, 7, 0},   {16, 16, 0},
                             {17, 9, 3}, {64, 33, 0}, {5, 1, 0}, {131, 67, 5}};

struct Factors {
  double x, y;
};
// Mirroring on either axis, 1-pixel results, factors below the limit, huge and non-finite.
constexpr Factors kFactors[] = {{1, 1},     {1.5, 1.5},  {0.5, 0.5}, {1.5, 0.5},   {-1, 1},
                                {1, -1},    {-2, -0.7},  {0.01, 0.01}, {0, 0},     {-1e-9, 3},
                                {kNaN, 1},  {1, kInf},   {-kInf, 2},  {1e12, 1e12}, {0.3, 2.7},
                                {-1e10, 1}};

constexpr double kAngles[] = {0,   0.0005, -0.001, 30,   45,    90,   180,  270,
                              -90, 360,    12.5,   -137, 1e6,   kNaN, kInf, -kInf};

constexpr Uint32 kFormats[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888};

std::string describe(const Shape& s, Factors f, double angle) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + "+" + std::to_string(s.pad) +
         " zoom " + std::to_string(f.x) + "," + std::to_string(f.y) + " angle " +
         std::to_string(angle);
}

TEST(Rotozoom, TurnsAndZoomsGiveSdlGfxBytes) {
  unsigned seed = 1;
  for (Uint32 format : kFormats) {
    for (const Shape& shape : kShapes) {
      Source source(shape.w, shape.h, shape.pad, format, seed++);
      ASSERT_NE(source.surface, nullptr);
      for (Factors f : kFactors) {
        for (double angle : kAngles) {
          SCOPED_TRACE(describe(shape, f, angle));
          SurfacePtr expected(rotozoomSurfaceXY(source.surface.get(), angle, f.x, f.y, 0));
          expect_same(source.surface.get(),
                      expected.get(),
                      pixels::plan_rotozoom(shape.w, shape.h, angle, f.x, f.y), false);
        }
      }
    }
  }
}

TEST(Rotozoom, SmoothZoomsGiveSdlGfxBytes) {
  unsigned seed = 100;
  for (Uint32 format : kFormats) {
    for (const Shape& shape : kShapes) {
      Source source(shape.w, shape.h, shape.pad, format, seed++);
      for (Factors f : kFactors) {
        for (bool smooth : {true, false}) {
          SCOPED_TRACE(describe(shape, f, 0) + (smooth ? " smooth" : ""));
          SurfacePtr expected(zoomSurface(source.surface.get(), f.x, f.y, smooth));
          expect_same(source.surface.get(), expected.get(),
                      pixels::plan_zoom(shape.w, shape.h, f.x, f.y), smooth);
        }
      }
    }
  }
}

// The display's formats: 32 bits in 4 bytes without alpha, the unused byte random too. SDL
// counts their BitsPerPixel as 32, so SDL2_gfx turns and zooms them as they are (no conversion
// to RGBA): the result keeps the source's format and masks, the unused byte moves with the rest.
// The wrappers every caller uses must give its bytes, through the own kernels.
constexpr Uint32 kAlphaLessFormats[] = {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XBGR8888,
                                        SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_BGRX8888};

void expect_same_surface(SDL_Surface* own, SDL_Surface* expected) {
  ASSERT_EQ(expected == nullptr, own == nullptr);
  if (expected == nullptr) return;
  ASSERT_EQ(own->w, expected->w);
  ASSERT_EQ(own->h, expected->h);
  EXPECT_EQ(own->pitch, expected->pitch);
  EXPECT_EQ(own->format->format, expected->format->format);
  EXPECT_EQ(own->format->BitsPerPixel, expected->format->BitsPerPixel);
  EXPECT_EQ(own->format->Rmask, expected->format->Rmask);
  EXPECT_EQ(own->format->Gmask, expected->format->Gmask);
  EXPECT_EQ(own->format->Bmask, expected->format->Bmask);
  EXPECT_EQ(own->format->Amask, expected->format->Amask);
  for (int y = 0; y < expected->h; ++y) {
    ASSERT_EQ(memcmp(static_cast<uint8_t*>(own->pixels) + y * own->pitch,
                     static_cast<uint8_t*>(expected->pixels) + y * expected->pitch,
                     static_cast<size_t>(expected->w) * 4),
              0)
        << "row " << y;
  }
}

TEST(Rotozoom, AlphaLessFormatsGiveSdlGfxBytesThroughTheWrappers) {
  constexpr Shape shapes[] = {{1, 1, 0}, {3, 7, 0}, {17, 9, 3}, {64, 33, 0}, {131, 67, 5}};
  constexpr Factors factors[] = {{1, 1}, {0.5, 0.5}, {1.5, 1.5}, {-1, 1}, {-2, -0.7}, {0.3, 2.7}};
  constexpr double angles[] = {0, 30, 90, 180, 270, -137, 12.5};
  unsigned seed = 300;
  for (Uint32 format : kAlphaLessFormats) {
    for (const Shape& shape : shapes) {
      Source source(shape.w, shape.h, shape.pad, format, seed++);
      ASSERT_NE(source.surface, nullptr);
      SDL_Surface* s = source.surface.get();
      ASSERT_EQ(s->format->Amask, 0u);
      EXPECT_TRUE(rotozoom32_takes(s)) << SDL_GetPixelFormatName(format);
      for (Factors f : factors) {
        for (bool smooth : {false, true}) {
          SCOPED_TRACE(std::string(SDL_GetPixelFormatName(format)) + " " +
                       describe(shape, f, 0) + (smooth ? " smooth" : ""));
          SurfacePtr expected(zoomSurface(s, f.x, f.y, smooth));
          SurfacePtr own(gfx_zoom(s, f.x, f.y, smooth));
          expect_same_surface(own.get(), expected.get());
        }
        for (double angle : angles) {
          SCOPED_TRACE(std::string(SDL_GetPixelFormatName(format)) + " " +
                       describe(shape, f, angle));
          SurfacePtr expected(rotozoomSurfaceXY(s, angle, f.x, f.y, SMOOTHING_OFF));
          SurfacePtr own(gfx_rotozoom_xy(s, angle, f.x, f.y, SMOOTHING_OFF));
          expect_same_surface(own.get(), expected.get());
        }
      }
    }
  }
}

// The two calls a game makes of its whole display each frame, at full HD.
TEST(Rotozoom, FullHdDisplayFormatGivesSdlGfxBytes) {
  Source source(1920, 1080, 0, SDL_PIXELFORMAT_XRGB8888, 11);
  SDL_Surface* s = source.surface.get();
  SurfacePtr turned(gfx_rotozoom(s, 30.0, 1.0, SMOOTHING_OFF));
  SurfacePtr gfx_turned(rotozoomSurfaceXY(s, 30.0, 1.0, 1.0, SMOOTHING_OFF));
  expect_same_surface(turned.get(), gfx_turned.get());
  SurfacePtr halved(gfx_zoom(s, 0.5, 0.5, SMOOTHING_ON));
  SurfacePtr gfx_halved(zoomSurface(s, 0.5, 0.5, SMOOTHING_ON));
  expect_same_surface(halved.get(), gfx_halved.get());
}

// Other depths than 8 and 32 bits: SDL2_gfx's RGBA copy (a blit onto a blank surface), with
// whatever the blit makes of a colour key or modulation, then the own kernels. A locked source
// gives what the unlocked one gives (SDL's blit refuses it, and SDL2_gfx turned a blank copy).
struct ByteSource {
  std::vector<uint8_t> buffer;
  SurfacePtr surface;
  ByteSource(int w, int h, int pad_bytes, Uint32 format, unsigned seed) {
    std::mt19937 rng(seed);
    const int pitch = w * SDL_BYTESPERPIXEL(format) + pad_bytes;
    buffer.resize(static_cast<size_t>(pitch) * h);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());
    surface.reset(SDL_CreateRGBSurfaceWithFormatFrom(buffer.data(), w, h, 0, pitch, format));
  }
};

enum class Setting { kPlain, kColourKey, kAlphaMod, kColourMod };

void apply(SDL_Surface* s, Setting setting) {
  switch (setting) {
    case Setting::kPlain: break;
    case Setting::kColourKey: SDL_SetColorKey(s, SDL_TRUE, *static_cast<uint8_t*>(s->pixels)); break;
    case Setting::kAlphaMod:
      SDL_SetSurfaceAlphaMod(s, 100);
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
      break;
    case Setting::kColourMod: SDL_SetSurfaceColorMod(s, 200, 90, 255); break;
  }
}

TEST(Rotozoom, OtherDepthsGiveSdlGfxBytesLockedOrNot) {
  constexpr Uint32 formats[] = {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB1555,
                                SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_RGB555,
                                SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24};
  constexpr Shape shapes[] = {{1, 1, 0}, {3, 7, 1}, {17, 9, 6}, {64, 33, 0}};
  constexpr Factors factors[] = {{1, 1}, {0.5, 0.5}, {-1.5, 1.5}, {0.3, -2.7}};
  constexpr double angles[] = {0, 30, 90, -137};
  unsigned seed = 500;
  for (Uint32 format : formats) {
    for (Setting setting : {Setting::kPlain, Setting::kColourKey, Setting::kAlphaMod,
                            Setting::kColourMod}) {
      for (const Shape& shape : shapes) {
        ByteSource source(shape.w, shape.h, shape.pad, format, seed++);
        SDL_Surface* s = source.surface.get();
        ASSERT_NE(s, nullptr) << SDL_GetError();
        apply(s, setting);
        const std::string name = std::string(SDL_GetPixelFormatName(format)) + " setting " +
                                 std::to_string(static_cast<int>(setting)) + " ";
        for (Factors f : factors) {
          for (double angle : angles) {
            SCOPED_TRACE(name + describe(shape, f, angle));
            SurfacePtr expected(rotozoomSurfaceXY(s, angle, f.x, f.y, SMOOTHING_OFF));
            SurfacePtr own(gfx_rotozoom_xy(s, angle, f.x, f.y, SMOOTHING_OFF));
            expect_same_surface(own.get(), expected.get());
            ASSERT_EQ(SDL_LockSurface(s), 0);
            SurfacePtr locked(gfx_rotozoom_xy(s, angle, f.x, f.y, SMOOTHING_OFF));
            SDL_UnlockSurface(s);
            expect_same_surface(locked.get(), expected.get());
          }
          SCOPED_TRACE(name + describe(shape, f, 0) + " smooth");
          SurfacePtr expected(zoomSurface(s, f.x, f.y, SMOOTHING_ON));
          SurfacePtr own(gfx_zoom(s, f.x, f.y, SMOOTHING_ON));
          expect_same_surface(own.get(), expected.get());
        }
      }
    }
  }
}

// Long rows take the vector loops for many whole vectors and the scalar tail; a large
// enlargement and a large reduction of a screen-sized source.
TEST(Rotozoom, ScreenSizedSourcesGiveSdlGfxBytes) {
  Source source(640, 360, 0, SDL_PIXELFORMAT_ARGB8888, 7);
  for (Factors f : {Factors{1.5, 1.5}, Factors{0.5, -0.5}, Factors{-3, 1}}) {
    SCOPED_TRACE(describe({640, 360, 0}, f, 0));
    SurfacePtr smooth(zoomSurface(source.surface.get(), f.x, f.y, 1));
    expect_same(source.surface.get(), smooth.get(), pixels::plan_zoom(640, 360, f.x, f.y), true);
    for (double angle : {30.0, -100.0}) {
      SurfacePtr turned(rotozoomSurfaceXY(source.surface.get(), angle, f.x, f.y, 0));
      expect_same(source.surface.get(), turned.get(),
                  pixels::plan_rotozoom(640, 360, angle, f.x, f.y), false);
    }
  }
}

// Factors whose result cannot be allocated (its pitch or doubled half width overflows int)
// give no result, as SDL2_gfx's do.
TEST(Rotozoom, UnallocatableResultsFailAsSdlGfx) {
  Source source(16, 16, 0, SDL_PIXELFORMAT_ARGB8888, 9);
  for (double angle : {0.0, 30.0}) {
    for (bool smooth : {false, true}) {
      SCOPED_TRACE(describe({16, 16, 0}, {1e8, -1e8}, angle));
      SurfacePtr expected(angle == 0 ? zoomSurface(source.surface.get(), 1e8, -1e8, smooth)
                                     : rotozoomSurfaceXY(source.surface.get(), angle, 1e8, -1e8, 0));
      EXPECT_EQ(expected, nullptr);
      pixels::RotozoomPlan plan = angle == 0 ? pixels::plan_zoom(16, 16, 1e8, -1e8)
                                             : pixels::plan_rotozoom(16, 16, angle, 1e8, -1e8);
      EXPECT_EQ(rotozoom32(source.surface.get(), plan, smooth), nullptr);
    }
  }
}

}  // namespace

namespace {

// Sources of 32768 pixels and more across, where SDL2_gfx's int source positions wrap (and it
// reads outside the source): whole-number factors and halves sample each such source exactly
// as they sample a short one, with every kernel set, smooth or not, along either axis.
TEST(Rotozoom, LongSourcesZoomAsShortOnes) {
  struct Case {
    double factor;
    bool smooth;
    int length;      // of the result
    int (*column)(int x, int n);  // the source pixel that result pixel x shows
  };
  constexpr int n = 40000;
  const Case cases[] = {
      {1.0, false, n, [](int x, int) { return x; }},
      {1.0, true, n, [](int x, int) { return x; }},
      {-1.0, false, n, [](int x, int len) { return len - 1 - x; }},
      {0.5, false, n / 2, [](int x, int) { return 2 * x; }},
      {2.0, false, 2 * n, [](int x, int) { return x / 2; }},
  };
  std::vector<uint32_t> line(n);
  for (int i = 0; i < n; ++i) line[i] = 0x01000000u + static_cast<uint32_t>(i);
  for (bool across : {true, false}) {
    const pixels::SourceImage source{line.data(), across ? n : 1, across ? 1 : n,
                                     across ? n : 1};
    for (const Case& c : cases) {
      const pixels::RotozoomPlan plan = pixels::plan_zoom(source.width, source.height,
                                                          across ? c.factor : 1.0,
                                                          across ? 1.0 : c.factor);
      ASSERT_EQ(across ? plan.width : plan.height, c.length);
      for (const auto* set : pixels::rotozoom_kernel_sets()) {
        SCOPED_TRACE(::testing::Message() << set->name << (across ? " across" : " down")
                                          << " factor " << c.factor << (c.smooth ? " smooth" : ""));
        std::vector<uint32_t> out(static_cast<size_t>(c.length), 0xDEADBEEF);
        ASSERT_TRUE(pixels::rotozoom_with(
            *set, source, {out.data(), plan.width, plan.height, across ? plan.width : 1}, plan,
            c.smooth));
        int wrong = 0, first = -1;
        for (int x = 0; x < c.length; ++x) {
          if (out[x] != line[c.column(x, n)] && wrong++ == 0) first = x;
        }
        EXPECT_EQ(wrong, 0) << "first at " << first;
      }
    }
  }
}

}  // namespace
