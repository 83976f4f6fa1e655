// The rotation and zoom planner and kernels against SDL2_gfx on source sizes, row padding,
// pixel formats, factors and angles the fuzzer chooses: the planned size is SDL2_gfx's for every
// input, and where the result is small enough to make, the adapter and every kernel set give
// SDL2_gfx's surface byte for byte, every target pixel written (zooms whose source positions
// SDL2_gfx's int arithmetic cannot hold: the scalar reference's bytes).
#include <SDL.h>
#include <SDL2_rotozoom.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kernels/rotozoom.h"
#include "sdl/rotozoom32.h"
#include "sdl/sdl_owner.h"

namespace {

constexpr int64_t kMostPixels = int64_t{1} << 20;  // the largest result made and compared

constexpr Uint32 kFormats[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888,
                               SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_XRGB8888};

bool small(int w, int h) { return w > 0 && h > 0 && int64_t{w} * h <= kMostPixels; }

// Whether SDL2_gfx's int source positions along one axis of a zoom can wrap: they climb by its
// step and are held at (length << 16) - 1, which itself wraps from 32768 pixels on.
bool gfx_positions_wrap(int length, int target, bool smooth) {
  if (length >= 32768) return true;
  const double step =
      smooth ? 65536.0 * static_cast<float>(length - 1) / static_cast<float>(target - 1)
             : 65536.0 * static_cast<float>(length) / static_cast<float>(target);
  if (!(step < 2147483648.0)) return target > 1;  // no int step: positions past the first wrap
  return int64_t{length} * 65536 - 1 + static_cast<int64_t>(step) > INT32_MAX;
}

struct Request {
  int w, h, pad, shift;
  Uint32 format;
  bool zoom_only, smooth;
  double angle, zx, zy;
};

template <typename... Parts>
[[noreturn]] void fail(const Request& r, const Parts&... parts) {
  fuzz::fail(r.w, "x", r.h, "+", r.pad, " ", SDL_GetPixelFormatName(r.format),
             r.zoom_only ? " zoomSurface" : " rotozoomSurfaceXY", " angle ", r.angle, " zoom ",
             r.zx, ",", r.zy, r.smooth ? " smooth" : "", ": ", parts...);
}

void compare_rows(const Request& r, const SDL_Surface* expected, const uint8_t* pixels,
                  size_t pitch, const char* who) {
  for (int y = 0; y < expected->h; ++y) {
    if (std::memcmp(pixels + y * pitch,
                    static_cast<const uint8_t*>(expected->pixels) + y * expected->pitch,
                    static_cast<size_t>(expected->w) * 4) != 0) {
      fail(r, who, ": row ", y, " differs");
    }
  }
}

}  // namespace

PELAKITE_FUZZ_TARGET(fuzz_rotozoom) {
  fuzz::Input in(data, size);
  Request r{};
  // Small sources, screen-like ones, and long rows or columns: past 32768 pixels the turn's
  // fixed-point sums wrap.
  const uint8_t shape = in.byte() % 4;
  r.w = static_cast<int>(in.range(1, shape == 0 ? 24 : shape == 1 ? 300 : shape == 2 ? 100000 : 3));
  r.h = static_cast<int>(in.range(1, shape == 0 ? 24 : shape == 1 ? 300 : shape == 2 ? 3 : 100000));
  r.pad = static_cast<int>(in.range(0, 5));
  r.shift = static_cast<int>(in.range(0, 3));  // the first pixel's distance from an aligned one
  r.format = kFormats[in.byte() % 4];
  r.zoom_only = in.flag();
  r.smooth = r.zoom_only && in.flag();
  r.angle = r.zoom_only ? 0.0 : in.real(8.0);
  r.zx = in.real(0.25);
  r.zy = in.flag() ? r.zx : in.real(0.25);

  const pixels::RotozoomPlan plan = r.zoom_only
                                        ? pixels::plan_zoom(r.w, r.h, r.zx, r.zy)
                                        : pixels::plan_rotozoom(r.w, r.h, r.angle, r.zx, r.zy);
  int gfx_w = 0, gfx_h = 0;
  // SDL2_gfx's surface functions mirror and raise the factors to their limit before asking for
  // the size, and turn only by angles past the limit; its size functions are given the same.
  auto raised = [](double zoom) { return std::fabs(zoom) < 0.001 ? 0.001 : std::fabs(zoom); };
  if (r.zoom_only || !(std::fabs(r.angle) > 0.001)) {
    zoomSurfaceSize(r.w, r.h, raised(r.zx), raised(r.zy), &gfx_w, &gfx_h);
  } else {
    rotozoomSurfaceSizeXY(r.w, r.h, r.angle, raised(r.zx), raised(r.zy), &gfx_w, &gfx_h);
  }
  if (plan.width != gfx_w || plan.height != gfx_h) {
    fail(r, "planned ", plan.width, "x", plan.height, ", SDL2_gfx's size ", gfx_w, "x", gfx_h);
  }
  if (!small(plan.width, plan.height)) {
    return 0;
  }

  std::vector<uint32_t> buffer(static_cast<size_t>(r.w + r.pad) * r.h + r.shift);
  in.fill(buffer);
  SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(buffer.data() + r.shift, r.w, r.h, 32,
                                                       (r.w + r.pad) * 4, r.format));
  if (source == nullptr) {
    fuzz::fail("no source surface: ", SDL_GetError());
  }
  const pixels::SourceImage from{static_cast<const uint32_t*>(source->pixels), r.w, r.h,
                                 r.w + r.pad};
  // A zoom whose source positions wrap in SDL2_gfx's int sums, where it reads outside its
  // source and the own zoom goes on sampling it: the scalar reference is the measure there,
  // and SDL2_gfx gives the size alone.
  SurfacePtr expected;
  if (!plan.turn && (gfx_positions_wrap(r.w, plan.width, r.smooth) ||
                     gfx_positions_wrap(r.h, plan.height, r.smooth))) {
    expected.reset(SDL_CreateRGBSurfaceWithFormat(0, plan.width, plan.height, 32, r.format));
    if (expected == nullptr ||
        !pixels::rotozoom_with(pixels::scalar_rotozoom_kernels(), from,
                               {static_cast<uint32_t*>(expected->pixels), expected->w, expected->h,
                                expected->pitch / 4},
                               plan, r.smooth)) {
      fuzz::fail("no reference result");
    }
  } else {
    expected.reset(r.zoom_only ? zoomSurface(source.get(), r.zx, r.zy, r.smooth)
                               : rotozoomSurfaceXY(source.get(), r.angle, r.zx, r.zy, 0));
  }
  SurfacePtr own(rotozoom32(source.get(), plan, r.smooth));
  if ((expected == nullptr) != (own == nullptr)) {
    fail(r, expected ? "no own result" : "SDL2_gfx made none");
  }
  if (expected == nullptr) {
    return 0;
  }
  if (own->w != expected->w || own->h != expected->h || own->pitch != expected->pitch ||
      own->format->format != expected->format->format ||
      SDL_HasColorKey(own.get()) != SDL_HasColorKey(expected.get())) {
    fail(r, "own ", own->w, "x", own->h, " pitch ", own->pitch, " ",
         SDL_GetPixelFormatName(own->format->format), " key ", SDL_HasColorKey(own.get()),
         ", SDL2_gfx ", expected->w, "x", expected->h, " pitch ", expected->pitch, " ",
         SDL_GetPixelFormatName(expected->format->format), " key ",
         SDL_HasColorKey(expected.get()));
  }
  compare_rows(r, expected.get(), static_cast<const uint8_t*>(own->pixels),
               static_cast<size_t>(own->pitch), "adapter");

  // Each set into a target with padding after every row and stale bytes everywhere: every
  // pixel must be written, and nothing after a row's last one.
  const int stride = own->w + 3;
  for (const auto* set : pixels::rotozoom_kernel_sets()) {
    std::vector<uint32_t> out(static_cast<size_t>(stride) * own->h, 0xDEADBEEF);
    if (!pixels::rotozoom_with(*set, from, {out.data(), own->w, own->h, stride}, plan,
                               r.smooth && !plan.turn)) {
      fail(r, set->name, ": out of memory");
    }
    compare_rows(r, expected.get(), reinterpret_cast<const uint8_t*>(out.data()),
                 static_cast<size_t>(stride) * 4, set->name);
    for (int y = 0; y < own->h; ++y) {
      for (int x = own->w; x < stride; ++x) {
        if (out[static_cast<size_t>(y) * stride + x] != 0xDEADBEEF) {
          fail(r, set->name, ": wrote past row ", y);
        }
      }
    }
  }
  return 0;
}
