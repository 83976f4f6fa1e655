// The rectangle and gradient adapters: clipping to the SDL surface, then the row kernels.
#include "sdl/drawing.h"

#include <algorithm>
#include <cstring>

#include "kernels/kernels.h"
#include "sdl/pixels.h"
#include "support/numeric.h"

namespace pixels {
namespace {

uint32_t* row_at(SDL_Surface* s, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                     static_cast<size_t>(y) * static_cast<size_t>(s->pitch));
}

// One step of a gradient parameter, stored as a float as the colours expect.
float next_f(float f, double step) { return static_cast<float>(f - step); }

// Advances f over the rows (or columns) from `from` up to 0 that lie before the surface, so the
// visible part keeps the colours of the whole gradient. Stops early once f no longer changes.
// Returns the first index to draw (0, or `to` when the gradient ends before the surface).
int skip_before_surface(int from, int to, float& f, double step) {
  int i = from;
  for (; i < 0 && i < to; ++i) {
    float next = next_f(f, step);
    if (next == f) {
      return std::min(0, to);
    }
    f = next;
  }
  return i;
}

struct Translucent {
  uint32_t alpha;
  uint32_t old_weight;
  uint32_t over(uint32_t colour, uint32_t p) const {
    return mult_packed(colour, alpha) + mult_packed(p, old_weight);
  }
};

Translucent translucent(int alpha) {
  const uint32_t a = static_cast<uint32_t>(alpha);  // any int: only its low byte counts
  return {a & 0xFF, (255u - a) & 0xFF};
}

}  // namespace

void opaque_fill(SDL_Surface* s, Box box, uint32_t pixel) {
  if (!is_word_surface(s)) {
    return;
  }
  int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
  x2 = std::min(x2, s->w - 1);
  y2 = std::min(y2, s->h - 1);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  if (x2 <= x1) {
    return;
  }
  const auto& k = kernels();
  for (int y = y1; y <= y2; ++y) {
    k.fill_words(row_at(s, y) + x1, static_cast<size_t>(x2 - x1), pixel);
  }
}

void vertical_gradient(SDL_Surface* s, Box box, Shading shading) {
  if (!is_word_surface(s)) {
    return;
  }
  int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
  const int top = shading.top, bottom = shading.bottom, alpha = shading.alpha;
  const bool opaque = shading.opaque;
  x2 = std::min(x2, s->w - 1);
  const double step = 1.0 / static_cast<double>(int64_t{y2} - y1);  // before y2 is clipped
  y2 = std::min(y2, s->h - 1);
  if (y1 >= y2) {
    return;
  }
  const int cx1 = std::max(x1, 0);
  const int64_t length = int64_t{x2} - cx1;  // x2 may be near INT_MIN
  if (length <= 0) {
    return;
  }
  const Translucent t = translucent(alpha);
  const auto& k = kernels();
  float f = 1.0f;
  for (int y = skip_before_surface(y1, y2, f, step); y < y2; ++y, f = next_f(f, step)) {
    const uint32_t colour = interpolate_fmt(top, bottom, f, s->format);
    uint32_t* row = row_at(s, y) + cx1;
    if (opaque) {
      k.fill_words(row, static_cast<size_t>(length), colour);
    } else {
      k.translucent_row(row, static_cast<size_t>(length), mult_packed(colour, t.alpha),
                        t.old_weight);
    }
  }
}

void horizontal_gradient(SDL_Surface* s, Box box, int left, int right) {
  if (!is_word_surface(s)) {
    return;
  }
  int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
  x2 = std::min(x2, s->w - 1);
  const double step = 1.0 / static_cast<double>(int64_t{x2} - x1);  // after x2 is clipped
  y2 = std::min(y2, s->h - 1);
  if (x1 >= x2) {
    return;
  }
  const int cy1 = std::max(y1, 0);
  if (cy1 > y2) {
    return;
  }
  // The first visible row gets the colours, the others are copies of it.
  float f = 1.0f;
  const int cx1 = skip_before_surface(x1, x2, f, step);
  uint32_t* first = row_at(s, cy1);
  for (int x = cx1; x < x2; ++x, f = next_f(f, step)) {
    first[x] = interpolate_fmt(left, right, f, s->format);
  }
  if (cx1 >= x2) {
    return;
  }
  for (int y = cy1 + 1; y <= y2; ++y) {
    memcpy(row_at(s, y) + cx1, first + cx1, sizeof(uint32_t) * static_cast<size_t>(x2 - cx1));
  }
}

void gradient_outline(SDL_Surface* s, Box box, Shading shading) {
  if (!is_word_surface(s)) {
    return;
  }
  int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
  const int top = shading.top, bottom = shading.bottom, alpha = shading.alpha;
  const bool opaque = shading.opaque;
  x2 = std::min(x2, s->w - 1);
  const double step = 1.0 / static_cast<double>(int64_t{y2} - y1);
  y2 = std::min(y2, s->h - 1);
  // Clipping the far edge would pull an outline lying wholly right of or below the surface onto
  // its last column or row; such an outline draws nothing.
  if (x1 >= s->w || y1 >= s->h) {
    return;
  }
  const Translucent t = translucent(alpha);
  auto put = [&](uint32_t* p, uint32_t colour) { *p = opaque ? colour : t.over(colour, *p); };
  auto edge = [&](int y, uint32_t colour) {
    if (y < 0) {
      return;
    }
    uint32_t* row = row_at(s, y);
    for (int x = std::max(x1, 0); x < x2; ++x) {
      put(row + x, colour);
    }
  };
  edge(y1, color_for_format(static_cast<uint32_t>(top), s->format));
  edge(y2, color_for_format(static_cast<uint32_t>(bottom), s->format));
  // Sides on rows y1 + 1 .. y2 (.. y2 - 1 when the outline has no width), the right one at
  // column x2 itself.
  const int last = x1 < x2 ? y2 : y2 - 1;
  float f = 1.0f;
  for (int r = skip_before_surface(y1 + 1, last + 1, f, step); r <= last;
       ++r, f = next_f(f, step)) {
    const uint32_t colour = interpolate_fmt(top, bottom, f, s->format);
    uint32_t* row = row_at(s, r);
    if (x1 >= 0) {
      put(row + x1, colour);
    }
    if (x2 >= 0) {
      put(row + x2, colour);
    }
  }
}

namespace {

// The part of a stack that lies on the surface: columns cx1..x2-1, rows y1..y2-1, and the
// step of its gradients over its whole height.
struct StackSpan {
  int cx1, x2, y1, y2;
  double step;
};

// False when nothing of the stack lies on the surface. x2, y2 and y1 compare as unsigned.
bool clip_stack(const SDL_Surface* s, Box box, StackSpan& span) {
  int x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
  const uint32_t w = static_cast<uint32_t>(s->w), h = static_cast<uint32_t>(s->h);
  if (static_cast<uint32_t>(x2) >= w) {
    x2 = s->w - 1;
  }
  const uint32_t height = static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1);
  const double step = 1.0 / static_cast<double>(height);
  if (static_cast<uint32_t>(y2) >= h) {
    y2 = s->h - 1;
  }
  if (static_cast<uint32_t>(y1) >= static_cast<uint32_t>(y2)) {
    return false;
  }
  const int cx1 = std::max(x1, 0);
  if (x2 <= cx1) {
    return false;
  }
  span = {cx1, x2, y1, y2, step};
  return true;
}

constexpr size_t kMaxLayers = 8;

struct StackWeights {
  size_t count;  // the layers drawn
  uint32_t layer[kMaxLayers];
  uint32_t old;
};

// Each layer over the result of those below it: the top one keeps its alpha, each lower one
// its alpha of what the layers above left, the old pixel the remainder.
StackWeights stack_weights(std::span<const Layer> layers, int scale) {
  StackWeights w{};
  w.count = std::min(layers.size(), kMaxLayers);
  double share[kMaxLayers];
  double rest = 1.0;
  for (size_t i = w.count; i-- > 0;) {
    double a = layers[i].alpha;
    a = a >= 0.0 ? std::min(a, 1.0) : 0.0;  // out of range clamped, not a number as 0
    share[i] = a * rest;
    rest -= share[i];
  }
  if (scale == 255) {
    double total = 0.0;
    for (size_t i = 0; i < w.count; ++i) {
      w.layer[i] = static_cast<uint32_t>(numeric::trunc_i32(255.0 * share[i])) & 0xFF;
      total += share[i];
    }
    w.old = 255u - (static_cast<uint32_t>(numeric::trunc_i32(255.0 * total)) & 0xFF);
  } else {
    for (size_t i = 0; i < w.count; ++i) {
      w.layer[i] = static_cast<uint32_t>(numeric::trunc_i32(256.0 * share[i]));
    }
    w.old = static_cast<uint32_t>(numeric::trunc_i32(256.0 * rest));
  }
  return w;
}

}  // namespace

void gradient_stack(SDL_Surface* s, Box box, std::span<const Layer> layers, int scale) {
  StackSpan span{};
  if (!is_word_surface(s) || layers.empty() || !clip_stack(s, box, span)) {
    return;
  }
  const StackWeights w = stack_weights(layers, scale);
  uint32_t pre_constant = 0;
  for (size_t i = 0; i < w.count; ++i) {
    if (!layers[i].gradient) {
      pre_constant += mult_packed(layers[i].top, w.layer[i]);
    }
  }
  const auto& k = kernels();
  const size_t length = static_cast<size_t>(span.x2 - span.cx1);
  float f = 1.0f;
  for (int y = span.y1; y < span.y2; ++y, f = next_f(f, span.step)) {
    uint32_t pre = pre_constant;
    for (size_t i = 0; i < w.count; ++i) {
      if (layers[i].gradient) {
        const uint32_t colour = interpolate_fmt(static_cast<int>(layers[i].top),
                                                static_cast<int>(layers[i].bottom), f, s->format);
        pre += mult_packed(colour, w.layer[i]);
      }
    }
    k.translucent_row(row_at(s, y) + span.cx1, length, pre, w.old);
  }
}

}  // namespace pixels
