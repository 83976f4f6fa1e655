// sprite_scalecache_add: one prepared (mirrored, resized, rotated, tinted, faded) copy of a
// sprite frame, stored in the sprite's scalecache under the caller's key.
#include "bindings/resources/scalecache.h"

#include <SDL2_rotozoom.h>

#include <cstdint>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/resources/transforms.h"
#include "sdl/pixels.h"
#include "sdl/sdl_compat.h"
#include "support/diagnostics.h"

namespace {

// The surface being prepared: the sprite's own frame until a step makes a new one.
struct Current {
  Ref surface;
  PyObject* frame;  // borrowed identity of the sprite's own subimage object

  bool is_frame() const { return surface.get() == frame; }
  SDL_Surface* sdl() const { return surface_arg(surface.get(), "the cached frame"); }

  // A step's result becomes current; a step that yielded nothing leaves none.
  bool replace(SDL_Surface* result) {
    surface = Ref::steal(PySurface_FromSurface(SurfacePtr(result)));
    return static_cast<bool>(surface);
  }

  // Tint and fade work on a copy, never on the sprite's own frame.
  bool own() {
    if (is_frame()) {
      surface = Ref::steal(PyObject_CallMethod(surface.get(), "copy", nullptr));
    }
    return static_cast<bool>(surface);
  }
};

PyObject* no_source() {
  diag_err("No source?\n");
  return nullptr;
}

SDL_Surface* resize_and_rotate(SDL_Surface* s, long long width, long long height, int angle) {
  double zx = static_cast<double>(width) / s->w;
  double zy = static_cast<double>(height) / s->h;
  bool same_size = width == s->w && height == s->h;
  if (angle == 0) {
    return gfx_zoom(s, zx, zy, SMOOTHING_OFF);
  }
  if (same_size) {
    return gfx_rotozoom(s, angle, 1.0, SMOOTHING_OFF);
  }
  if (zx == zy) {
    return gfx_rotozoom(s, angle, zx, SMOOTHING_OFF);
  }
  // Refused before the zoom is made, not after it (a frame without pixels gives a blank one).
  if (s->w > 0 && s->h > 0 && !transform_fits(s, angle, zx, zy)) {
    return nullptr;
  }
  SDL_Surface* zoomed = gfx_zoom(s, zx, zy, SMOOTHING_OFF);
  if (zoomed == nullptr) {
    return nullptr;
  }
  SDL_Surface* turned = gfx_rotozoom(zoomed, angle, 1.0, SMOOTHING_OFF);
  SDL_FreeSurface(zoomed);
  return turned;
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

SDL_Surface* rebuild(SDL_Surface* s, bool translucent, uint8_t alpha) {
  const SDL_PixelFormat* f = s->format;
  SDL_Surface* first = blit_onto_new(s, f->Rmask, f->Gmask, f->Bmask, f->Amask);
  if (first == nullptr || !translucent) {
    return first;
  }
  SDL_Surface* screen = registry_screen();
  if (screen == nullptr) {
    SDL_FreeSurface(first);
    SDL_SetError("no display surface registered");
    return nullptr;
  }
  sdl12::SetAlpha(first, sdl12::SRCALPHA, alpha);
  const SDL_PixelFormat* d = screen->format;
  SDL_Surface* second = blit_onto_new(first, d->Rmask, d->Gmask, d->Bmask, d->Amask);
  SDL_FreeSurface(first);
  return second;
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

}  // namespace

PyObject* sprite_scalecache_add(TavSprite* sprite, PyObject* key, int subimage, int width,
                                int height, int angle, int /*reserved*/, int colour, int alpha,
                                int rebuild_flag) {
  PyObject* self = reinterpret_cast<PyObject*>(sprite);
  if (self == nullptr || !TavSprite_CheckExact(self)) {
    PyErr_SetString(PyExc_TypeError, "sprite_scalecache_add() needs a TavSprite");
    return nullptr;
  }
  Ref item = sprite->subimages ? Ref::steal(PySequence_GetItem(sprite->subimages, subimage))
                               : Ref();
  if (!item || !is_pygame_surface(item.get())) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_TypeError, sprite->subimages
                                           ? "sprite subimages must be pygame Surfaces"
                                           : "the sprite has no subimages");
    }
    diag_err("sequence error.\n");
    return nullptr;
  }
  Current current{Ref::borrow(item.get()), item.get()};
  item.reset();

  long long w = width, h = height;  // 64 bits: negating INT_MIN stays defined
  if (w < 0 || h < 0) {
    SDL_Surface* s = current.sdl();
    if (s == nullptr) {
      return no_source();
    }
    SDL_Surface* mirrored = w < 0 && h < 0 ? flip_vh(s) : (h < 0 ? flip_v(s) : flip_h(s));
    if (!current.replace(mirrored)) {
      return no_source();
    }
    w = w < 0 ? -w : w;
    h = h < 0 ? -h : h;
  }

  SDL_Surface* s = current.sdl();
  if (s == nullptr) {
    return no_source();
  }
  if (angle != 0 || w != s->w || h != s->h) {
    if (!current.replace(resize_and_rotate(s, w, h, angle))) {
      return no_source();
    }
  }

  if (static_cast<uint32_t>(colour) != COLOR_WHITE) {
    if (!current.own()) {
      return no_source();
    }
    Ref filled = Ref::steal(PyObject_CallMethod(current.surface.get(), "fill", "(i)", colour));
    if (!filled) {
      return no_source();
    }
  }

  uint8_t alpha_byte = static_cast<uint8_t>(alpha & 0xFF);
  if (rebuild_flag != 0) {
    SDL_Surface* source = current.sdl();
    if (source == nullptr) {
      return no_source();
    }
    SDL_Surface* rebuilt = rebuild(source, alpha != 255, alpha_byte);
    current.surface.reset();
    if (!current.replace(rebuilt)) {
      return no_source();
    }
  } else if (alpha != 255) {
    SDL_Surface* target = current.own() ? current.sdl() : nullptr;
    if (target == nullptr || !fade(target, alpha_byte)) {
      return no_source();
    }
  }

  if (!current.surface) {
    return no_source();
  }
  if (sprite->scalecache == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "the sprite's scalecache is unset");
    diag_err("Error storing item in scalecache.\n");
    return nullptr;
  }
  if (PyObject_SetItem(sprite->scalecache, key, current.surface.get()) < 0) {
    diag_err("Error storing item in scalecache.\n");
    return nullptr;
  }
  return current.surface.release();
}
