// The blit planner's clipping against SDL's on sizes, row padding, pixel layouts, alignments,
// clip rectangles and positions the fuzzer chooses. A plain blit must leave the destination's
// bytes (row padding included) and the written-back rectangle as SDL_UpperBlit does; an additive
// one must add exactly the source pixels that fall on the destination. Both, planned once and
// drawn in bands of rows as the draw list draws them, must give the bytes of the whole blit.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "sdl/pixels.h"
#include "sdl/rowblit.h"
#include "sdl/sdl_owner.h"

namespace {

struct Layout {
  Uint32 src, dst;
};
// The pairs the own kernel blends, then pairs it leaves to SDL.
constexpr Layout kLayouts[] = {
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888},
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
    {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_XBGR8888},
    {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ABGR8888},
    {SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGBX8888},
    {SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGBA8888},
    {SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGRX8888},
    {SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGRA8888},
    {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888},
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XBGR8888},
    {SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_ARGB8888},
    {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB24},
    {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_XRGB8888},
};
constexpr int kModes[] = {0, 1, 128};
// Beyond it SDL's own clipping sums can wrap: for sizes and clip rectangles of under 256 pixels.
constexpr int64_t kSdlReach = INT32_MAX - 256;

// A destination: pixel memory the test owns, starting `misalign` bytes into its buffer.
struct Target {
  std::vector<uint8_t> memory;
  SurfacePtr surface;
  Target(const std::vector<uint8_t>& bytes, size_t misalign, int w, int h, int pitch, Uint32 format,
         const SDL_Rect* clip)
      : memory(bytes) {
    surface.reset(SDL_CreateRGBSurfaceWithFormatFrom(memory.data() + misalign, w, h,
                                                     SDL_BITSPERPIXEL(format), pitch, format));
    if (surface == nullptr) {
      fuzz::fail("no destination surface: ", SDL_GetError());
    }
    if (clip != nullptr) {
      SDL_SetClipRect(surface.get(), clip);
    }
  }
};

struct Blit {
  int sw, sh, dw, dh, pitch, mode;
  size_t misalign, src_misalign;
  Layout layout;
  SDL_Rect rect;
  bool clipped;
  SDL_Rect clip;
};

template <typename... Parts>
[[noreturn]] void fail(const Blit& b, const Parts&... parts) {
  fuzz::fail(SDL_GetPixelFormatName(b.layout.src), " onto ", SDL_GetPixelFormatName(b.layout.dst),
             " mode ", b.mode, " src ", b.sw, "x", b.sh, " misaligned ", b.src_misalign, " dst ",
             b.dw, "x", b.dh, " pitch ", b.pitch, " misaligned ", b.misalign, " at ", b.rect.x, ",",
             b.rect.y, " (", b.rect.w, "x", b.rect.h, ")", b.clipped ? " clip " : "",
             b.clipped ? std::to_string(b.clip.x) + "," + std::to_string(b.clip.y) + " " +
                             std::to_string(b.clip.w) + "x" + std::to_string(b.clip.h)
                       : "",
             ": ", parts...);
}

// The additive blit by its definition: every source pixel that lands on the destination (its
// clip rectangle plays no part) has each of its four bytes added with saturation.
void add_reference(const Blit& b, SDL_Surface* src, SDL_Surface* dst) {
  for (int64_t r = 0; r < b.sh; ++r) {
    for (int64_t c = 0; c < b.sw; ++c) {
      const int64_t x = b.rect.x + c, y = b.rect.y + r;
      if (x < 0 || y < 0 || x >= b.dw || y >= b.dh) continue;
      const uint8_t* s = static_cast<uint8_t*>(src->pixels) + r * src->pitch + 4 * c;
      uint8_t* d = static_cast<uint8_t*>(dst->pixels) + y * dst->pitch + 4 * x;
      for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(std::min(255, d[i] + s[i]));
    }
  }
}

// One blit of src onto a destination holding `start`: whole against its reference, then planned
// and drawn in bands of `band` rows from row `first_band` against the whole one.
void check(const Blit& b, SDL_Surface* src, const std::vector<uint8_t>& start, bool use_memo,
           int band, int first_band) {
  const SDL_Rect* clip = b.clipped ? &b.clip : nullptr;
  Target expected(start, b.misalign, b.dw, b.dh, b.pitch, b.layout.dst, clip);
  Target whole(start, b.misalign, b.dw, b.dh, b.pitch, b.layout.dst, clip);
  Target banded(start, b.misalign, b.dw, b.dh, b.pitch, b.layout.dst, clip);

  SDL_Rect sdl_rect = b.rect, own_rect = b.rect, planned_rect = b.rect;
  const bool in_reach =
      std::abs(int64_t{b.rect.x}) <= kSdlReach && std::abs(int64_t{b.rect.y}) <= kSdlReach;
  if (b.mode != 0) {
    // Only surfaces of 4-byte pixels are added; any other is left as it is.
    if (src->format->BytesPerPixel == 4 && expected.surface->format->BytesPerPixel == 4) {
      add_reference(b, src, expected.surface.get());
    }
  } else if (in_reach) {
    SDL_UpperBlit(src, nullptr, expected.surface.get(), &sdl_rect);
  } else {
    sdl_rect.w = sdl_rect.h = 0;  // far out: nothing drawn, an empty rectangle written back
  }
  flagged_blit(src, whole.surface.get(), &own_rect, b.mode);
  if (whole.memory != expected.memory) {
    fail(b, b.mode == 0 ? "bytes differ from SDL_UpperBlit's" : "bytes differ from the sum's");
  }
  if (b.mode == 0 && (own_rect.w != sdl_rect.w || own_rect.h != sdl_rect.h ||
                      (in_reach && (own_rect.x != sdl_rect.x || own_rect.y != sdl_rect.y)))) {
    fail(b, "rectangle ", own_rect.x, ",", own_rect.y, " ", own_rect.w, "x", own_rect.h, ", SDL's ",
         sdl_rect.x, ",", sdl_rect.y, " ", sdl_rect.w, "x", sdl_rect.h);
  }

  PlainBlitMemo memo;
  const RowBlit plan = plan_flagged_blit(src, banded.surface.get(), &planned_rect, b.mode,
                                         use_memo ? &memo : nullptr);
  if (plan.kind == RowBlit::kAlpha || plan.kind == RowBlit::kAdd) {
    if (plan.x < 0 || plan.y < 0 || plan.w <= 0 || plan.h <= 0 || int64_t{plan.x} + plan.w > b.dw ||
        int64_t{plan.y} + plan.h > b.dh || plan.sx < 0 || plan.sy < 0 ||
        int64_t{plan.sx} + plan.w > b.sw || int64_t{plan.sy} + plan.h > b.sh) {
      fail(b, "planned rows outside a surface: ", plan.sx, ",", plan.sy, " to ", plan.x, ",",
           plan.y, " ", plan.w, "x", plan.h);
    }
    for (int64_t y = first_band; y < b.dh + band; y += band) draw_rows(plan, y, y + band);
  } else {
    draw_planned(plan, src, banded.surface.get(), &planned_rect, b.mode);
  }
  if (banded.memory != whole.memory) {
    fail(b, "drawn in bands of ", band, " rows from ", first_band, ", bytes differ");
  }
  if (planned_rect.x != own_rect.x || planned_rect.y != own_rect.y ||
      planned_rect.w != own_rect.w || planned_rect.h != own_rect.h) {
    fail(b, "the planned rectangle is not the blit's");
  }
}

}  // namespace

PELAKITE_FUZZ_TARGET(fuzz_blit) {
  fuzz::Input in(data, size);
  Blit b{};
  b.layout = kLayouts[in.byte() % (sizeof kLayouts / sizeof kLayouts[0])];
  const int mode_index = in.byte() % 3;
  b.mode = kModes[mode_index];
  b.sw = static_cast<int>(in.range(1, 48));
  b.sh = static_cast<int>(in.range(1, 48));
  b.dw = static_cast<int>(in.range(1, 64));
  b.dh = static_cast<int>(in.range(1, 64));
  b.pitch = 4 * (b.dw + static_cast<int>(in.range(0, 4)));
  b.misalign = in.flag() ? static_cast<size_t>(in.range(1, 3)) : 0;
  const int src_pad = static_cast<int>(in.range(0, 3));
  // Positions on and around the destination, anywhere, or near either end of the int range.
  auto position = [&](int size, int extent) {
    switch (in.byte() % 8) {
      case 0:
        return in.take<int32_t>();
      case 1:
        return static_cast<int32_t>(INT32_MAX - in.range(0, 300));
      case 2:
        return static_cast<int32_t>(INT32_MIN + in.range(0, 300));
      default:
        return static_cast<int32_t>(in.range(-size - 2, extent + 2));
    }
  };
  b.rect.x = position(b.sw, b.dw);
  b.rect.y = position(b.sh, b.dh);
  b.rect.w = static_cast<int>(in.take<int16_t>());
  b.rect.h = static_cast<int>(in.take<int16_t>());
  b.clipped = in.flag();
  if (b.clipped) {
    b.clip = {static_cast<int>(in.range(-8, b.dw + 8)), static_cast<int>(in.range(-8, b.dh + 8)),
              static_cast<int>(in.range(-2, b.dw + 8)), static_cast<int>(in.range(-2, b.dh + 8))};
  }
  const bool use_memo = in.flag();
  const int band = static_cast<int>(in.range(1, 70));
  const int first_band = -static_cast<int>(in.range(0, 5));

  b.src_misalign = in.flag() ? static_cast<size_t>(in.range(1, 3)) : 0;
  const size_t src_misalign = b.src_misalign;
  std::vector<uint8_t> src_memory(src_misalign + static_cast<size_t>(b.sw + src_pad) * 4 * b.sh);
  in.fill(src_memory.data(), src_memory.size());
  SurfacePtr src(SDL_CreateRGBSurfaceWithFormatFrom(src_memory.data() + src_misalign, b.sw, b.sh,
                                                    SDL_BITSPERPIXEL(b.layout.src),
                                                    (b.sw + src_pad) * 4, b.layout.src));
  if (src == nullptr) {
    fuzz::fail("no source surface: ", SDL_GetError());
  }
  const uint32_t amask = src->format->Amask;
  if (src->format->BytesPerPixel == 4 && amask != 0) {  // alpha 0 and 255, the shortcuts, often
    for (size_t at = src_misalign; at + 4 <= src_memory.size(); at += 4) {
      uint32_t p;
      std::memcpy(&p, &src_memory[at], 4);
      const uint8_t pick = in.byte() % 3;
      p = pick == 0 ? p & ~amask : pick == 1 ? p | amask : p;
      std::memcpy(&src_memory[at], &p, 4);
    }
  }
  std::vector<uint8_t> start(b.misalign + static_cast<size_t>(b.pitch) * b.dh);
  in.fill(start.data(), start.size());
  // The chosen mode and position, then the other modes, and the source straddling each edge:
  // every input checks them all on its surfaces.
  const SDL_Point straddling[] = {{b.rect.x, b.rect.y},
                                  {-b.sw / 2, b.dh / 3},
                                  {b.dw - b.sw / 2, b.dh / 3},
                                  {b.dw / 3, -b.sh / 2},
                                  {b.dw / 3, b.dh - b.sh / 2}};
  for (int k = 0; k < 3; ++k) {
    for (const SDL_Point& at : straddling) {
      Blit each = b;
      each.mode = kModes[(mode_index + k) % 3];
      each.rect.x = at.x;
      each.rect.y = at.y;
      check(each, src.get(), start, use_memo, band, first_band);
    }
  }
  return 0;
}
