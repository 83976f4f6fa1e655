// A blit reduced to the rectangle of destination rows it writes, so that it can be drawn whole or
// a band of rows at a time (bands of one screen drawn on different threads give the same bytes).
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "kernels/kernels.h"
#include "sdl/drawing.h"
#include "support/inline.h"

struct RowBlit {
  enum Kind : uint8_t {
    kNone,   // nothing to draw: clipped away, or a surface the kernels refuse
    kAlpha,  // the per-pixel alpha blend of a plain blit
    kAdd,    // the saturated addition of an additive blit
    kSdl,    // left to SDL_UpperBlit
    kOther,  // an unexpected mode: reported, then blitted plainly
  };
  Kind kind = kNone;
  pixels::AlphaByte alpha = pixels::AlphaByte::kScaled;  // of a kAlpha blit
  SDL_Surface* src = nullptr;
  SDL_Surface* dst = nullptr;
  int32_t sx = 0, sy = 0;              // the source pixel drawn at (x, y)
  int32_t x = 0, y = 0, w = 0, h = 0;  // the destination rectangle, inside dst
};

// Where SDL's versions differ in the plain blit that the own kernel reproduces.
struct PlainBlitForm {
  pixels::AlphaByte alpha;  // a blended pixel's alpha byte: kept whole from SDL 2.28 on
  // A blit that shows nothing writes back the position it was given (from SDL 2.30 on) rather
  // than the one clipped to the clip rectangle's top left; its width and height are 0 in both.
  bool clipped_away_keeps_position;

  bool operator==(const PlainBlitForm&) const = default;
};
PlainBlitForm plain_blit_form_for(int major, int minor, int patch);
// The form of the SDL this process runs with (SDL_GetVersion), chosen once, at load time.
extern const PlainBlitForm kLinkedPlainBlitForm;
inline const PlainBlitForm& linked_plain_blit_form() { return kLinkedPlainBlitForm; }

// The part of a plain blit's check that SDL keeps behind calls: whether the blend mode, the
// alpha and colour modulation, the colour key and run-length encoding of a source leave its
// per-pixel alpha as the only blend (kPlain). A caller that knows a surface's state has not
// changed since it asked passes the answer on instead of kUnknown.
enum class BlendState : uint8_t { kUnknown, kPlain, kOther };
BlendState blend_state(SDL_Surface* src);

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

// plan_flagged_blit of a plain blit (mode 0).
RowBlit plan_plain_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, PlainBlitMemo* memo,
                        BlendState src_state, const PlainBlitForm& form);

// The additive blit's clipping: where src lands on dst at rect's corner (the whole source from
// dst's corner without one), in b; false where nothing is left. Nothing but dst's own size
// clips it.
PELAKITE_ALWAYS_INLINE bool clip_added(const SDL_Surface* src, const SDL_Surface* dst,
                                       const SDL_Rect* rect, RowBlit* b) {
  // In 64 bits: negating a position at the bottom of the int range must not wrap.
  const int64_t x = rect ? rect->x : 0;
  const int64_t y = rect ? rect->y : 0;
  if (y >= dst->h || x >= dst->w) {
    return false;
  }
  const int64_t sy = std::max<int64_t>(0, -y), dy = std::max<int64_t>(0, y);
  const int64_t rows = std::min<int64_t>(src->h - sy, dst->h - dy);
  const int64_t sx = std::max<int64_t>(0, -x), dx = std::max<int64_t>(0, x);
  const int64_t width = std::min<int64_t>(src->w - sx, dst->w - dx);
  if (rows <= 0 || width <= 0) {
    return false;
  }
  b->sx = static_cast<int32_t>(sx);
  b->sy = static_cast<int32_t>(sy);
  b->x = static_cast<int32_t>(dx);
  b->y = static_cast<int32_t>(dy);
  b->w = static_cast<int32_t>(width);
  b->h = static_cast<int32_t>(rows);
  return true;
}

// plan_flagged_blit of an additive blit (mode 1 or 128) onto a dst known to pass
// pixels::is_word_surface.
PELAKITE_ALWAYS_INLINE RowBlit plan_added_blit(SDL_Surface* src, SDL_Surface* dst,
                                               const SDL_Rect* rect) {
  RowBlit b;
  b.src = src;
  b.dst = dst;
  // Both surfaces are walked as 32-bit words; any other depth would be read past its rows.
  if (src != nullptr && pixels::is_word_surface(src) && clip_added(src, dst, rect, &b)) {
    b.kind = RowBlit::kAdd;
  } else {
    b.sx = b.sy = b.x = b.y = b.w = b.h = 0;
  }
  return b;
}

// What flagged_blit(src, dst, rect, mode) does, without doing it; rect is written back as
// flagged_blit writes it. memo (may be null) answers the eligibility of plain blits, else
// src_state where it is known. Inline, as the additive blit's plan: every particle's blit is
// planned.
PELAKITE_ALWAYS_INLINE RowBlit plan_flagged_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect,
                                                 int mode, PlainBlitMemo* memo,
                                                 BlendState src_state = BlendState::kUnknown,
                                                 const PlainBlitForm& form = linked_plain_blit_form()) {
  if (mode == 0) {
    return plan_plain_blit(src, dst, rect, memo, src_state, form);
  }
  if ((mode == 1 || mode == 128) && dst != nullptr && pixels::is_word_surface(dst)) {
    return plan_added_blit(src, dst, rect);
  }
  // Nothing to draw (a surface missing or not walked as words, or all clipped away), or an
  // unexpected mode that still shows something.
  RowBlit clipped;
  const bool shows = src != nullptr && dst != nullptr && clip_added(src, dst, rect, &clipped);
  const bool other = shows && mode != 1 && mode != 128;
  return RowBlit{.kind = other ? RowBlit::kOther : RowBlit::kNone, .src = src, .dst = dst};
}

// flagged_blit as it blits where SDL's plain blit has the given form: for tests that model
// the SDL versions not present.
void flagged_blit_as(const PlainBlitForm& form, SDL_Surface* src, SDL_Surface* dst,
                     SDL_Rect* rect, int mode);
// Draws what plan_flagged_blit planned, as flagged_blit(src, dst, rect, mode) draws it, without
// asking for its rows first (flagged_blit does).
// form is the one the blit was planned with, for the plain blit of an unexpected mode.
void draw_planned(const RowBlit& blit, SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect,
                  int mode, const PlainBlitForm& form = linked_plain_blit_form());
// Asks for the destination rows that a blit of a w x h image at (x, y) writes, so that they
// arrive while the blit is still being prepared.
void prefetch_destination(const SDL_Surface* dst, int64_t x, int64_t y, int64_t w, int64_t h);
// Draws the rows y0 .. y1 - 1 of the destination that a kAlpha or kAdd blit writes; the caller
// asks for them beforehand where it can (prefetch_destination).
void draw_rows(const RowBlit& blit, int64_t y0, int64_t y1);
