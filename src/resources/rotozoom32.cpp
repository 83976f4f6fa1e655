/*
 * Runs a rotozoom plan from a 32-bit SDL surface into a newly made one, after a separate check
 * that the source's layout suits the kernels.
 */
#include "resources/rotozoom32.h"

#include <memory>

#include "resources/surface_access.h"

bool rotozoom32_takes(const SDL_Surface* source) {
  const SDL_PixelFormat* format = source->format;
  // The pitch must divide by 4 because rotozoom32 passes it on as a stride counted in whole
  // pixels.
  return format->BitsPerPixel == 32 && format->BytesPerPixel == 4 &&
         format->format != SDL_PIXELFORMAT_UNKNOWN && source->pitch % 4 == 0;
}

SDL_Surface* rotozoom32(SDL_Surface* source, const pixels::RotozoomPlan& plan, bool smooth) {
  SourcePixels readable(source);
  if (!readable.ok()) {
    return unreadable_source();
  }
  // Owns the result until release() below, so a failed rotozoom frees it.
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> result(
      surface_to_overwrite(source, plan.width, plan.height), SDL_FreeSurface);
  if (!result) {
    return nullptr;
  }
  const pixels::SourceImage from{reinterpret_cast<const uint32_t*>(readable.bytes()), source->w,
                                 source->h, source->pitch / 4};
  const pixels::TargetImage to{static_cast<uint32_t*>(result->pixels), result->w, result->h,
                               result->pitch / 4};
  // Smoothing applies only to plans without a turn.
  if (!pixels::rotozoom(from, to, plan, smooth && !plan.turn)) {
    SDL_OutOfMemory();
    return nullptr;
  }
  return result.release();
}
