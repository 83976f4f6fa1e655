// sprite_scalecache_add: one prepared (mirrored, resized, rotated, tinted, faded) copy of a
// sprite frame, stored in the sprite's scalecache under the caller's key.
#include "bindings/resources/scalecache.h"

#include <SDL2_rotozoom.h>

#include <cstdint>
#include <utility>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/resources/transforms.h"
#include "sdl/pixels.h"
#include "sdl/sdl_compat.h"
#include "sdl/sdl_owner.h"
#include "support/diagnostics.h"

namespace {

// The surface being prepared: the sprite's own frame until a step makes a new one.
struct Current {
  Ref surface;
  PyObject* frame;  // borrowed identity of the sprite's own subimage object

  bool is_frame() const { return surface.get() == frame; }
  SDL_Surface* sdl() const { return surface_arg(surface.get(), "the cached frame"); }

  // A step's result becomes current; a step that yielded nothing leaves none.
  bool replace(SurfacePtr result) {
    surface = Ref::steal(PySurface_FromSurface(std::move(result)));
    return static_cast<bool>(surface);
  }

  // Tint and fade work on a copy, never on the sprite's own frame.
  bool own() {
    if (is_frame()) {
      surface = Ref::steal(surface_copy(surface.get()));
    }
    return static_cast<bool>(surface);
  }
};

PyObject* no_source() {
  diag_err("No source?\n");
  return nullptr;
}

SurfacePtr resize_and_rotate(SDL_Surface* s, long long width, long long height, int angle) {
  double zx = static_cast<double>(width) / s->w;
  double zy = static_cast<double>(height) / s->h;
  bool same_size = width == s->w && height == s->h;
  if (angle == 0) {
    return SurfacePtr(gfx_zoom(s, zx, zy, SMOOTHING_OFF));
  }
  if (same_size) {
    return SurfacePtr(gfx_rotozoom(s, angle, 1.0, SMOOTHING_OFF));
  }
  if (zx == zy) {
    return SurfacePtr(gfx_rotozoom(s, angle, zx, SMOOTHING_OFF));
  }
  // Refused before the zoom is made, not after it (a frame without pixels gives a blank one).
  if (s->w > 0 && s->h > 0 && !transform_fits(s, angle, zx, zy)) {
    return nullptr;
  }
  SurfacePtr zoomed(gfx_zoom(s, zx, zy, SMOOTHING_OFF));
  if (!zoomed) {
    return nullptr;
  }
  return SurfacePtr(gfx_rotozoom(zoomed.get(), angle, 1.0, SMOOTHING_OFF));
}

// A fresh 32-bit surface of s's size with the given masks, holding s blitted onto clear pixels.
SDL_Surface* blit_onto_new(SDL_Surface* s, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  SDL_Surface* fresh = sdl12::CreateRGBSurface(0, s->w, s->h, 32, {r, g, b, a});
  if (fresh == nullptr) {
    return nullptr;
  }
  SDL_FillRect(fresh, nullptr, SDL_MapRGBA(fresh->format, 0, 0, 0, 0));
  SDL_UpperBlit(s, nullptr, fresh, nullptr);
  return fresh;
}

SurfacePtr rebuild(SDL_Surface* source, bool translucent, uint8_t alpha) {
  const SDL_PixelFormat* own = source->format;
  SurfacePtr copy(blit_onto_new(source, own->Rmask, own->Gmask, own->Bmask, own->Amask));
  if (!copy || !translucent) {
    return copy;
  }
  SDL_Surface* screen = registry_screen();
  if (screen == nullptr) {
    SDL_SetError("no display surface registered");
    return nullptr;
  }
  sdl12::SetAlpha(copy.get(), sdl12::SRCALPHA, alpha);
  const SDL_PixelFormat* display = screen->format;
  return SurfacePtr(
      blit_onto_new(copy.get(), display->Rmask, display->Gmask, display->Bmask, display->Amask));
}

bool fade(SDL_Surface* s, uint8_t alpha) {
  if (SDL_LockSurface(s) != 0) {
    return false;
  }
  sdl12::SetAlpha(s, sdl12::SRCALPHA, alpha);
  if (s->format->BytesPerPixel == 4) {  // other depths fade by their surface alpha alone
    Translucentify(s, alpha);
  }
  SDL_UnlockSurface(s);
  return true;
}

// The sprite's frame `subimage`, or null with an exception.
Ref frame_of(TavSprite* sprite, int subimage) {
  Ref item = sprite->subimages ? Ref::steal(PySequence_GetItem(sprite->subimages, subimage))
                               : Ref();
  if (!item || !is_pygame_surface(item.get())) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_TypeError, sprite->subimages
                                           ? "sprite subimages must be pygame Surfaces"
                                           : "the sprite has no subimages");
    }
    diag_err("sequence error.\n");
    return Ref();
  }
  return item;
}

// What the caller asks of the frame. The sizes are 64 bits: negating INT_MIN stays defined.
struct FrameRequest {
  long long width, height;  // a negative one mirrors the frame on that axis
  int angle;
  int colour;
  int alpha;
  bool rebuild;
};

// The steps in order: each leaves the current surface prepared so far, false when it fails.
bool mirror_step(Current& current, FrameRequest& request) {
  long long& w = request.width;
  long long& h = request.height;
  if (w >= 0 && h >= 0) {
    return true;
  }
  SDL_Surface* frame = current.sdl();
  if (frame == nullptr) {
    return false;
  }
  SDL_Surface* mirrored =
      w < 0 && h < 0 ? flip_vh(frame) : (h < 0 ? flip_v(frame) : flip_h(frame));
  w = w < 0 ? -w : w;
  h = h < 0 ? -h : h;
  return current.replace(SurfacePtr(mirrored));
}

bool resize_step(Current& current, const FrameRequest& request) {
  SDL_Surface* frame = current.sdl();
  if (frame == nullptr) {
    return false;
  }
  if (request.angle == 0 && request.width == frame->w && request.height == frame->h) {
    return true;
  }
  return current.replace(resize_and_rotate(frame, request.width, request.height, request.angle));
}

bool tint_step(Current& current, const FrameRequest& request) {
  if (static_cast<uint32_t>(request.colour) == COLOR_WHITE) {
    return true;
  }
  if (!current.own()) {
    return false;
  }
  return static_cast<bool>(
      Ref::steal(PyObject_CallMethod(current.surface.get(), "fill", "(i)", request.colour)));
}

bool alpha_step(Current& current, const FrameRequest& request) {
  const uint8_t alpha_byte = static_cast<uint8_t>(request.alpha & 0xFF);
  if (request.rebuild) {
    SDL_Surface* source = current.sdl();
    if (source == nullptr) {
      return false;
    }
    SurfacePtr rebuilt = rebuild(source, request.alpha != 255, alpha_byte);
    current.surface.reset();
    return current.replace(std::move(rebuilt));
  }
  if (request.alpha == 255) {
    return true;
  }
  SDL_Surface* target = current.own() ? current.sdl() : nullptr;
  return target != nullptr && fade(target, alpha_byte);
}

// The prepared surface stored in the sprite's scalecache under the key (a new reference to it),
// or null with an exception.
PyObject* stored(TavSprite* sprite, PyObject* key, Ref surface) {
  if (sprite->scalecache == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "the sprite's scalecache is unset");
    diag_err("Error storing item in scalecache.\n");
    return nullptr;
  }
  if (PyObject_SetItem(sprite->scalecache, key, surface.get()) < 0) {
    diag_err("Error storing item in scalecache.\n");
    return nullptr;
  }
  return surface.release();
}

}  // namespace

namespace {

// pygame's Surface object as far as its subsurface data (pygame/include/_pygame.h, 2.1 to 2.6).
struct PygameSurface {
  PyObject_HEAD SDL_Surface* surf;
  int owner;
  void* subsurface;
};

}  // namespace

// The caller has checked that `surface` is a pygame Surface.
bool is_pygame_subsurface(PyObject* surface) {
  return reinterpret_cast<PygameSurface*>(surface)->subsurface != nullptr;
}

PyObject* surface_copy(PyObject* surface) {
  SDL_Surface* s = Py_IS_TYPE(surface, pygame_surface_type()) && !is_pygame_subsurface(surface)
                       ? reinterpret_cast<PygameSurface*>(surface)->surf
                       : nullptr;
  if (s == nullptr) {
    return PyObject_CallMethod(surface, "copy", nullptr);  // pygame's own rules and errors
  }
  return PySurface_FromSurface(SurfacePtr(SDL_ConvertSurface(s, s->format, 0)));
}

PyObject* sprite_scalecache_add(TavSprite* sprite, PyObject* key, int subimage, int width,
                                int height, int angle, int /*reserved*/, int colour, int alpha,
                                int rebuild_flag) {
  PyObject* self = reinterpret_cast<PyObject*>(sprite);
  if (self == nullptr || !TavSprite_CheckExact(self)) {
    PyErr_SetString(PyExc_TypeError, "sprite_scalecache_add() needs a TavSprite");
    return nullptr;
  }
  Ref item = frame_of(sprite, subimage);
  if (!item) {
    return nullptr;
  }
  PyObject* frame = item.get();
  Current current{std::move(item), frame};
  FrameRequest request{width, height, angle, colour, alpha, rebuild_flag != 0};
  const bool prepared = mirror_step(current, request) && resize_step(current, request) &&
                        tint_step(current, request) && alpha_step(current, request);
  if (!prepared || !current.surface) {
    return no_source();
  }
  return stored(sprite, key, std::move(current.surface));
}
