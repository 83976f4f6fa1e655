// Particle rendering: a particle's look (size, colour, opacity, orientation, blend) for its point
// in life, the image of that look (made by the SDL layer, kept in its type's cache under the
// look's key) and a blit centred on its position.
#include <Python.h>
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/particles/drawlist.h"
#include "bindings/particles/drawn_particle.h"
#include "bindings/particles/hitmemo.h"
#include "bindings/particles/lifecurve.h"
#include "bindings/particles/particle_run.h"
#include "bindings/particles/particles.h"
#include "bindings/particles/step.h"
#include "sdl/particle_images.h"
#include "sdl/pixels.h"
#include "sdl/rowblit.h"
#include "sdl/sdl_owner.h"
#include "sdl/surface_transforms.h"
#include "support/inline.h"
#include "support/numeric.h"

namespace {

// A type's cache is emptied when a miss finds it this full: its keys follow colour, alpha and
// orientation over the particles' lives, and would otherwise keep a surface for each.
constexpr Py_ssize_t kCacheBound = 100;
// Far beyond any surface, yet far enough from the int range that centring and clipping
// arithmetic cannot overflow.
constexpr double kPositionLimit = 1 << 30;

int32_t screen_position(int32_t offset, float position) {
  // Clamped without branches; NaN passes both clamps and is told apart last.
  const double value =
      std::max(std::min(static_cast<double>(offset) + position, kPositionLimit), -kPositionLimit);
  return value == value ? static_cast<int32_t>(value) : -static_cast<int32_t>(kPositionLimit);
}

// Blits image centred where the particle is drawn onto `screen` (the display's surface, read
// by the caller since anything last ran Python code), or queues the blit on `list` (when not
// null) where the list can draw it; owner is the object that owns image, held while queued;
// state is image's blend state where the caller knows it. The additive blit reads and writes
// 32-bit words directly, so it runs only between 32-bit surfaces; anything else is blitted
// plainly.
PELAKITE_ALWAYS_INLINE void blit_onto(SDL_Surface* screen, SDL_Surface* image, PyObject* owner,
                                      const DrawnParticle& drawn, DrawList* list,
                                      BlendState state = BlendState::kUnknown) {
  if (screen == nullptr) {
    return;  // the display quit while the image was prepared
  }
  SDL_Rect rect{drawn.x - (image->w >> 1), drawn.y - (image->h >> 1), image->w, image->h};
  const int mode = drawn.look.blend;
  const bool additive = mode == 1 || mode == 128;  // the modes blend_mode_flatten flattens
  const bool plain = additive && (image->format->BytesPerPixel != 4 ||
                                  screen->format->BytesPerPixel != 4);
  const int blit_mode = plain ? 0 : mode;
  const bool locks = additive && !plain && (SDL_MUSTLOCK(image) || SDL_MUSTLOCK(screen));
  if (list != nullptr) {
    if (!locks && list->add(image, owner, screen, rect, blit_mode, state)) {
      return;
    }
    list->flush();  // what is queued is drawn before this blit
  }
  if (!locks) {
    draw_planned(plan_flagged_blit(image, screen, &rect, blit_mode, nullptr, state), image,
                 screen, &rect, blit_mode);
    return;
  }
  PixelLock image_pixels(image), screen_pixels(screen);
  if (image_pixels.ok() && screen_pixels.ok()) {
    flagged_blit(image, screen, &rect, mode);
  }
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
      Py_SETREF(PyTuple_GET_ITEM(k.tuple, i), item);
      k.values[i] = values[i];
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

// Whether the look's image stays within the transforms' size limits, with SDL's error saying
// why not. An unresized image is a copy of the shape, which needs no limit until it is turned.
bool image_fits(const SDL_Surface* shape, const ParticleLook& look) {
  if (look.kind == ParticleImage::kResized) {
    return transform_fits(shape, look.orientation, static_cast<double>(look.width) / shape->w,
                          static_cast<double>(look.height) / shape->h);
  }
  return look.alpha == 255 || look.orientation == 0 ||
         transform_fits(shape, look.orientation, 1.0, 1.0);
}

// A cache miss: the image made, stored under the key (and remembered) and drawn.
int prepare_and_draw(SDL_Surface* shape, CParticleType* t, PyObject* key,
                     const DrawnParticle& drawn) {
  // An image past the size limit is not made (nor the cache emptied for it): the particle is
  // not drawn, as when a zoom or rotation fails, with SDL's error saying why.
  if (!image_fits(shape, drawn.look)) {
    return 0;
  }
  PyObject* cache = t->cache;
  if (PyDict_GET_SIZE(cache) > kCacheBound) {
    PyDict_Clear(cache);
  }
  SurfacePtr made = make_particle_image(shape, drawn.look, current_screen());
  if (!made) {
    return 0;  // not drawn this time; nothing stored
  }
  SDL_Surface* surface = made.get();
  Ref image = Ref::steal(PySurface_FromSurface(std::move(made)));  // freed there if not wrapped
  if (!image) {
    return -1;
  }
  const BlendState state = blend_state(surface);
  if (g_hits.store(cache, key, drawn.key, drawn.key_length,
                   HitMemo::Hit{image.get(), surface, state}) < 0) {
    return -1;
  }
  blit_onto(current_screen(), surface, image.get(), drawn, nullptr, state);
  return 0;
}

// Where the image under the key is not remembered: the key looked up in the type's cache, and
// the image prepared and stored there when it is missing. The caller holds the type's handle
// and its shape. A key refilled in place and the look-up of a tuple of ints run no Python code,
// so the list is drawn first only where a new tuple is made or an image prepared.
int look_up_and_draw(CParticleType* t, SDL_Surface* shape, const DrawnParticle& drawn,
                     DrawList* list) {
  Ref key_tuple = Ref::steal(g_keys.refill(drawn.key, drawn.key_length));
  if (!key_tuple) {
    if (PyErr_Occurred()) {
      return -1;
    }
    if (list != nullptr) {
      list->flush();
    }
    key_tuple = Ref::steal(g_keys.make(drawn.key, drawn.key_length));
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
    return prepare_and_draw(shape, t, key_tuple.get(), drawn);
  }
  SDL_Surface* surface = surface_or_null(image);
  const BlendState state = surface != nullptr ? blend_state(surface) : BlendState::kUnknown;
  g_hits.remember(cache, drawn.key, drawn.key_length, HitMemo::Hit{image, surface, state});
  if (surface != nullptr) {
    blit_onto(current_screen(), surface, image, drawn, list, state);
  }
  return 0;
}

int render_uncached(CParticle* p, CParticleType* t, SDL_Surface* shape,
                    const DrawnParticle& drawn, DrawList* list) {
  // Held from here on: releasing what the list holds, making a key tuple or making a Surface
  // may run Python code, which could replace the shape, re-initialise it (pygame then frees
  // its SDL surface, which is why that is held too) or drop the particle's last other
  // reference to its type.
  Ref handle = Ref::borrow(p->ptype);
  Ref shape_obj = Ref::borrow(t->shape);
  SurfaceHold shape_pixels(shape);
  const int result = look_up_and_draw(t, shape, drawn, list);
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

namespace {

// drawn_particle, inline where every particle is drawn.
PELAKITE_ALWAYS_INLINE bool look_drawn(const CParticle* p, const CParticleType* t,
                                       const SDL_Surface* shape, int32_t xoff, int32_t yoff,
                                       DrawnParticle* drawn) {
  const float life_left = static_cast<float>(p->ttl) / p->life;
  ParticleLook& look = drawn->look;
  look.colour = life_tint(p->color1, p->color2, p->color3, life_left);
  look.alpha = alpha_byte(life_alpha(t, life_left));
  look.blend = t->blend;
  look.width = numeric::saturate_i32(shape->w * static_cast<double>(p->size) * t->xscale);
  look.height = numeric::saturate_i32(shape->h * static_cast<double>(p->size) * t->yscale);
  if (look.width == 0 || look.height == 0) {
    return false;
  }
  drawn->x = screen_position(xoff, p->x);
  drawn->y = screen_position(yoff, p->y);
  drawn->key_length = 5;
  if (t->size_wiggle != 0.0f || look.width != shape->w || look.height != shape->h) {
    look.kind = ParticleImage::kResized;
    look.orientation = numeric::saturate_i32(p->orientation) & 0xff0;
  } else if (look.alpha != 255) {
    look.kind = ParticleImage::kFaded;
    look.orientation = numeric::saturate_i32(p->orientation);
  } else {
    look.kind = look.colour == kUntinted ? ParticleImage::kShape : ParticleImage::kTinted;
    look.orientation = 0;
    drawn->key_length = 4;
  }
  const int32_t key[5] = {look.width, look.height, look.colour, look.alpha, look.orientation};
  std::copy(key, key + 5, drawn->key);
  return true;
}

}  // namespace

bool drawn_particle(const CParticle* p, const CParticleType* t, const SDL_Surface* shape,
                    int32_t xoff, int32_t yoff, DrawnParticle* drawn) {
  return look_drawn(p, t, shape, xoff, yoff, drawn);
}

SDL_Surface* particle_shape(const CParticleType* t) {
  if (t->shape == nullptr || current_screen() == nullptr) {
    return nullptr;
  }
  return surface_or_null(t->shape);  // null for a sprite stored by part_type_sprite
}

namespace {

// render_drawn onto the display's surface as the caller read it; `last` (may be null) is the
// hit found for the type's particle before, for its look-up again.
PELAKITE_ALWAYS_INLINE int render_drawn_onto(SDL_Surface* screen, CParticle* p, CParticleType* t,
                                             SDL_Surface* shape, const DrawnParticle& drawn,
                                             DrawList* list, LastHit* last = nullptr) {
  if (list == nullptr && screen != nullptr) {
    // Drawn at once: the rows are asked for now and arrive while the image is found.
    prefetch_destination(screen, int64_t{drawn.x} - (drawn.look.width >> 1),
                         int64_t{drawn.y} - (drawn.look.height >> 1), drawn.look.width,
                         drawn.look.height);
  }
  if (drawn.look.kind == ParticleImage::kShape) {
    blit_onto(screen, shape, t->shape, drawn, list);
    return 0;
  }
  const HitMemo::Hit* hit =
      last != nullptr ? g_hits.again(t->cache, drawn.key, drawn.key_length, last->hit, last->epoch)
                      : nullptr;
  if (hit == nullptr) {
    hit = g_hits.find(t->cache, drawn.key, drawn.key_length);
  }
  if (last != nullptr) {
    *last = LastHit{hit, g_hits.epoch()};
  }
  if (hit == nullptr) {
    return render_uncached(p, t, shape, drawn, list);
  }
  if (SDL_Surface* image = surface_or_null(hit->image)) {
    blit_onto(screen, image, hit->image, drawn, list,
              image == hit->surface ? hit->state : BlendState::kUnknown);
  }
  return 0;
}

}  // namespace

int render_drawn(CParticle* p, CParticleType* t, SDL_Surface* shape, const DrawnParticle& drawn,
                 DrawList* list) {
  return render_drawn_onto(current_screen(), p, t, shape, drawn, list);
}

ParticleRun::ParticleRun(int32_t xoff, int32_t yoff, DrawList* list)
    : list_(list), xoff_(xoff), yoff_(yoff) {
  read_again();
}

void ParticleRun::read_again() {
  screen_ = current_screen();
  filled_ = 0;
  if (list_ != nullptr) {
    flushes_ = list_->flushes();
  }
}

ParticleRun::TypeSlot& ParticleRun::fill_slot(PyObject* handle) {
  TypeSlot& slot = slots_[filled_ < kSlots ? filled_++ : next_++ % kSlots];
  slot.handle = handle;
  slot.last = LastHit{nullptr, 0};
  slot.type = static_cast<CParticleType*>(capsule_record(handle, kParticleTypeCapsule));
  // particle_shape, with the display as read for the run
  slot.shape = slot.type->shape != nullptr && screen_ != nullptr ? surface_or_null(slot.type->shape)
                                                                 : nullptr;
  return slot;
}

int ParticleRun::step_and_render(CParticle* p) {
  if (list_ != nullptr && list_->flushes() != flushes_) {
    read_again();  // Python code may have run
  }
  TypeSlot& slot = slot_of(p->ptype);
  step_particle(p, slot.type);
  if (p->ttl <= 0 || slot.shape == nullptr) {
    return 0;
  }
  DrawnParticle drawn;
  if (!look_drawn(p, slot.type, slot.shape, xoff_, yoff_, &drawn)) {
    return 0;
  }
  return render_drawn_onto(screen_, p, slot.type, slot.shape, drawn, list_, &slot.last);
}

int CParticle_render(CParticle* p, CParticleType* t, int32_t xoff, int32_t yoff, DrawList* list) {
  SDL_Surface* shape = particle_shape(t);
  if (shape == nullptr) {
    return 0;
  }
  DrawnParticle drawn;
  if (!drawn_particle(p, t, shape, xoff, yoff, &drawn)) {
    return 0;
  }
  return render_drawn(p, t, shape, drawn, list);
}

void particle_render_low(CParticle* particle, int32_t xoff, int32_t yoff) {
  // A failure to store a prepared image (out of memory) stays pending for the caller.
  CParticle_render(particle, CParticle_type_of(particle), xoff, yoff);
}

namespace {

// The value of an exact int held in one digit (below 2**30 either way: every view offset),
// read in place; false for a larger one.
bool one_digit_int(PyObject* v, int* out) {
  auto* number = reinterpret_cast<PyLongObject*>(v);
#if PY_VERSION_HEX >= 0x030C0000
  if (!PyUnstable_Long_IsCompact(number)) {
    return false;
  }
  *out = static_cast<int>(PyUnstable_Long_CompactValue(number));
#else
  const Py_ssize_t size = Py_SIZE(number);
  if (size < -1 || size > 1) {
    return false;
  }
  *out = static_cast<int>(size * static_cast<Py_ssize_t>(number->ob_digit[0]));
#endif
  return true;
}

}  // namespace

// The "Oii" arguments with the interpreter's own errors: the common case (two exact ints in
// range) is read directly, anything else goes through the argument parser.
bool parse_render_args(PyObject* const* args, Py_ssize_t nargs, PyObject** handle, int* xoff,
                       int* yoff) {
  if (nargs == 3 && PyLong_CheckExact(args[1]) && PyLong_CheckExact(args[2])) {
    if (one_digit_int(args[1], xoff) && one_digit_int(args[2], yoff)) {
      *handle = args[0];
      return true;
    }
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
  ParticleRun run(xoff, yoff, nullptr);
  if (run.step_and_render(p) < 0) {
    return nullptr;
  }
  return PyLong_FromLong(p->ttl);
}
