// Particle rendering: a particle's colour, opacity, size and orientation for its point in life,
// an image prepared to match (kept in its type's cache) and a blit centred on its position.
#include <Python.h>
#include <SDL.h>
#include <SDL2_rotozoom.h>

#include <algorithm>
#include <cstdint>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/particles/drawlist.h"
#include "bindings/particles/hitmemo.h"
#include "bindings/particles/lifecurve.h"
#include "bindings/particles/particles.h"
#include "bindings/resources/transforms.h"
#include "kernels/kernels.h"
#include "sdl/pixels.h"
#include "sdl/sdl_compat.h"
#include "sdl/sdl_owner.h"
#include "support/diagnostics.h"
#include "support/numeric.h"

namespace {

constexpr int kWhite = 0xffffff;
// A type's cache is emptied when a miss finds it this full: its keys follow colour, alpha and
// orientation over the particles' lives, and would otherwise keep a surface for each.
constexpr Py_ssize_t kCacheBound = 100;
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

// Blits src centred on (px, py), or queues the blit on `list` (when not null) where the list
// can draw it; owner is the object that owns src, held while queued; state is src's blend state
// where the caller knows it. The additive blit reads and writes 32-bit words directly, so it
// runs only between 32-bit surfaces; anything else is blitted plainly.
void blit_centred(SDL_Surface* src, PyObject* owner, int32_t px, int32_t py, int mode,
                  DrawList* list, BlendState state = BlendState::kUnknown) {
  SDL_Surface* screen = current_screen();
  if (screen == nullptr) {
    return;  // the display quit while the image was prepared
  }
  SDL_Rect rect{px - (src->w >> 1), py - (src->h >> 1), src->w, src->h};
  const bool additive = mode != 0 && blend_mode_flatten(mode);
  const bool plain = additive && (src->format->BytesPerPixel != 4 ||
                                  screen->format->BytesPerPixel != 4);
  const int blit_mode = plain ? 0 : mode;
  const bool locks = additive && !plain && (SDL_MUSTLOCK(src) || SDL_MUSTLOCK(screen));
  if (list != nullptr) {
    if (!locks && list->add(src, owner, screen, rect, blit_mode, state)) {
      return;
    }
    list->flush();  // what is queued is drawn before this blit
  }
  if (!locks) {
    draw_planned(plan_flagged_blit(src, screen, &rect, blit_mode, nullptr, state), src, screen,
                 &rect, blit_mode);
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

uint32_t bytes_of(uint32_t byte) { return byte * 0x01010101u; }

// Every byte of z's buffer (pitch x h, in size_t: the product may pass the int range), in
// pieces that satusub's int length takes, each a whole number of four-byte groups.
void satusub_surface(SDL_Surface* z, uint32_t value) {
  constexpr size_t kPiece = size_t{1} << 30;
  auto* bytes = static_cast<uint8_t*>(z->pixels);
  size_t left = static_cast<size_t>(z->pitch) * static_cast<size_t>(z->h);
  while (left > 0) {
    const size_t piece = std::min(left, kPiece);
    satusub(bytes, static_cast<int>(piece), value);
    bytes += piece;
    left -= piece;
  }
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
  return sdl12::DisplayFormatAlpha(shape, current_screen());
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
    converted = sdl12::DisplayFormatAlpha(shape, current_screen());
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
  // The scratch tuple of length n refilled with the values (a new reference), where nothing
  // else holds it; null otherwise, with an exception only when an int could not be made. A
  // refill makes no object that the collector tracks, so it cannot start a collection.
  PyObject* refill(const int32_t* values, Py_ssize_t n) {
    Scratch& k = scratch_[n == 4 ? 0 : 1];
    if (k.tuple == nullptr || Py_REFCNT(k.tuple) != 1) {
      return nullptr;
    }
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

  // A new reference to a tuple holding the n values, or null with an exception.
  PyObject* make(const int32_t* values, Py_ssize_t n) {
    register_forget();
    if (PyObject* tuple = refill(values, n)) {
      return tuple;
    }
    if (PyErr_Occurred()) {
      return nullptr;
    }
    Scratch& k = scratch_[n == 4 ? 0 : 1];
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

HitMemo g_hits;

}  // namespace

HitMemo& particle_hit_memo() { return g_hits; }

namespace {

// A cache miss: the image prepared, stored under the key and drawn.
int prepare_and_draw(SDL_Surface* shape, CParticleType* t, PyObject* key, bool resized, int32_t nw,
                     int32_t nh, int colour, int32_t a, int32_t orientation, int32_t px,
                     int32_t py) {
  // An image past the size limit of the transforms is not made (nor the cache emptied for
  // it): the particle is not drawn, as when a zoom or rotation fails, with SDL's error saying
  // why. An unresized image is a copy of the shape, which needs no limit until it is turned.
  const bool fits =
      resized ? transform_fits(shape, orientation, static_cast<double>(nw) / shape->w,
                               static_cast<double>(nh) / shape->h)
              : a == 255 || orientation == 0 || transform_fits(shape, orientation, 1.0, 1.0);
  if (!fits) {
    return 0;
  }
  PyObject* cache = t->cache;
  if (PyDict_GET_SIZE(cache) > kCacheBound) {
    PyDict_Clear(cache);
  }
  SDL_Surface* z;
  if (resized) {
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
  if (PyDict_SetItem(cache, key, image.get()) < 0) {
    return -1;
  }
  blit_centred(z, image.get(), px, py, t->blend, nullptr);
  return 0;
}

}  // namespace

namespace {

// Where the image under the key is not remembered: the key looked up in the type's cache, and
// the image prepared and stored there when it is missing. The caller holds the type's handle
// and its shape. A key refilled in place and the look-up of a tuple of ints run no Python code,
// so the list is drawn first only where a new tuple is made or an image prepared.
int look_up_and_draw(CParticleType* t, SDL_Surface* shape, const int32_t* key, int n,
                     bool resized, int32_t nw, int32_t nh, int colour, int32_t a, int32_t px,
                     int32_t py, DrawList* list) {
  Ref key_tuple = Ref::steal(g_keys.refill(key, n));
  if (!key_tuple) {
    if (PyErr_Occurred()) {
      return -1;
    }
    if (list != nullptr) {
      list->flush();
    }
    key_tuple = Ref::steal(g_keys.make(key, n));
    if (!key_tuple) {
      return -1;
    }
  }
  PyObject* cache = t->cache;
  PyObject* image = PyDict_GetItemWithError(cache, key_tuple.get());
  if (image == nullptr) {
    if (PyErr_Occurred()) {
      return -1;
    }
    if (list != nullptr) {
      list->flush();
    }
    return prepare_and_draw(shape, t, key_tuple.get(), resized, nw, nh, colour, a, key[4], px,
                            py);
  }
  SDL_Surface* surface = surface_or_null(image);
  const BlendState state = surface != nullptr ? blend_state(surface) : BlendState::kUnknown;
  g_hits.remember(cache, key, n, HitMemo::Hit{image, surface, state});
  if (surface != nullptr) {
    blit_centred(surface, image, px, py, t->blend, list, state);
  }
  return 0;
}

int render_uncached(CParticle* p, CParticleType* t, SDL_Surface* shape, const int32_t* key, int n,
                    bool resized, int32_t nw, int32_t nh, int colour, int32_t a, int32_t px,
                    int32_t py, DrawList* list) {
  // Held from here on: releasing what the list holds, making a key tuple or making a Surface
  // may run Python code, which could replace the shape, re-initialise it (pygame then frees
  // its SDL surface, which is why that is held too) or drop the particle's last other
  // reference to its type.
  Ref handle = Ref::borrow(p->ptype);
  Ref shape_obj = Ref::borrow(t->shape);
  SurfaceHold shape_pixels(shape);
  const int result =
      look_up_and_draw(t, shape, key, n, resized, nw, nh, colour, a, px, py, list);
  if (list != nullptr) {
    if (shape_pixels.last()) {
      list->flush();  // a queued blit may still read it
    }
    shape_pixels.reset();
    list->release(shape_obj);
    list->release(handle);
  }
  return result;
}

}  // namespace

int CParticle_render(CParticle* p, CParticleType* t, int32_t xoff, int32_t yoff, DrawList* list) {
  SDL_Surface* screen = current_screen();
  if (t->shape == nullptr || screen == nullptr) {
    return 0;
  }
  SDL_Surface* shape = surface_or_null(t->shape);
  if (shape == nullptr) {
    return 0;  // a shape that is not a Surface (a sprite stored by part_type_sprite)
  }

  const float f = static_cast<float>(p->ttl) / p->life;
  const int colour = life_tint(p->color1, p->color2, p->color3, f);
  const int32_t a = alpha_byte(life_alpha(t, f));

  int32_t w = shape->w, h = shape->h;
  int32_t nw = numeric::saturate_i32(w * static_cast<double>(p->size) * t->xscale);
  int32_t nh = numeric::saturate_i32(h * static_cast<double>(p->size) * t->yscale);
  bool resized = t->size_wiggle != 0.0f || nw != w || nh != h;
  if (nw == 0 || nh == 0) {
    return 0;
  }
  int32_t px = screen_position(xoff, p->x);
  int32_t py = screen_position(yoff, p->y);
  if (list == nullptr) {
    // Drawn at once: the rows are asked for now and arrive while the image is found.
    prefetch_destination(screen, int64_t{px} - (nw >> 1), int64_t{py} - (nh >> 1), nw, nh);
  }

  int32_t key[5] = {w, h, colour, a, 0};
  int n = 5;
  if (resized) {
    key[0] = nw;
    key[1] = nh;
    key[4] = numeric::saturate_i32(p->orientation) & 0xff0;
  } else if (a != 255) {
    key[4] = numeric::saturate_i32(p->orientation);
  } else if (colour == kWhite) {
    blit_centred(shape, t->shape, px, py, t->blend, list);
    return 0;
  } else {
    n = 4;
  }

  const HitMemo::Hit* hit = g_hits.find(t->cache, key, n);
  if (hit == nullptr) {
    return render_uncached(p, t, shape, key, n, resized, nw, nh, colour, a, px, py, list);
  }
  if (SDL_Surface* image = surface_or_null(hit->image)) {
    blit_centred(image, hit->image, px, py, t->blend, list,
                 image == hit->surface ? hit->state : BlendState::kUnknown);
  }
  return 0;
}

void particle_render_low(CParticle* particle, int32_t xoff, int32_t yoff) {
  // A failure to store a prepared image (out of memory) stays pending for the caller.
  CParticle_render(particle, CParticle_type_of(particle), xoff, yoff);
}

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
