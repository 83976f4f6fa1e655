// The drawing adapters behind the rectangle and gradient functions: each takes an SDL surface,
// clips the rectangle to it and runs the row kernels. Far edges follow each function's own
// rule; anything left of, above or wholly outside the surface is never read or written.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>

namespace pixels {

// A rectangle's corners as the script gave them; each adapter clips them by its own rule.
struct Box {
  int x1, y1, x2, y2;
};

// The colours a vertical gradient runs between (script colours), and how it lands: written
// when opaque, else blended with `alpha`.
struct Shading {
  int top, bottom;
  bool opaque;
  int alpha;
};

// True for a surface that the word-walking code may touch: 4 bytes per pixel, pixels, and rows
// of at least one pixel. Every adapter that walks a surface as 32-bit words asks this first.
// Inline: every particle blit asks it.
__attribute__((always_inline)) inline bool is_word_surface(const SDL_Surface* s) {
  return s != nullptr && s->pixels != nullptr && s->format != nullptr &&
         s->format->BytesPerPixel == 4 && s->pitch > 0 && s->w > 0 && s->h > 0;
}

// Columns x1..x2-1 and rows y1..y2 (the coverage of blend_fill_rect) set to `pixel`.
void opaque_fill(SDL_Surface* s, Box box, uint32_t pixel);

// Rows y1..y2-1, colour interpolate_fmt(top, bottom, f) with f from 1.0 down by 1/(y2-y1).
// Opaque: the colour is written; otherwise each pixel p becomes multalpha(colour, alpha & 255)
// + multalpha(p, (255 - alpha) & 255).
void vertical_gradient(SDL_Surface* s, Box box, Shading shading);

// Columns x1..x2-1 (f down by 1/(x2-x1)), rows y1..y2 inclusive, opaque.
void horizontal_gradient(SDL_Surface* s, Box box, int left, int right);

// Top row in `top`, bottom row y2 in `bottom`, sides at columns x1 and x2 graded from top to
// bottom; translucent as vertical_gradient when not opaque. Expects x1 <= x2 and y1 <= y2.
void gradient_outline(SDL_Surface* s, Box box, Shading shading);

// One layer of a translucent stack: a vertical gradient between two script colours, or a
// constant pixel value (in `top`).
struct Layer {
  bool gradient;
  uint32_t top;
  uint32_t bottom;
  float alpha;
};

// Folds the layers (the first at the bottom; the first 8 count) into one weight per layer and
// one for the old pixel, scaled by 256 (weights 0..256) or 255 (weights in 8 bits), and draws
// them in one pass over rows y1..y2-1; x2, y2 and y1 compare as unsigned numbers.
void gradient_stack(SDL_Surface* s, Box box, std::span<const Layer> layers, int scale);

}  // namespace pixels
