// Colour and blending arithmetic on packed 32-bit pixels, and the blits and fills built on it.
// Exported under these names for native callers.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "support/export.h"

struct Subtractor {
  uint32_t word[2];  // the same 4-byte pattern for two adjacent pixels
};

struct StartPtr {
  uint8_t* p;
};

PELAKITE_EXPORT int multalpha(int colour, uint8_t alpha);
PELAKITE_EXPORT int blend(int c1, int c2, int weight);
PELAKITE_EXPORT int interpolate_unformatted(int c1, int c2, float f);
PELAKITE_EXPORT uint32_t color_for_format(uint32_t colour, SDL_PixelFormat* format);
PELAKITE_EXPORT uint32_t interpolate_fmt(int c1, int c2, float f, SDL_PixelFormat* format);
PELAKITE_EXPORT int blend_mode_flatten(int mode);
PELAKITE_EXPORT void Translucentify(SDL_Surface* surface, uint8_t alpha);
PELAKITE_EXPORT void Tint_Surface(SDL_Surface* surface, int colour);
PELAKITE_EXPORT int satusub(uint8_t* buffer, int length, uint32_t value);
PELAKITE_EXPORT Subtractor subtractor_for(uint32_t value);
PELAKITE_EXPORT StartPtr startptr_for(uint8_t* p);
PELAKITE_EXPORT uint8_t* satusub_head(uint8_t* p, Subtractor s, int length);
PELAKITE_EXPORT uint8_t* satusub_body(uint8_t* p, Subtractor s, int length);
PELAKITE_EXPORT void additive_blit(SDL_Surface* src, SDL_Surface* dst, int src_offset,
                                   int dst_offset, int rows, int row_bytes);
PELAKITE_EXPORT void flagged_blit(SDL_Surface* src, SDL_Surface* dst, SDL_Rect* rect, int mode);

// Internal: blends one pixel value over columns x1..x2-1, rows y1..y2 of a 32-bit surface.
void blend_fill_rect(SDL_Surface* surface, int x1, int y1, int x2, int y2, uint32_t pixel,
                     uint8_t alpha);
