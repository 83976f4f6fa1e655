// A blit reduced to the rectangle of destination rows it writes, so that it can be drawn whole or
// a band of rows at a time (bands of one screen drawn on different threads give the same bytes).
#pragma once

#include <SDL.h>

#include <cstdint>

struct RowBlit {
  enum Kind : uint8_t {
    kNone,   // nothing to draw: clipped away, or a surface the kernels refuse
    kAlpha,  // the per-pixel alpha blend of a plain blit
    kAdd,    // the saturated addition of an additive blit
    kSdl,    // left to SDL_UpperBlit
    kOther,  // an unexpected mode: reported, then blitted plainly
  };
  Kind kind = kNone;
  SDL_Surface* src = nullptr;
  SDL_Surface* dst = nullptr;
  int32_t sx = 0, sy = 0;              // the source pixel drawn at (x, y)
  int32_t x = 0, y = 0, w = 0, h = 0;  // the destination rectangle, inside dst
};

// Whether the own alpha kernel may blend src onto dst (see plain_alpha_blit in blend.cpp),
// remembered per pair until cleared: for a run of blits during which no surface changes.
class PlainBlitMemo {
 public:
  bool eligible(SDL_Surface* src, SDL_Surface* dst);
  void clear() { ++generation_; }

 private:
  struct Entry {
    SDL_Surface* src = nullptr;
    SDL_Surface* dst = nullptr;
    uint32_t generation = 0;
    bool eligible = false;
  };
  Entry entries_[512];
  uint32_t generation_ = 1;
};

// What flagged_blit(src, dst, rect, mode) does, without doing it; rect is written back as
// flagged_blit writes it. memo (may be null) answers the eligibility of plain blits.
RowBlit plan_flagged_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, int mode,
                          PlainBlitMemo* memo);
// Draws the rows y0 .. y1 - 1 of the destination that a kAlpha or kAdd blit writes.
void draw_rows(const RowBlit& blit, int64_t y0, int64_t y1);
