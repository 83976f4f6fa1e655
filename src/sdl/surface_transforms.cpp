// Whole-surface transforms on SDL surfaces: flips that copy pixels themselves, scaling and
// rotation (of 32-bit pixels, and of other depths but 8 bits as SDL2_gfx's RGBA copy, by the
// own kernels; of the rest through SDL2_gfx), blank copies.
#include "sdl/surface_transforms.h"

#include <SDL2_rotozoom.h>

#include <climits>
#include <cmath>

#include "kernels/flip_kernels.h"
#include "sdl/rotozoom32.h"
#include "sdl/sdl_owner.h"
#include "sdl/surface_access.h"
#include "support/diagnostics.h"

namespace {

// The destination of a flip: the source's size and exact pixel format, nothing else of its
// settings. The format is taken whole because SDL 2 has 4-byte formats of depth 24, which
// depth and masks alone would turn into 3-byte ones.
SDL_Surface* same_format_surface(SDL_Surface* source) {
  return SDL_CreateRGBSurfaceWithFormat(0, source->w, source->h, source->format->BitsPerPixel,
                                        source->format->format);
}

bool has_pixels(SDL_Surface* surface) { return surface->w > 0 && surface->h > 0; }

// A new surface like `source` (which has pixels), its rows written by copy(destination) while
// the source is locked; null with SDL's error when either fails.
template <typename Copy>
SDL_Surface* flipped_copy(SDL_Surface* source, Copy copy) {
  PixelLock pixels(source);
  if (!pixels.ok()) {
    return unreadable_source();
  }
  SDL_Surface* destination = surface_to_overwrite(source, source->w, source->h);
  if (destination != nullptr) {
    copy(destination);
  }
  return destination;
}

}  // namespace

SDL_Surface* flip_v(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  if (source->pitch == 0 || !has_pixels(source)) {  // no product: it may pass the int range
    return same_format_surface(source);
  }
  return flipped_copy(source, [source](SDL_Surface* destination) {
    // Only the pixels of each row are copied, never the padding after them: a subsurface's
    // last row may end exactly where its parent's buffer ends.
    const size_t row_bytes = static_cast<size_t>(source->w) * source->format->BytesPerPixel;
    auto* out = static_cast<uint8_t*>(destination->pixels);
    flip_kernels::flip_rows(static_cast<const uint8_t*>(source->pixels), source->pitch, out,
                            destination->pitch, source->h, row_bytes);
    flip_kernels::clear_row_padding(out, destination->pitch, source->h, row_bytes);
  });
}

namespace {

SDL_Surface* mirror(SDL_Surface* source, bool upside_down, const char* not_32_bit) {
  if (source == nullptr) {
    SDL_SetError("no surface to flip");
    return nullptr;
  }
  if (source->format->BytesPerPixel != 4) {
    diag_err("%s\n", not_32_bit);
    SDL_SetError("%s", not_32_bit);  // so that a Python caller's error says why
    return nullptr;
  }
  if (!has_pixels(source)) {
    return same_format_surface(source);
  }
  return flipped_copy(source, [source, upside_down](SDL_Surface* destination) {
    flip_kernels::mirror32(static_cast<const uint8_t*>(source->pixels), source->pitch,
                           static_cast<uint8_t*>(destination->pixels), destination->pitch,
                           source->w, source->h, upside_down);
  });
}

}  // namespace

SDL_Surface* flip_h(SDL_Surface* source) {
  return mirror(source, false, "Cannot horizontally flip non-32-bit surfaces.");
}

SDL_Surface* flip_vh(SDL_Surface* source) {
  return mirror(source, true, "Error: non-32bit surfaces not yet flippable.");
}

SDL_Surface* clone_surface(SDL_Surface* source) {
  if (source == nullptr) {
    SDL_SetError("no surface to clone");
    return nullptr;
  }
  return same_format_surface(source);
}

bool transform_fits(const SDL_Surface* source, double angle, double zoomx, double zoomy) {
  double w = std::fabs(zoomx) * source->w, h = std::fabs(zoomy) * source->h;
  if (angle == 0.0) {
    w = std::floor(w + 0.5);
    h = std::floor(h + 0.5);
  } else {  // the turned rectangle's bounding box, in whole pixel pairs as SDL2_gfx makes it
    double radians = angle * (M_PI / 180.0);
    double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    double turned_w = w * c + h * s, turned_h = w * s + h * c;
    w = 2.0 * std::ceil(turned_w / 2.0);
    h = 2.0 * std::ceil(turned_h / 2.0);
  }
  if (w <= kMaxTransformSide && h <= kMaxTransformSide && 4.0 * w * h <= INT_MAX) {
    return true;  // NaN fails every comparison
  }
  SDL_SetError("the result would be %g x %g pixels, beyond each side at most %d pixels and "
               "%d bytes in all",
               w, h, kMaxTransformSide, INT_MAX);
  return false;
}

namespace {

// The zoom for an 8-bit source with a negative factor: by the factors' magnitudes, then
// mirrored.
SDL_Surface* zoom_8_bit_mirrored(SDL_Surface* source, double zoomx, double zoomy) {
  SDL_Surface* zoomed = zoomSurface(source, std::fabs(zoomx), std::fabs(zoomy), SMOOTHING_OFF);
  if (zoomed != nullptr) {
    flip_kernels::mirror8_in_place(static_cast<uint8_t*>(zoomed->pixels), zoomed->pitch,
                                   zoomed->w, zoomed->h, zoomx < 0, zoomy < 0);
  }
  return zoomed;
}

bool mirrors_8_bit(const SDL_Surface* source, double angle, double zoomx, double zoomy) {
  // SDL2_gfx turns only for |angle| above this, and zooms otherwise.
  constexpr double kGfxAngleLimit = 0.001;
  return source->format->BytesPerPixel == 1 && (zoomx < 0 || zoomy < 0) &&
         std::fabs(angle) <= kGfxAngleLimit;
}

// SDL2_gfx turns and zooms a source of another depth than 8 and 32 bits as a copy, blitted
// onto a blank 32-bit RGBA surface. SDL's blit refuses a locked source, and SDL2_gfx then goes
// on with the blank copy: a locked surface came out transparent black. The same copy is made
// here, past that refusal, except for a run-length encoded source (mapping it anew while it is
// locked would drop the encoded state that SDL's lock keeps for the unlock).
SurfacePtr rgba_copy(SDL_Surface* source) {
  SurfacePtr copy(SDL_CreateRGBSurface(0, source->w, source->h, 32,
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
                                       0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000
#else
                                       0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF
#endif
                                       ));
  if (copy == nullptr) {
    return nullptr;
  }
  // As SDL2_gfx, whatever the blit returns: a failed one leaves the copy blank.
  if (source->locked == 0 || SDL_HasSurfaceRLE(source)) {
    SDL_BlitSurface(source, nullptr, copy.get(), nullptr);
  } else {
    SDL_Rect whole{0, 0, source->w, source->h};
    SDL_Rect at = whole;
    SDL_LowerBlit(source, &whole, copy.get(), &at);
  }
  return copy;
}

bool gfx_copies(const SDL_Surface* source) {
  return source->format->BitsPerPixel != 32 && source->format->BitsPerPixel != 8;
}

// What every zoom and rotation does before `gfx(surface)` is reached with the surface itself or
// the copy SDL2_gfx would make of it.
template <typename Gfx>
SDL_Surface* guarded(SDL_Surface* source, double angle, double zoomx, double zoomy, Gfx gfx) {
  if (!has_pixels(source)) {
    return same_format_surface(source);
  }
  if (!transform_fits(source, angle, zoomx, zoomy)) {
    return nullptr;
  }
  if (mirrors_8_bit(source, angle, zoomx, zoomy)) {
    return zoom_8_bit_mirrored(source, zoomx, zoomy);
  }
  if (!gfx_copies(source)) {
    return gfx(source);
  }
  SurfacePtr copy = rgba_copy(source);
  return copy ? gfx(copy.get()) : nullptr;
}

}  // namespace

SDL_Surface* gfx_zoom(SDL_Surface* source, double zoomx, double zoomy, int smooth) {
  return guarded(source, 0.0, zoomx, zoomy, [&](SDL_Surface* s) {
    return rotozoom32_takes(s) ? rotozoom32(s, pixels::plan_zoom(s->w, s->h, zoomx, zoomy), smooth)
                               : zoomSurface(s, zoomx, zoomy, smooth);
  });
}

SDL_Surface* gfx_rotozoom(SDL_Surface* source, double angle, double zoom, int smooth) {
  return gfx_rotozoom_xy(source, angle, zoom, zoom, smooth);
}

SDL_Surface* gfx_rotozoom_xy(SDL_Surface* source, double angle, double zoomx, double zoomy,
                             int smooth) {
  return guarded(source, angle, zoomx, zoomy, [&](SDL_Surface* s) {
    if (rotozoom32_takes(s) && smooth == SMOOTHING_OFF) {
      return rotozoom32(s, pixels::plan_rotozoom(s->w, s->h, angle, zoomx, zoomy), false);
    }
    return rotozoomSurfaceXY(s, angle, zoomx, zoomy, smooth);
  });
}
