// Particle rendering: a particle's colour, opacity, size and orientation for its point in life,
// an image prepared to match (kept in its type's cache) and a blit centred on its position.
#include <Python.h>
#include <SDL.h>
#include <SDL2_rotozoom.h>

#include <cstdint>

#include "module/diagnostics.h"
#include "module/numeric.h"
#include "module/pygame_bridge.h"
#include "module/ref.h"
#include "module/registry.h"
#include "module/sdl_compat.h"
#include "module/sdl_owner.h"
#include "particles/particles.h"
#include "pixels/kernels.h"
#include "pixels/pixels.h"
#include "resources/transforms.h"

namespace {

constexpr int kWhite = 0xffffff;
constexpr Py_ssize_t kResizedCacheBound = 100;
// Far beyond any surface, yet far enough from the int range that centring and clipping
// arithmetic cannot overflow.
constexpr double kPositionLimit = 1 << 30;

int32_t screen_position(int32_t offset, float position) {
  double value = static_cast<double>(offset) + position;
  if (!(value == value)) {
    return -static_cast<int32_t>(kPositionLimit);
  }
  if (value > kPositionLimit) {
    value = kPositionLimit;
  } else if (value < -kPositionLimit) {
    value = -kPositionLimit;
  }
  return static_cast<int32_t>(value);
}

// The alpha byte of an opacity, clamped to 0..255 so that every path sees a real byte.
int32_t alpha_byte(double alpha) {
  double value = alpha * 255.0;
  if (!(value > 0.0)) {
    return 0;  // NaN included
  }
  return value >= 255.0 ? 255 : static_cast<int32_t>(value);
}

// The SDL surface of a pygame Surface, or null (no error) for anything else.
SDL_Surface* drawable(PyObject* obj) {
  SDL_Surface* surface = surface_arg(obj, "a particle image");
  if (surface == nullptr) {
    PyErr_Clear();
  }
  return surface;
}

// Blits src centred on (px, py). The additive blit reads and writes 32-bit words directly, so
// it runs only between 32-bit surfaces; anything else is blitted plainly.
void blit_centred(SDL_Surface* src, int32_t px, int32_t py, int mode) {
  SDL_Surface* screen = current_screen();
  if (screen == nullptr) {
    return;  // the display quit while the image was prepared
  }
  SDL_Rect rect{px - (src->w >> 1), py - (src->h >> 1), src->w, src->h};
  if (mode == 0 || !blend_mode_flatten(mode)) {
    flagged_blit(src, screen, &rect, mode);
    return;
  }
  if (src->format->BytesPerPixel != 4 || screen->format->BytesPerPixel != 4) {
    flagged_blit(src, screen, &rect, 0);
    return;
  }
  PixelLock src_pixels(src), screen_pixels(screen);
  if (src_pixels.ok() && screen_pixels.ok()) {
    flagged_blit(src, screen, &rect, mode);
  }
}

// Prepared images are written pixel by pixel and read directly by the additive blit, so they
// must never be run-length encoded (SDL would drop their pixel buffer).
SDL_Surface* prepared(SDL_Surface* surface) {
  if (surface != nullptr) {
    SDL_SetSurfaceRLE(surface, 0);
  }
  return surface;
}

// Replaces *z by f(*z), freeing the old surface; false (nothing left) when f fails.
template <typename F>
bool replace(SDL_Surface** z, F f) {
  SDL_Surface* next = prepared(f(*z));
  SDL_FreeSurface(*z);
  *z = next;
  return next != nullptr;
}

// interpolate_unformatted, inlined: the exported function is reached through the symbol table.
int mix(int32_t c1, int32_t c2, float u) {
  return static_cast<int>(pixels::blend_packed(static_cast<uint32_t>(c1), static_cast<uint32_t>(c2),
                                               numeric::trunc_i32(256.0 * u)));
}

uint32_t bytes_of(uint32_t byte) { return byte * 0x01010101u; }

void satusub_surface(SDL_Surface* z, uint32_t value) {
  satusub(static_cast<uint8_t*>(z->pixels), z->pitch * z->h, value);
}

// The format in which an unresized shape is faded. A plain blit fades through per-pixel alpha,
// which the screen's own format lacks when it has no alpha channel (XRGB): then the display
// format with alpha is used. The additive blit fades by darkening, in the screen's format.
SDL_Surface* convert_for_fading(SDL_Surface* shape, SDL_Surface* screen, int blend) {
  if (screen == nullptr) {
    SDL_SetError("the display quit");
    return nullptr;
  }
  const SDL_PixelFormat* format = screen->format;
  if (format->BytesPerPixel == 4 && (blend != 0 || format->Amask != 0)) {
    return sdl12::ConvertSurface(shape, format, sdl12::SRCALPHA);
  }
  return sdl12::DisplayFormatAlpha(shape);
}

SDL_Surface* rotate(SDL_Surface* s, int degrees) {
  return rotozoomSurface(s, static_cast<double>(degrees), 1.0, 0);
}

// Path A: a resized particle, rotated in steps of 16 degrees.
SDL_Surface* prepare_resized(SDL_Surface* shape, const CParticleType* t, int nw, int nh,
                             int colour, int32_t a, int ok) {
  // The pixel functions walk 32-bit words, and SDL_gfx's zoom of an 8-bit surface crashes on
  // negative (mirroring) factors: other depths are made 32-bit before zooming.
  SDL_Surface* converted = nullptr;
  if (shape->format->BytesPerPixel != 4) {
    converted = sdl12::DisplayFormatAlpha(shape);
    if (converted == nullptr) {
      return nullptr;
    }
  }
  SDL_Surface* z = prepared(zoomSurface(converted != nullptr ? converted : shape,
                                        static_cast<double>(nw) / shape->w,
                                        static_cast<double>(nh) / shape->h, 0));
  SDL_FreeSurface(converted);
  if (z == nullptr) {
    return nullptr;
  }
  if (colour != kWhite) {
    Tint_Surface(z, colour);
  }
  if (static_cast<uint32_t>(a) <= 254) {
    if (t->blend != 0) {
      SDL_Surface* screen = current_screen();
      if (!replace(&z, [screen](SDL_Surface* s) {
            return convert_for_fading(s, screen, 1);
          })) {
        return nullptr;
      }
      satusub_surface(z, bytes_of(255 - a));
    } else {
      Translucentify(z, static_cast<uint8_t>(a));
    }
  }
  if (ok != 0 && !replace(&z, [ok](SDL_Surface* s) { return rotate(s, ok); })) {
    return nullptr;
  }
  return z;
}

// Path B: an unresized, translucent particle, rotated by whole degrees.
SDL_Surface* prepare_faded(SDL_Surface* shape, const CParticleType* t, int colour, int32_t a,
                           int o) {
  SDL_Surface* z = prepared(convert_for_fading(shape, current_screen(), t->blend));
  if (z == nullptr) {
    diag_err("Error reformatting shapesurf: %s\n", SDL_GetError());
    return nullptr;
  }
  if (colour != kWhite) {
    Tint_Surface(z, colour);
  }
  if (t->blend != 0) {
    satusub_surface(z, ~bytes_of(static_cast<uint32_t>(a)));
  } else {
    Translucentify(z, static_cast<uint8_t>(a));
  }
  if (o != 0 && !replace(&z, [o](SDL_Surface* s) { return rotate(s, o); })) {
    return nullptr;
  }
  return z;
}

// Path D: an unresized, opaque, tinted particle.
SDL_Surface* prepare_tinted(SDL_Surface* shape, int colour) {
  SDL_Surface* z = prepared(RGBA_copy(shape));
  if (z != nullptr) {
    Tint_Surface(z, colour);
  }
  return z;
}

// Cache keys. A hit needs its key only for the look-up, so the last key of each length is kept
// and refilled in place while nothing else holds it; a key that went into a cache (or that
// anything else took a reference to) is left as it is and a new one is made. The int objects
// of recent values are kept as well, so that a hit allocates nothing once its values recur.
class KeyMaker {
 public:
  // A new reference to a tuple holding the n values, or null with an exception.
  PyObject* make(const int32_t* values, Py_ssize_t n) {
    register_forget();
    Scratch& k = scratch_[n == 4 ? 0 : 1];
    if (k.tuple != nullptr && Py_REFCNT(k.tuple) == 1) {
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (k.values[i] == values[i]) {
          continue;
        }
        PyObject* item = int_object(values[i]);
        if (item == nullptr) {
          return nullptr;
        }
        PyObject* old = PyTuple_GET_ITEM(k.tuple, i);
        PyTuple_SET_ITEM(k.tuple, i, item);
        k.values[i] = values[i];
        Py_DECREF(old);
      }
      return Py_NewRef(k.tuple);
    }
    Py_CLEAR(k.tuple);
    Ref tuple = Ref::steal(PyTuple_New(n));
    if (!tuple) {
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = int_object(values[i]);
      if (item == nullptr) {
        return nullptr;
      }
      PyTuple_SET_ITEM(tuple.get(), i, item);
      k.values[i] = values[i];
    }
    k.tuple = Py_NewRef(tuple.get());
    return tuple.release();
  }

 private:
  struct Scratch {
    PyObject* tuple = nullptr;
    int32_t values[5] = {};
  };
  static constexpr size_t kIntSlots = 256;

  PyObject* int_object(int32_t v) {
    if (v >= -5 && v <= 256) {
      return PyLong_FromLong(v);  // the interpreter's own shared small ints
    }
    const size_t slot = static_cast<size_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(v)) * 0x9E3779B97F4A7C15ull) >> 56);
    if (ints_[slot] != nullptr && int_values_[slot] == v) {
      return Py_NewRef(ints_[slot]);
    }
    PyObject* obj = PyLong_FromLong(v);
    if (obj != nullptr) {
      Py_XSETREF(ints_[slot], Py_NewRef(obj));
      int_values_[slot] = v;
    }
    return obj;
  }

  // The objects belong to the interpreter: when it finalises they are forgotten, not freed.
  void register_forget() {
    if (!registered_) {
      registered_ = Py_AtExit(forget) == 0;
    }
  }
  static void forget();

  Scratch scratch_[2];
  PyObject* ints_[kIntSlots] = {};
  int32_t int_values_[kIntSlots] = {};
  bool registered_ = false;
};

KeyMaker g_keys;

void KeyMaker::forget() { g_keys = KeyMaker(); }

Ref make_key(int32_t w, int32_t h, int32_t colour, int32_t a) {
  const int32_t values[4] = {w, h, colour, a};
  return Ref::steal(g_keys.make(values, 4));
}

Ref make_key(int32_t w, int32_t h, int32_t colour, int32_t a, int32_t orientation) {
  const int32_t values[5] = {w, h, colour, a, orientation};
  return Ref::steal(g_keys.make(values, 5));
}

}  // namespace

int CParticle_render(CParticle* p, CParticleType* t, int32_t xoff, int32_t yoff) {
  if (t->shape == nullptr || current_screen() == nullptr) {
    return 0;
  }
  // Held while drawing: making a Surface may run the collector, and with it engine code that
  // could replace the shape or drop the particle's last other reference to its type.
  Ref handle = Ref::borrow(p->ptype);
  Ref shape_obj = Ref::borrow(t->shape);
  SDL_Surface* shape = drawable(shape_obj.get());
  if (shape == nullptr) {
    return 0;  // a shape that is not a Surface (a sprite stored by part_type_sprite)
  }

  float f = static_cast<float>(p->ttl) / p->life;
  int colour;
  double alpha;
  if (f > 0.5f) {
    float u = 2.0f * f - 1.0f;
    colour = mix(p->color1, p->color2, u);
    alpha = u * static_cast<double>(t->alpha1) + (1.0 - u) * t->alpha2;
  } else {
    float u = 2.0f * f;
    colour = mix(p->color2, p->color3, u);
    alpha = u * static_cast<double>(t->alpha2) + (1.0 - u) * t->alpha3;
  }
  int32_t a = alpha_byte(alpha);

  int32_t w = shape->w, h = shape->h;
  int32_t nw = numeric::saturate_i32(w * static_cast<double>(p->size) * t->xscale);
  int32_t nh = numeric::saturate_i32(h * static_cast<double>(p->size) * t->yscale);
  bool resized = t->size_wiggle != 0.0f || nw != w || nh != h;
  if (nw == 0 || nh == 0) {
    return 0;
  }
  int32_t px = screen_position(xoff, p->x);
  int32_t py = screen_position(yoff, p->y);

  Ref key;
  int32_t orientation = 0;
  if (resized) {
    orientation = numeric::saturate_i32(p->orientation) & 0xff0;
    key = make_key(nw, nh, colour, a, orientation);
  } else if (a != 255) {
    orientation = numeric::saturate_i32(p->orientation);
    key = make_key(w, h, colour, a, orientation);
  } else if (colour == kWhite) {
    blit_centred(shape, px, py, t->blend);
    return 0;
  } else {
    key = make_key(w, h, colour, 255);
  }
  if (!key) {
    return -1;
  }

  PyObject* cache = t->cache;
  PyObject* hit = PyDict_GetItemWithError(cache, key.get());
  if (hit != nullptr) {
    if (SDL_Surface* image = drawable(hit)) {
      blit_centred(image, px, py, t->blend);
    }
    return 0;
  }
  if (PyErr_Occurred()) {
    return -1;
  }

  SDL_Surface* z;
  if (resized) {
    if (PyDict_GET_SIZE(cache) > kResizedCacheBound) {
      PyDict_Clear(cache);
    }
    z = prepare_resized(shape, t, nw, nh, colour, a, orientation);
  } else if (a != 255) {
    z = prepare_faded(shape, t, colour, a, orientation);
  } else {
    z = prepare_tinted(shape, colour);
  }
  if (z == nullptr) {
    return 0;  // not drawn this time; nothing stored
  }
  Ref image = Ref::steal(PySurface_FromSurface(SurfacePtr(z)));  // freed there if not wrapped
  if (!image) {
    return -1;
  }
  if (PyDict_SetItem(cache, key.get(), image.get()) < 0) {
    return -1;
  }
  blit_centred(z, px, py, t->blend);
  return 0;
}

void particle_render_low(CParticle* particle, int32_t xoff, int32_t yoff) {
  // A failure to store a prepared image (out of memory) stays pending for the caller.
  CParticle_render(particle, CParticle_type_of(particle), xoff, yoff);
}

namespace {

// The "Oii" arguments with the interpreter's own errors: the common case (two exact ints in
// range) is read directly, anything else goes through the argument parser.
bool parse_render_args(PyObject* const* args, Py_ssize_t nargs, PyObject** handle, int* xoff,
                       int* yoff) {
  if (nargs == 3 && PyLong_CheckExact(args[1]) && PyLong_CheckExact(args[2])) {
    int overflow_x, overflow_y;
    long x = PyLong_AsLongAndOverflow(args[1], &overflow_x);
    long y = PyLong_AsLongAndOverflow(args[2], &overflow_y);
    if (!overflow_x && !overflow_y && x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN &&
        y <= INT32_MAX) {
      *handle = args[0];
      *xoff = static_cast<int>(x);
      *yoff = static_cast<int>(y);
      return true;
    }
  }
  Ref tuple = Ref::steal(PyTuple_New(nargs));
  if (!tuple) {
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(args[i]));
  }
  return PyArg_ParseTuple(tuple.get(), "Oii", handle, xoff, yoff);
}

}  // namespace

PyObject* py_CParticle_dec_ttl_and_render(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  PyObject* handle;
  int xoff, yoff;
  if (!parse_render_args(args, nargs, &handle, &xoff, &yoff)) {
    return nullptr;
  }
  CParticle* p = CParticle_from_handle(handle);
  if (p == nullptr) {
    return nullptr;
  }
  CParticleType* t = CParticle_type_of(p);
  CParticle_step_with(p, t);
  if (p->ttl > 0 && CParticle_render(p, t, xoff, yoff) < 0) {
    return nullptr;
  }
  return PyLong_FromLong(p->ttl);
}
