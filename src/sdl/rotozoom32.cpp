// Rotation and zoom of 32-bit surfaces: the result surface, then the kernels over its rows.
#include "sdl/rotozoom32.h"

#include "sdl/sdl_owner.h"
#include "sdl/surface_access.h"

// The check admits sources whose rows can be stepped as whole 32-bit words. rotozoom32 does not
// repeat it, so it must hold beforehand; the source then stays locked while the kernel fills a new
// surface.
bool rotozoom32_takes(const SDL_Surface* source) {
  const SDL_PixelFormat* format = source->format;
  return format->BitsPerPixel == 32 && format->BytesPerPixel == 4 &&
         format->format != SDL_PIXELFORMAT_UNKNOWN && source->pitch % 4 == 0;
}

SDL_Surface* rotozoom32(SDL_Surface* source, const pixels::RotozoomPlan& plan, bool smooth) {
  PixelLock readable(source);
  if (!readable.ok()) {
    return unreadable_source();
  }
  SurfacePtr result(surface_to_overwrite(source, plan.width, plan.height));
  if (!result) {
    return nullptr;
  }
  // Strides are counted in pixels: a pitch of 400 bytes becomes 100.
  const pixels::SourceImage from{static_cast<const uint32_t*>(source->pixels), source->w,
                                 source->h, source->pitch / 4};
  const pixels::TargetImage to{static_cast<uint32_t*>(result->pixels), result->w, result->h,
                               result->pitch / 4};
  // A kernel failure is reported as out of memory, and `result` still owns the unfinished surface.
  if (!pixels::rotozoom(from, to, plan, smooth && !plan.turn)) {
    SDL_OutOfMemory();
    return nullptr;
  }
  return result.release();
}
