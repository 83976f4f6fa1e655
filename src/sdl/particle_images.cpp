// Particle images: each kind of image made from its shape in the steps, order and formats that
// its bytes depend on.
#include "sdl/particle_images.h"

#include <SDL2_rotozoom.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "sdl/pixels.h"
#include "sdl/sdl_compat.h"
#include "sdl/surface_transforms.h"
#include "support/diagnostics.h"

namespace {

// Prepared images are written pixel by pixel and read directly by the additive blit, so they
// must never be run-length encoded (SDL would drop their pixel buffer).
SurfacePtr prepared(SDL_Surface* surface) {
  if (surface != nullptr) {
    SDL_SetSurfaceRLE(surface, 0);
  }
  return SurfacePtr(surface);
}

uint32_t bytes_of(uint32_t byte) { return byte * 0x01010101u; }

// Every byte of the image's buffer (pitch x h, in size_t: the product may pass the int range),
// in pieces that satusub's int length takes, each a whole number of four-byte groups.
void satusub_surface(SDL_Surface* image, uint32_t value) {
  constexpr size_t kPiece = size_t{1} << 30;
  auto* bytes = static_cast<uint8_t*>(image->pixels);
  size_t left = static_cast<size_t>(image->pitch) * static_cast<size_t>(image->h);
  while (left > 0) {
    const size_t piece = std::min(left, kPiece);
    satusub(bytes, static_cast<int>(piece), value);
    bytes += piece;
    left -= piece;
  }
}

// The format in which an image is faded. A plain blit fades through per-pixel alpha, which the
// screen's own format lacks when it has no alpha channel (XRGB): then the display format with
// alpha is used. The additive blit fades by darkening, in the screen's format.
SurfacePtr converted_for_fading(SDL_Surface* image, const SDL_Surface* screen, int32_t blend) {
  if (screen == nullptr) {
    SDL_SetError("the display quit");
    return nullptr;
  }
  const SDL_PixelFormat* format = screen->format;
  if (format->BytesPerPixel == 4 && (blend != 0 || format->Amask != 0)) {
    return prepared(sdl12::ConvertSurface(image, format, sdl12::SRCALPHA));
  }
  return prepared(sdl12::DisplayFormatAlpha(image, screen));
}

// The image turned by `degrees` in place of the unturned one (freed); null when turning fails.
SurfacePtr turned(SurfacePtr image, int32_t degrees) {
  if (degrees == 0) {
    return image;
  }
  return prepared(gfx_rotozoom(image.get(), static_cast<double>(degrees), 1.0, SMOOTHING_OFF));
}

void tint(SDL_Surface* image, int colour) {
  if (colour != kUntinted) {
    Tint_Surface(image, colour);
  }
}

// The shape zoomed to the look's size. The pixel functions walk 32-bit words, and SDL_gfx's
// zoom of an 8-bit surface crashes on negative (mirroring) factors: other depths are made
// 32-bit before zooming.
SurfacePtr zoomed(SDL_Surface* shape, const ParticleLook& look, const SDL_Surface* screen) {
  SurfacePtr converted;
  if (shape->format->BytesPerPixel != 4) {
    converted.reset(sdl12::DisplayFormatAlpha(shape, screen));
    if (!converted) {
      return nullptr;
    }
  }
  return prepared(gfx_zoom(converted ? converted.get() : shape,
                           static_cast<double>(look.width) / shape->w,
                           static_cast<double>(look.height) / shape->h, SMOOTHING_OFF));
}

SurfacePtr make_resized(SDL_Surface* shape, const ParticleLook& look, const SDL_Surface* screen) {
  SurfacePtr image = zoomed(shape, look, screen);
  if (!image) {
    return nullptr;
  }
  tint(image.get(), look.colour);
  if (static_cast<uint32_t>(look.alpha) <= 254) {
    if (look.blend != 0) {
      image = converted_for_fading(image.get(), screen, look.blend);
      if (!image) {
        return nullptr;
      }
      satusub_surface(image.get(), bytes_of(255 - look.alpha));
    } else {
      Translucentify(image.get(), static_cast<uint8_t>(look.alpha));
    }
  }
  return turned(std::move(image), look.orientation);
}

SurfacePtr make_faded(SDL_Surface* shape, const ParticleLook& look, const SDL_Surface* screen) {
  SurfacePtr image = converted_for_fading(shape, screen, look.blend);
  if (!image) {
    diag_err("Error reformatting shapesurf: %s\n", SDL_GetError());
    return nullptr;
  }
  tint(image.get(), look.colour);
  if (look.blend != 0) {
    satusub_surface(image.get(), ~bytes_of(static_cast<uint32_t>(look.alpha)));
  } else {
    Translucentify(image.get(), static_cast<uint8_t>(look.alpha));
  }
  return turned(std::move(image), look.orientation);
}

SurfacePtr make_tinted(SDL_Surface* shape, const ParticleLook& look, const SDL_Surface* screen) {
  SurfacePtr image = prepared(sdl12::DisplayFormatAlpha(shape, screen));
  if (image) {
    Tint_Surface(image.get(), look.colour);
  }
  return image;
}

}  // namespace

SurfacePtr make_particle_image(SDL_Surface* shape, const ParticleLook& look,
                               const SDL_Surface* screen) {
  switch (look.kind) {
    case ParticleImage::kResized:
      return make_resized(shape, look, screen);
    case ParticleImage::kFaded:
      return make_faded(shape, look, screen);
    case ParticleImage::kTinted:
      return make_tinted(shape, look, screen);
    case ParticleImage::kShape:
      break;
  }
  SDL_SetError("a particle drawn as its shape has no image to make");
  return nullptr;
}
