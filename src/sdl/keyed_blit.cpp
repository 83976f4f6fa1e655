// keyed_blit: SDL's colour-keyed 32-bit blits, in loops the compiler can widen.
#include "sdl/keyed_blit.h"

#include <cstdint>
#include <cstring>

namespace {

enum class Keyed { kNone, kCopy, kAlpha };

Keyed keyed_kind(SDL_Surface* src, SDL_Surface* dst) {
  const SDL_PixelFormat* s = src->format;
  const SDL_PixelFormat* d = dst->format;
  Uint32 key;
  if (s->BytesPerPixel != 4 || d->BytesPerPixel != 4 || s->Amask != 0 || s->Rloss != 0 ||
      s->Gloss != 0 || s->Bloss != 0 || s->Rmask != d->Rmask || s->Gmask != d->Gmask ||
      s->Bmask != d->Bmask || (d->Amask != 0 && d->Aloss != 0) ||
      SDL_GetColorKey(src, &key) != 0 || SDL_HasSurfaceRLE(src) || SDL_HasSurfaceRLE(dst) ||
      src->locked || dst->locked || src->pixels == dst->pixels || src->pixels == nullptr ||
      dst->pixels == nullptr) {
    return Keyed::kNone;
  }
  Uint8 r, g, b, alpha;
  SDL_BlendMode mode;
  if (SDL_GetSurfaceColorMod(src, &r, &g, &b) != 0 || (r & g & b) != 255 ||
      SDL_GetSurfaceAlphaMod(src, &alpha) != 0 || SDL_GetSurfaceBlendMode(src, &mode) != 0) {
    return Keyed::kNone;
  }
  if (mode == SDL_BLENDMODE_NONE && alpha == 255) {
    return Keyed::kCopy;
  }
  return mode == SDL_BLENDMODE_BLEND && alpha != 255 ? Keyed::kAlpha : Keyed::kNone;
}

// The rectangle SDL_UpperBlit draws: src's whole area at (x, y), cut to dst's clip rectangle.
struct Span {
  int sx, sy, x, y, w, h;
};

Span clipped(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
  const SDL_Rect whole{x, y, src->w, src->h};
  SDL_Rect r;
  if (!SDL_IntersectRect(&whole, &dst->clip_rect, &r)) {
    return Span{0, 0, x, y, 0, 0};
  }
  return Span{r.x - x, r.y - y, r.x, r.y, r.w, r.h};
}

// Four pixels at a time in the compiler's generic vectors (SSE2, NEON), the rest one by one.
using U32x4 = Uint32 __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline U32x4 load4(const Uint32* p) {
  U32x4 v;
  memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store4(Uint32* p, U32x4 v) { memcpy(p, &v, sizeof v); }

// The key alone: a pixel other than the key is copied, its alpha byte set as dst wants it.
void copy_row(const Uint32* s, Uint32* d, int w, Uint32 key, Uint32 keep, Uint32 set) {
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    const U32x4 p = load4(s + i);
    const U32x4 keyed = reinterpret_cast<U32x4>(p == key);
    store4(d + i, (load4(d + i) & keyed) | (((p & keep) | set) & ~keyed));
  }
  for (; i < w; ++i) {
    const Uint32 p = s[i];
    d[i] = p != key ? (p & keep) | set : d[i];
  }
}

struct Channels {
  Uint32 rmask, gmask, bmask, amask;
  int rshift, gshift, bshift, ashift;
};

// C's t / 255, toward zero, for |t| <= 255 * 255.
[[gnu::always_inline]] inline I32x4 div255(I32x4 t) {
  const I32x4 sign = t >> 31;
  const auto magnitude = reinterpret_cast<U32x4>((t ^ sign) - sign);
  const auto quotient = reinterpret_cast<I32x4>((magnitude * 32897U) >> 23);
  return (quotient ^ sign) - sign;
}

[[gnu::always_inline]] inline I32x4 channel(U32x4 p, Uint32 mask, int shift) {
  return reinterpret_cast<I32x4>((p & mask) >> shift);
}

// ALPHA_BLEND_RGBA on four pixels: each channel (s - d) * a / 255 + d, cut to a byte.
[[gnu::always_inline]] inline U32x4 blend4(U32x4 p, U32x4 q, int a, const Channels& c) {
  const I32x4 dr = channel(q, c.rmask, c.rshift);
  const I32x4 dg = channel(q, c.gmask, c.gshift);
  const I32x4 db = channel(q, c.bmask, c.bshift);
  const I32x4 r = (div255((channel(p, c.rmask, c.rshift) - dr) * a) + dr) & 0xFF;
  const I32x4 g = (div255((channel(p, c.gmask, c.gshift) - dg) * a) + dg) & 0xFF;
  const I32x4 b = (div255((channel(p, c.bmask, c.bshift) - db) * a) + db) & 0xFF;
  U32x4 out = reinterpret_cast<U32x4>(r << c.rshift | g << c.gshift | b << c.bshift);
  if (c.amask != 0) {
    const I32x4 da = channel(q, c.amask, c.ashift);
    out |= reinterpret_cast<U32x4>(((a + da - div255(da * a)) & 0xFF) << c.ashift);
  }
  return out;
}

// The key with a surface alpha: ALPHA_BLEND_RGBA's arithmetic, C's division included.
void alpha_row(const Uint32* s, Uint32* d, int w, Uint32 key, int a, const Channels& c) {
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    const U32x4 p = load4(s + i);
    const U32x4 q = load4(d + i);
    const U32x4 keyed = reinterpret_cast<U32x4>(p == key);
    store4(d + i, (q & keyed) | (blend4(p, q, a, c) & ~keyed));
  }
  for (; i < w; ++i) {
    if (s[i] != key) {
      const U32x4 one = blend4(U32x4{s[i], 0, 0, 0}, U32x4{d[i], 0, 0, 0}, a, c);
      d[i] = one[0];
    }
  }
}

// The target's rows lie a screen's pitch apart, each in pages of its own, where the hardware
// prefetcher does not follow: the rows ahead are asked for while the current ones are drawn.
constexpr int kRowsAhead = 16;

void prefetch_row(const Uint8* row, int bytes) {
  for (int k = 0; k < bytes; k += 64) {
    __builtin_prefetch(row + k, 1);
  }
  __builtin_prefetch(row + bytes - 1, 1);
}

}  // namespace

bool keyed_blit(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
  const Keyed kind = keyed_kind(src, dst);
  if (kind == Keyed::kNone) {
    return false;
  }
  const Span r = clipped(src, dst, x, y);
  if (r.w <= 0 || r.h <= 0) {
    return true;
  }
  Uint32 key;
  Uint8 alpha;
  SDL_GetColorKey(src, &key);
  SDL_GetSurfaceAlphaMod(src, &alpha);
  const SDL_PixelFormat* f = dst->format;
  const Channels c{f->Rmask, f->Gmask, f->Bmask, f->Amask, f->Rshift, f->Gshift, f->Bshift,
                   f->Ashift};
  // dst with an alpha channel takes the frame's alpha; without one, its spare byte is cleared
  const Uint32 keep = f->Amask != 0 ? ~0U : f->Rmask | f->Gmask | f->Bmask;
  const Uint32 set = f->Amask != 0 ? static_cast<Uint32>(alpha) << f->Ashift : 0;
  auto* target = static_cast<Uint8*>(dst->pixels) + r.y * dst->pitch + r.x * 4;
  for (int row = 0; row < r.h && row < kRowsAhead; ++row) {
    prefetch_row(target + row * dst->pitch, r.w * 4);
  }
  for (int row = 0; row < r.h; ++row) {
    if (row + kRowsAhead < r.h) {
      prefetch_row(target + (row + kRowsAhead) * dst->pitch, r.w * 4);
    }
    const auto* s = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) +
                                                    (r.sy + row) * src->pitch) + r.sx;
    auto* d = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) +
                                        (r.y + row) * dst->pitch) + r.x;
    if (kind == Keyed::kCopy) {
      copy_row(s, d, r.w, key, keep, set);
    } else if (alpha != 0) {
      alpha_row(s, d, r.w, key, alpha, c);
    }
  }
  return true;
}
