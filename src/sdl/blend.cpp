// Colour and blending arithmetic: packed-channel scaling and mixing, script colours as pixel
// values, and the whole-surface and row operations, each an SDL adapter over a kernel.
#include <algorithm>
#include <cstddef>

#include "kernels/kernels.h"
#include "sdl/drawing.h"
#include "sdl/pixels.h"
#include "sdl/rowblit.h"
#include "support/diagnostics.h"
#include "support/numeric.h"

namespace {

size_t surface_bytes(const SDL_Surface* s) {
  return static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
}

// Sprites land at scattered places of a large screen, so their rows are rarely in the nearer
// caches: asking for every row's first and last line before blending lets the loads overlap.
void prefetch_rows(const uint8_t* first, int pitch, int rows, int row_bytes) {
  for (int r = 0; r < rows; ++r, first += pitch) {
    __builtin_prefetch(first, 1);
    __builtin_prefetch(first + row_bytes - 1, 1);
  }
}

}  // namespace

int multalpha(int colour, uint8_t alpha) {
  return static_cast<int>(pixels::mult_packed(static_cast<uint32_t>(colour), alpha));
}

int blend(int c1, int c2, int weight) {
  return static_cast<int>(
      pixels::blend_packed(static_cast<uint32_t>(c1), static_cast<uint32_t>(c2), weight));
}

int interpolate_unformatted(int c1, int c2, float f) {
  return blend(c1, c2, numeric::trunc_i32(256.0 * f));
}

uint32_t color_for_format(uint32_t colour, SDL_PixelFormat* format) {
  return SDL_MapRGB(format, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t interpolate_fmt(int c1, int c2, float f, SDL_PixelFormat* format) {
  return color_for_format(static_cast<uint32_t>(blend(c1, c2, numeric::trunc_i32(255.0 * f))),
                          format);
}

int blend_mode_flatten(int mode) { return mode == 1 || mode == 128 ? 1 : 0; }

void Translucentify(SDL_Surface* surface, uint8_t alpha) {
  if (!pixels::is_word_surface(surface)) {
    return;
  }
  const SDL_PixelFormat* f = surface->format;
  const uint32_t rgb = f->Rmask | f->Gmask | f->Bmask;
  uint32_t* words = static_cast<uint32_t*>(surface->pixels);
  const size_t n = surface_bytes(surface) / 4;  // row padding included
  if (f->Ashift >= 24) {
    pixels::kernels().translucentify_high(words, n, alpha, f->Amask, rgb);
  } else {
    pixels::kernels().translucentify_low(words, n, alpha, f->Amask, rgb);
  }
}

void Tint_Surface(SDL_Surface* surface, int colour) {
  if (!pixels::is_word_surface(surface)) {
    return;
  }
  const uint32_t sub =
      color_for_format(0xFFFFFFu - static_cast<uint32_t>(colour), surface->format) &
      ~surface->format->Amask;
  pixels::kernels().subs_pattern(static_cast<uint8_t*>(surface->pixels), surface_bytes(surface),
                                 sub);
}

void blend_fill_rect(SDL_Surface* surface, int x1, int y1, int x2, int y2, uint32_t pixel,
                     uint8_t alpha) {
  if (!pixels::is_word_surface(surface)) {
    return;
  }
  if (x2 >= surface->w) {
    x2 = surface->w - 1;
  }
  if (y2 >= surface->h) {
    y2 = surface->h - 1;
  }
  // The near corner is clipped too: nothing left of or above the surface is touched.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  if (x2 <= x1 || y2 < y1) {
    return;
  }
  const uint32_t pre = pixels::mult_packed(pixel, alpha);
  const uint32_t old_weight = 255u - alpha;
  const size_t pp = static_cast<size_t>(surface->pitch) / 4;
  uint32_t* row = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(y1) * pp + x1;
  const auto& k = pixels::kernels();
  for (int y = y1; y <= y2; ++y, row += pp) {
    k.translucent_row(row, static_cast<size_t>(x2 - x1), pre, old_weight);
  }
}

int satusub(uint8_t* buffer, int length, uint32_t value) {
  // The bytes and results of SDL_imageFilterSubUint(buffer, buffer, length, value), from the
  // project's own loop; a negative length, which that call would take as a huge unsigned one,
  // does nothing.
  if (buffer == nullptr || length < 0) {
    return -1;
  }
  pixels::kernels().subs_pattern(buffer, static_cast<size_t>(length), value);
  return 0;
}

Subtractor subtractor_for(uint32_t value) { return Subtractor{{value, value}}; }

StartPtr startptr_for(uint8_t* p) { return StartPtr{p}; }

namespace {

// Walks groups of `group` bytes from p while a group starts below p + length. A last group
// that would reach past length is done only up to length, so no byte beyond it is touched;
// the result is the address after the last group all the same.
uint8_t* subtract_groups(uint8_t* p, const uint8_t* pattern, int group, int length) {
  if (length <= 0) {
    return p;
  }
  for (int i = 0; i < length; ++i) {
    const uint8_t s = pattern[i % group];
    p[i] = p[i] > s ? static_cast<uint8_t>(p[i] - s) : 0;
  }
  return p + (length + group - 1) / group * group;
}

}  // namespace

uint8_t* satusub_head(uint8_t* p, Subtractor s, int length) {
  return subtract_groups(p, reinterpret_cast<const uint8_t*>(&s.word[0]), 4, length);
}

uint8_t* satusub_body(uint8_t* p, Subtractor s, int length) {
  return subtract_groups(p, reinterpret_cast<const uint8_t*>(s.word), 8, length);
}

namespace {

// additive_blit with offsets of any size: the queue's blits reach them as 64-bit products.
void add_rows_at(SDL_Surface* src, SDL_Surface* dst, ptrdiff_t src_offset, ptrdiff_t dst_offset,
                 int rows, int row_bytes) {
  if (row_bytes <= 0 || rows <= 0) {
    return;
  }
  uint8_t* s = static_cast<uint8_t*>(src->pixels) + src_offset;
  uint8_t* d = static_cast<uint8_t*>(dst->pixels) + dst_offset;
  // The same bytes as SDL_imageFilterAdd(s, d, d, row_bytes), from the project's own loop.
  pixels::kernels().adds_rows(d, static_cast<size_t>(dst->pitch), s,
                              static_cast<size_t>(src->pitch), static_cast<size_t>(row_bytes),
                              static_cast<size_t>(rows));
}

}  // namespace

void additive_blit(SDL_Surface* src, SDL_Surface* dst, int src_offset, int dst_offset, int rows,
                   int row_bytes) {
  if (row_bytes > 0 && rows > 0) {
    prefetch_rows(static_cast<const uint8_t*>(dst->pixels) + dst_offset, dst->pitch, rows,
                  row_bytes);
  }
  add_rows_at(src, dst, src_offset, dst_offset, rows, row_bytes);
}

namespace {

bool byte_mask(uint32_t mask) {
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

bool overlapping(const SDL_Surface* a, const SDL_Surface* b) {
  const auto* a0 = static_cast<const uint8_t*>(a->pixels);
  const auto* b0 = static_cast<const uint8_t*>(b->pixels);
  return a0 < b0 + surface_bytes(b) && b0 < a0 + surface_bytes(a);
}

// True when SDL would blend src onto dst pixel by pixel with src's own alpha and nothing else:
// 32-bit pixels with byte channels, equal colour masks, no colour key, no modulation, no run
// length encoding. Locked surfaces, which SDL refuses, unaligned words, a clip rectangle that
// is not inside the surface and buffers that overlap are left to it.
bool plain_alpha_blit(SDL_Surface* src, SDL_Surface* dst, BlendState src_state) {
  const SDL_PixelFormat* sf = src->format;
  const SDL_PixelFormat* df = dst->format;
  if (sf == nullptr || df == nullptr || sf->BytesPerPixel != 4 || df->BytesPerPixel != 4 ||
      (sf->Amask != 0xFF000000u && sf->Amask != 0xFFu) ||
      (df->Amask != 0 && df->Amask != sf->Amask) || sf->Rmask != df->Rmask ||
      sf->Gmask != df->Gmask || sf->Bmask != df->Bmask || !byte_mask(sf->Rmask) ||
      !byte_mask(sf->Gmask) || !byte_mask(sf->Bmask)) {
    return false;
  }
  const uintptr_t addresses =
      reinterpret_cast<uintptr_t>(src->pixels) | reinterpret_cast<uintptr_t>(dst->pixels);
  const SDL_Rect& clip = dst->clip_rect;
  if (src->locked || dst->locked || src->pixels == nullptr || dst->pixels == nullptr ||
      src->pitch <= 0 || dst->pitch <= 0 || (src->pitch | dst->pitch) % 4 != 0 ||
      addresses % 4 != 0 || clip.x < 0 || clip.y < 0 || clip.w > dst->w - clip.x ||
      clip.h > dst->h - clip.y || ((src->flags | dst->flags) & SDL_RLEACCEL) ||
      SDL_HasSurfaceRLE(dst)) {
    return false;
  }
  if ((src_state == BlendState::kUnknown ? blend_state(src) : src_state) != BlendState::kPlain) {
    return false;
  }
  return !overlapping(src, dst);
}

RowBlit plan_plain(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, PlainBlitMemo* memo,
                   BlendState src_state, const PlainBlitForm& form) {
  RowBlit b;
  b.src = src;
  b.dst = dst;
  if (src == nullptr || dst == nullptr || rect == nullptr || src->locked || dst->locked) {
    b.kind = RowBlit::kSdl;  // SDL's own errors
    return b;
  }
  const SDL_Rect& clip = dst->clip_rect;
  int64_t x = rect->x, y = rect->y, w = src->w, h = src->h, sx = 0, sy = 0;
  int64_t d = int64_t{clip.x} - x;
  if (d > 0) {
    w -= d;
    x += d;
    sx += d;
  }
  d = x + w - clip.x - clip.w;
  if (d > 0) {
    w -= d;
  }
  d = int64_t{clip.y} - y;
  if (d > 0) {
    h -= d;
    y += d;
    sy += d;
  }
  d = y + h - clip.y - clip.h;
  if (d > 0) {
    h -= d;
  }
  if (w <= 0 || h <= 0) {
    if (!form.clipped_away_keeps_position) {
      rect->x = static_cast<int>(x);
      rect->y = static_cast<int>(y);
    }
    rect->w = rect->h = 0;
    return b;
  }
  const bool eligible =
      memo != nullptr ? memo->eligible(src, dst) : plain_alpha_blit(src, dst, src_state);
  if (!eligible) {
    b.kind = RowBlit::kSdl;
    return b;
  }
  *rect = SDL_Rect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                   static_cast<int>(h)};
  b.kind = RowBlit::kAlpha;
  b.alpha = form.alpha;
  b.sx = static_cast<int32_t>(sx);
  b.sy = static_cast<int32_t>(sy);
  b.x = rect->x;
  b.y = rect->y;
  b.w = rect->w;
  b.h = rect->h;
  return b;
}

// Asks for the rows a planned kAlpha or kAdd blit writes. draw_rows does not: the particles
// ask for them earlier, while the blit is still being found or queued.
void prefetch_planned(const RowBlit& b) {
  if (b.kind == RowBlit::kAlpha || b.kind == RowBlit::kAdd) {
    prefetch_rows(static_cast<const uint8_t*>(b.dst->pixels) + int64_t{b.y} * b.dst->pitch +
                      4 * int64_t{b.x},
                  b.dst->pitch, b.h, 4 * b.w);
  }
}

// SDL_UpperBlit(src, NULL, dst, rect), with SDL's clipping (the destination's clip rectangle
// included) and the rectangle it writes back, the pixels blended by the own kernel where
// plain_alpha_blit allows. The clipping sums are formed in 64 bits: SDL's own 32-bit sums wrap
// for positions near the ends of the int range and then blit far outside the surface, so a
// rectangle that shows nothing never reaches SDL.
void plain_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, const PlainBlitForm& form) {
  const RowBlit b = plan_plain(src, dst, rect, nullptr, BlendState::kUnknown, form);
  if (b.kind == RowBlit::kSdl) {
    SDL_UpperBlit(src, nullptr, dst, rect);
  } else {
    prefetch_planned(b);
    draw_rows(b, b.y, int64_t{b.y} + b.h);
  }
}

}  // namespace

BlendState blend_state(SDL_Surface* src) {
  SDL_BlendMode mode;
  Uint8 a, r, g, b;
  if (SDL_HasColorKey(src) || SDL_HasSurfaceRLE(src) || SDL_GetSurfaceBlendMode(src, &mode) != 0 ||
      mode != SDL_BLENDMODE_BLEND || SDL_GetSurfaceAlphaMod(src, &a) != 0 || a != 255 ||
      SDL_GetSurfaceColorMod(src, &r, &g, &b) != 0 || (r & g & b) != 255) {
    return BlendState::kOther;
  }
  return BlendState::kPlain;
}

void prefetch_destination(const SDL_Surface* dst, int64_t x, int64_t y, int64_t w, int64_t h) {
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, dst->w);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, dst->h);
  if (x0 >= x1 || y0 >= y1 || dst->pixels == nullptr || dst->format->BytesPerPixel != 4) {
    return;
  }
  const auto* first = static_cast<const uint8_t*>(dst->pixels) + y0 * dst->pitch + 4 * x0;
  prefetch_rows(first, dst->pitch, static_cast<int>(y1 - y0), static_cast<int>(4 * (x1 - x0)));
}

bool PlainBlitMemo::eligible(SDL_Surface* src, SDL_Surface* dst) {
  const uintptr_t bits = reinterpret_cast<uintptr_t>(src) ^ (reinterpret_cast<uintptr_t>(dst) >> 4);
  Entry& e = entries_[(bits >> 4 ^ bits >> 13) % (sizeof entries_ / sizeof entries_[0])];
  if (e.generation != generation_ || e.src != src || e.dst != dst) {
    e = Entry{src, dst, generation_, plain_alpha_blit(src, dst, BlendState::kUnknown)};
  }
  return e.eligible;
}

namespace {

SDL_version linked_sdl_version() {
  SDL_version v;
  SDL_GetVersion(&v);
  return v;
}

}  // namespace

const PlainBlitForm kLinkedPlainBlitForm = [] {
  const SDL_version v = linked_sdl_version();
  return plain_blit_form_for(v.major, v.minor, v.patch);
}();

PlainBlitForm plain_blit_form_for(int major, int minor, int patch) {
  const int version = SDL_VERSIONNUM(major, minor, patch);
  // The first prereleases that carry each change.
  return PlainBlitForm{
      version >= SDL_VERSIONNUM(2, 27, 1) ? pixels::AlphaByte::kKept : pixels::AlphaByte::kScaled,
      version >= SDL_VERSIONNUM(2, 29, 1)};
}

RowBlit plan_plain_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, PlainBlitMemo* memo,
                        BlendState src_state, const PlainBlitForm& form) {
  return plan_plain(src, dst, rect, memo, src_state, form);
}

void draw_rows(const RowBlit& b, int64_t y0, int64_t y1) {
  const int64_t first = std::max<int64_t>(y0, b.y);
  const int64_t end = std::min<int64_t>(y1, int64_t{b.y} + b.h);
  if (first >= end) {
    return;
  }
  const int rows = static_cast<int>(end - first);
  const int64_t src_row = b.sy + (first - b.y);
  if (b.kind == RowBlit::kAdd) {
    add_rows_at(b.src, b.dst, src_row * b.src->pitch + 4 * int64_t{b.sx},
                first * b.dst->pitch + 4 * int64_t{b.x}, rows, 4 * b.w);
    return;
  }
  if (b.kind != RowBlit::kAlpha) {
    return;
  }
  const size_t src_stride = static_cast<size_t>(b.src->pitch) / 4;
  const size_t dst_stride = static_cast<size_t>(b.dst->pitch) / 4;
  uint32_t* out =
      static_cast<uint32_t*>(b.dst->pixels) + static_cast<size_t>(first) * dst_stride + b.x;
  const uint32_t* in =
      static_cast<const uint32_t*>(b.src->pixels) + static_cast<size_t>(src_row) * src_stride +
      b.sx;
  pixels::kernels().alpha_blend_rows({out, dst_stride}, {in, src_stride},
                                     {static_cast<size_t>(b.w), static_cast<size_t>(rows)},
                                     b.src->format->Ashift, b.alpha);
}

void flagged_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, int mode) {
  flagged_blit_as(linked_plain_blit_form(), src, dst, rect, mode);
}

void flagged_blit_as(const PlainBlitForm& form, SDL_Surface* src, SDL_Surface* dst,
                     SDL_Rect* rect, int mode) {
  const RowBlit b = plan_flagged_blit(src, dst, rect, mode, nullptr, BlendState::kUnknown, form);
  prefetch_planned(b);
  draw_planned(b, src, dst, rect, mode, form);
}

void draw_planned(const RowBlit& b, SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect,
                  int mode, const PlainBlitForm& form) {
  if (b.kind == RowBlit::kSdl) {
    SDL_UpperBlit(src, nullptr, dst, rect);
  } else if (b.kind == RowBlit::kOther) {
    diag_out("Error: Unexpected additive blend mode %d\n", mode);
    plain_blit(src, dst, rect, form);
  } else {
    draw_rows(b, b.y, int64_t{b.y} + b.h);
  }
}
