// sprite_draw_ext: the engine's draw_sprite_ext for one sprite in one call. Each step keeps the
// engine's order and arithmetic (doubles where it has floats, Python's int() and round()), so
// the same frames land in the same cache order, within the same budget, at the same pixels.
#include "bindings/room/sprite_draw.h"

#include <SDL.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "bindings/host/held_error.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/resources/scalecache.h"
#include "bindings/resources/sprites.h"
#include "bindings/room/tavroom.h"
#include "sdl/keyed_blit.h"
#include "sdl/tint_multiply.h"

namespace {

#define PELAKITE_SPRITE_NAMES(X)                                                          \
  X(room) X(screen) X(ScaleCache) X(_adopt_cache) X(SCALECACHE_BUDGET) X(view_xscale)     \
  X(view_yscale) X(move_to_end) X(popitem) X(bytes) X(fill) X(set_alpha)          \
  X(set_colorkey) X(pygame) X(BLEND_RGB_MULT)

struct Names {
#define PELAKITE_NAME_FIELD(name) PyObject* name = nullptr;
  PELAKITE_SPRITE_NAMES(PELAKITE_NAME_FIELD)
#undef PELAKITE_NAME_FIELD
  PyObject* last = nullptr;           // ("last",): popitem's keyword
  PyObject* special_flags = nullptr;  // ("special_flags",): fill's keyword
  PyObject* black = nullptr;          // (0, 0, 0): the colour key
};

Names names;

bool fill_slot(PyObject** slot, PyObject* made) {
  if (*slot == nullptr) {
    *slot = made;
  } else {
    Py_XDECREF(made);
  }
  return *slot != nullptr;
}

bool ready_names() {
  if (names.black != nullptr) {
    return true;
  }
  bool ok = true;
#define PELAKITE_INTERN(name) \
  ok = ok && (names.name != nullptr || fill_slot(&names.name, PyUnicode_InternFromString(#name)));
  PELAKITE_SPRITE_NAMES(PELAKITE_INTERN)
#undef PELAKITE_INTERN
  ok = ok && fill_slot(&names.last, Py_BuildValue("(s)", "last"));
  ok = ok && fill_slot(&names.special_flags, Py_BuildValue("(s)", "special_flags"));
  return ok && fill_slot(&names.black, Py_BuildValue("(iii)", 0, 0, 0));
}

// tavapi.<name>, read at each use as the engine's globals are: a game may replace them.
Ref engine_value(PyObject* name) {
  if (registry_entry(tavapi__dict__, "tavapi.__dict__") == nullptr) {
    return Ref();
  }
  PyObject* value = PyDict_GetItemWithError(tavapi__dict__, name);
  if (value == nullptr && !PyErr_Occurred()) {
    PyErr_Format(PyExc_AttributeError, "module 'tavapi' has no attribute '%U'", name);
  }
  return Ref::borrow(value);
}

// Python's int() of a float, kept as a double: NaN and the infinities fail as int() fails.
bool whole(double value, double* out) {
  if (std::isnan(value)) {
    PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
    return false;
  }
  if (std::isinf(value)) {
    PyErr_SetString(PyExc_OverflowError, "cannot convert float infinity to integer");
    return false;
  }
  *out = std::trunc(value);
  return true;
}

// A product rounded on its own, as Python rounds each operation: never fused with a following
// addition into a multiply-add, which compilers may form where the processor has one.
double product(double a, double b) {
  volatile double p = a * b;
  return p;
}

bool real(PyObject* obj, double* out) {
  *out = PyFloat_AsDouble(obj);
  return !(*out == -1.0 && PyErr_Occurred());
}

// A blit coordinate: pygame takes a C int; far beyond any surface it is clamped, still missing.
int blit_coord(double v) {
  constexpr double kFar = 1 << 30;
  return v < -kFar ? -(1 << 30) : (v > kFar ? 1 << 30 : static_cast<int>(v));
}

// One draw: the values after the view's transform, and the rounded request.
struct Draw {
  TavSprite* sprite;
  double x, y, xscale, yscale, angle, alpha;
  PyObject* blend;
  Py_ssize_t frame = 0;
  double w = 0, h = 0;  // whole numbers, rounded to the cache's steps
  int turn = 0;         // whole degrees in the sprite's angle step, 0 to 359
  int alpha_byte = 255;
  bool white = true;
};

bool view_scale(PyObject* name, double* out) {
  Ref value = Ref::steal(PyObject_GetAttr(tav6, name));
  return value && real(value.get(), out);
}

// Room to screen through tavapi.room's current view (tav6's scale); views off leave them.
bool through_view(Draw& d) {
  Ref room = engine_value(names.room);
  if (!room || room.get() == Py_None) {
    return static_cast<bool>(room);
  }
  if (!TavRoom_CheckExact(room.get())) {
    PyErr_Format(PyExc_TypeError, "tavapi.room must be a TavRoom or None, not %.200s",
                 Py_TYPE(room.get())->tp_name);
    return false;
  }
  const TavRoom* r = as_room(room.get());
  if (!r->view_enabled) {
    return true;
  }
  ViewOrigin at;
  double sx, sy;
  if (!tavroom_view_origin(r, &at) || registry_entry(tav6, "tav6") == nullptr ||
      !view_scale(names.view_xscale, &sx) || !view_scale(names.view_yscale, &sy)) {
    return false;
  }
  d.x = product(d.x - at.xview, sx) + at.xport;
  d.y = product(d.y - at.yview, sy) + at.yport;
  d.xscale = product(d.xscale, sx);
  d.yscale = product(d.yscale, sy);
  return true;
}

// int(subimage) % len(frames), Python's way: the remainder takes the sign of the length.
bool frame_index(Draw& d, PyObject* subimage) {
  PyObject* frames = d.sprite->subimages;
  if (frames == nullptr) {
    PyErr_SetString(PyExc_TypeError, "the sprite has no subimages");
    return false;
  }
  const Py_ssize_t count = PyObject_Size(frames);
  if (count < 0) {
    return false;
  }
  if (count > 0 && PyFloat_CheckExact(subimage)) {
    double t;
    if (!whole(PyFloat_AS_DOUBLE(subimage), &t)) {
      return false;
    }
    const double m = std::fmod(t, static_cast<double>(count));  // exact
    d.frame = static_cast<Py_ssize_t>(m < 0 ? m + count : m);
    return true;
  }
  int overflow = 0;
  const long long v = PyLong_CheckExact(subimage) ? PyLong_AsLongLongAndOverflow(subimage, &overflow)
                                                  : 0;
  if (count > 0 && PyLong_CheckExact(subimage) && !overflow) {
    const long long m = v % count;
    d.frame = static_cast<Py_ssize_t>(m < 0 ? m + count : m);
    return true;
  }
  Ref index = Ref::steal(PyNumber_Long(subimage));
  Ref length = Ref::steal(PyLong_FromSsize_t(count));
  Ref rest = index && length ? Ref::steal(PyNumber_Remainder(index.get(), length.get())) : Ref();
  d.frame = rest ? PyLong_AsSsize_t(rest.get()) : -1;
  return static_cast<bool>(rest) && !PyErr_Occurred();
}

// A drawn size in a step of at most 1/64 of it (whole pixels below 128).
double round_size(double size) {
  const double magnitude = std::fabs(size);
  if (magnitude >= 0x1p62) {
    return size;  // past any C int either way: refused when it is prepared
  }
  const auto m = static_cast<unsigned long long>(magnitude);
  const int bits = m == 0 ? 0 : 64 - __builtin_clzll(m);
  if (bits <= 7) {
    return size;
  }
  const unsigned long long step = 1ULL << (bits - 7);
  const auto rounded = static_cast<double>((m + step / 2) / step * step);
  return size > 0 ? rounded : -rounded;
}

bool sized(Draw& d) {
  if (!whole(d.sprite->w * d.xscale, &d.w) || !whole(d.sprite->h * d.yscale, &d.h)) {
    return false;
  }
  if (!(-128 < d.w && d.w < 128 && -128 < d.h && d.h < 128)) {
    d.w = round_size(d.w);
    d.h = round_size(d.h);
  }
  return true;
}

// Angle steps that divide the circle, by the half diagonal in whole pixels rounded up: the
// largest in which the corners move by at most a pixel.
struct AngleSteps {
  int step[60];
  AngleSteps() {
    constexpr int kTurns[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30, 36, 45};
    step[0] = 45;
    for (int r = 1; r < 60; ++r) {
      const double limit = (1.0 / r) * (180.0 / M_PI);
      step[r] = 1;
      for (int t : kTurns) {
        step[r] = t <= limit ? t : step[r];
      }
    }
  }
};
const AngleSteps kAngleSteps;

int angle_step(double w, double h) {
  if (std::fabs(w) > 1e6 || std::fabs(h) > 1e6) {
    return 1;
  }
  const int r = static_cast<int>(0.5 * std::sqrt(w * w + h * h)) + 1;  // w * w is exact here
  return r < 60 ? kAngleSteps.step[r] : 1;
}

// round(angle / step) * step % 360, with round()'s ties to even and its errors.
bool turned(Draw& d) {
  if (d.angle == 0) {
    d.turn = 0;
    return true;
  }
  const int step = angle_step(d.w, d.h);
  const double q = d.angle / step;
  if (std::isnan(q) || std::isinf(q)) {
    double unused;
    return whole(q, &unused);
  }
  double m = std::fmod(std::nearbyint(q), 360.0);
  m = m < 0 ? m + 360.0 : m;
  d.turn = static_cast<int>(static_cast<long long>(m) * step % 360);
  return true;
}

bool faded(Draw& d) {
  double a;
  if (!whole(d.alpha * 255, &a)) {
    return false;
  }
  d.alpha_byte = a < 0 ? 0 : (a > 255 ? 255 : static_cast<int>(a));
  return true;
}

// blend == WHITE, as Python compares them.
bool whiteness(Draw& d) {
  if (PyLong_CheckExact(d.blend)) {
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(d.blend, &overflow);
    d.white = overflow == 0 && v == 0xFFFFFF;
    return true;
  }
  Ref white = Ref::steal(PyLong_FromLong(0xFFFFFF));
  const int equal = white ? PyObject_RichCompareBool(d.blend, white.get(), Py_EQ) : -1;
  d.white = equal == 1;
  return equal >= 0;
}

using SurfaceBlit = int (*)(PgSurfaceObject*, PgSurfaceObject*, SDL_Rect*, SDL_Rect*, int);

// screen.blit(image, (x, y)): pygame hands a colour-keyed frame without an alpha channel to
// SDL's blit, which the own loops reproduce; anything else goes through pygame's own blit.
bool blit(PyObject* image, double x, double y) {
  Ref screen = engine_value(names.screen);
  SDL_Surface* source = surface_arg(image, "the sprite's frame");
  SDL_Surface* target = screen ? surface_arg(screen.get(), "tavapi.screen") : nullptr;
  if (source == nullptr || target == nullptr) {
    return false;
  }
  if (!is_pygame_subsurface(screen.get()) && !is_pygame_subsurface(image) &&
      keyed_blit(source, target, blit_coord(x), blit_coord(y))) {
    return true;
  }
  auto surface_blit = reinterpret_cast<SurfaceBlit>(pygame_api_slots[2]);
  if (surface_blit == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "pelakite: pygame's surface interface is not bound");
    return false;
  }
  SDL_Rect from{0, 0, source->w, source->h};
  SDL_Rect to{blit_coord(x), blit_coord(y), source->w, source->h};
  return surface_blit(reinterpret_cast<PgSurfaceObject*>(screen.get()),
                      reinterpret_cast<PgSurfaceObject*>(image), &to, &from, 0) == 0;
}

// The cache's number of bytes: pixels of a Surface, nothing for anything else.
long long pixel_bytes(PyObject* image) {
  SDL_Surface* s = surface_or_null(image);
  return s == nullptr ? 0 : static_cast<long long>(s->pitch) * s->h;
}

bool add_bytes(PyObject* cache, long long by) {
  Ref held = Ref::steal(PyObject_GetAttr(cache, names.bytes));
  Ref amount = Ref::steal(PyLong_FromLongLong(by));
  Ref sum = held && amount ? Ref::steal(PyNumber_Add(held.get(), amount.get())) : Ref();
  return sum && PyObject_SetAttr(cache, names.bytes, sum.get()) == 0;
}

bool recount(PyObject* cache) {
  long long total = 0;
  Py_ssize_t pos = 0;
  PyObject* key;
  PyObject* image;
  while (PyDict_Next(cache, &pos, &key, &image)) {
    total += pixel_bytes(image);
  }
  Ref count = Ref::steal(PyLong_FromLongLong(total));
  return count && PyObject_SetAttr(cache, names.bytes, count.get()) == 0;
}

// Counts the image just stored, then drops the least recently drawn frames while the cache is
// over budget, never the last one; a cache left with one frame is counted afresh.
bool keep_budget(PyObject* cache, PyObject* image) {
  Ref budget = engine_value(names.SCALECACHE_BUDGET);
  if (!budget || !add_bytes(cache, pixel_bytes(image))) {
    return false;
  }
  for (;;) {
    Ref held = Ref::steal(PyObject_GetAttr(cache, names.bytes));
    const int over = held ? PyObject_RichCompareBool(held.get(), budget.get(), Py_GT) : -1;
    const Py_ssize_t size = over < 0 ? -1 : PyObject_Size(cache);
    if (size < 0) {
      return false;
    }
    if (size <= 1) {
      return recount(cache);
    }
    if (!over) {
      return true;
    }
    PyObject* args[] = {cache, Py_False};
    Ref item = Ref::steal(PyObject_VectorcallMethod(names.popitem, args, 1, names.last));
    if (!item || !PyTuple_Check(item.get()) || PyTuple_GET_SIZE(item.get()) != 2) {
      if (item) {
        PyErr_SetString(PyExc_TypeError, "the scale cache's popitem() must give a pair");
      }
      return false;
    }
    if (!add_bytes(cache, -pixel_bytes(PyTuple_GET_ITEM(item.get(), 1)))) {
      return false;
    }
  }
}

Ref rgb_of(PyObject* blend) {
  Ref mask = Ref::steal(PyLong_FromLong(0xFF));
  Ref parts[3];
  for (int k = 0; k < 3 && mask; ++k) {
    Ref shift = Ref::steal(PyLong_FromLong(8 * k));
    Ref moved = k == 0 ? Ref::borrow(blend)
                       : (shift ? Ref::steal(PyNumber_Rshift(blend, shift.get())) : Ref());
    parts[k] = moved ? Ref::steal(PyNumber_And(moved.get(), mask.get())) : Ref();
    if (!parts[k]) {
      return Ref();
    }
  }
  return mask ? Ref::steal(PyTuple_Pack(3, parts[0].get(), parts[1].get(), parts[2].get()))
              : Ref();
}

// pygame's rounding of its multiply fill, learnt once from pygame itself: white filled white
// stays 255 where it rounds up. Unknown (its fill used) while pygame cannot be asked.
enum class Rounding { kUnknown, kDown, kUp };

Rounding probe_rounding(PyObject* pygame) {
  Ref type = Ref::steal(PyObject_GetAttrString(pygame, "Surface"));
  Ref probe = type ? Ref::steal(PyObject_CallFunction(type.get(), "((ii)ii)", 1, 1, 0, 32))
                   : Ref();
  SDL_Surface* s = probe ? surface_or_null(probe.get()) : nullptr;
  Ref flag = s ? Ref::steal(PyObject_GetAttr(pygame, names.BLEND_RGB_MULT)) : Ref();
  if (!flag || s->format->BytesPerPixel != 4 || s->format->Rloss != 0) {
    return Rounding::kUnknown;
  }
  *static_cast<Uint32*>(s->pixels) = s->format->Rmask;
  Ref white = Ref::steal(Py_BuildValue("(iii)", 255, 255, 255));
  PyObject* args[] = {probe.get(), white.get(), flag.get()};
  if (!white || !Ref::steal(PyObject_VectorcallMethod(names.fill, args, 2,
                                                      names.special_flags))) {
    return Rounding::kUnknown;
  }
  const Uint32 red = (*static_cast<Uint32*>(s->pixels) & s->format->Rmask) >> s->format->Rshift;
  return red == 255 ? Rounding::kUp : (red == 254 ? Rounding::kDown : Rounding::kUnknown);
}

// The multiply tint in the own loop where pygame's rounding is known and the frame suits it.
bool tinted_natively(PyObject* copy, PyObject* colour, PyObject* pygame) {
  static Rounding rounding = Rounding::kUnknown;
  if (rounding == Rounding::kUnknown) {
    HeldError none;  // a probe that fails leaves the tint to pygame, and no error
    rounding = probe_rounding(pygame);
    PyErr_Clear();
  }
  long rgb[3];
  for (int k = 0; k < 3; ++k) {
    rgb[k] = PyLong_AsLong(PyTuple_GET_ITEM(colour, k));  // each 0 to 255: masked by rgb_of
  }
  SDL_Surface* s = surface_or_null(copy);
  return rounding != Rounding::kUnknown && s != nullptr &&
         tint_multiply(s, static_cast<Uint8>(rgb[0]), static_cast<Uint8>(rgb[1]),
                       static_cast<Uint8>(rgb[2]),
                       rounding == Rounding::kUp ? MultiplyRounding::kUp
                                                 : MultiplyRounding::kDown);
}

// The tint on a copy of the prepared frame: multiplied by the blend's colour, then faded.
Ref tinted(Ref image, const Draw& d) {
  Ref copy = Ref::steal(surface_copy(image.get()));
  Ref colour = copy ? rgb_of(d.blend) : Ref();
  Ref pygame = colour ? engine_value(names.pygame) : Ref();
  if (!pygame) {
    return Ref();
  }
  if (!tinted_natively(copy.get(), colour.get(), pygame.get())) {
    Ref flag = Ref::steal(PyObject_GetAttr(pygame.get(), names.BLEND_RGB_MULT));
    PyObject* args[] = {copy.get(), colour.get(), flag.get()};
    if (!flag ||
        !Ref::steal(PyObject_VectorcallMethod(names.fill, args, 2, names.special_flags))) {
      return Ref();
    }
  }
  if (d.alpha_byte != 255) {
    Ref alpha = Ref::steal(PyLong_FromLong(d.alpha_byte));
    if (!alpha ||
        !Ref::steal(PyObject_CallMethodOneArg(copy.get(), names.set_alpha, alpha.get()))) {
      return Ref();
    }
  }
  return copy;
}

// A frame that failed after sprite_scalecache_add stored it untinted is not kept: drawn again,
// the key would show it.
void forget(TavSprite* sprite, PyObject* key) {
  HeldError failure;  // the step's error stays the one raised
  if (sprite->scalecache != nullptr && PyObject_DelItem(sprite->scalecache, key) < 0) {
    PyErr_Clear();
  }
}

bool fits_c_int(double v) { return v >= INT_MIN && v <= INT_MAX; }

// The frame mirrored, sized, turned, tinted and faded, colour-keyed and stored under the key.
Ref prepared(const Draw& d, PyObject* key) {
  if (!fits_c_int(d.w) || !fits_c_int(d.h)) {
    char message[120];  // PyErr_Format has no %f
    snprintf(message, sizeof message, "draw_sprite_ext() size %.0f x %.0f is past a C int", d.w,
             d.h);
    PyErr_SetString(PyExc_OverflowError, message);
    return Ref();
  }
  Ref image = Ref::steal(sprite_scalecache_add(
      d.sprite, key, static_cast<int>(d.frame), static_cast<int>(d.w), static_cast<int>(d.h),
      d.turn, 0, static_cast<int>(COLOR_WHITE), d.white ? d.alpha_byte : 255, 0));
  if (!image && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_RuntimeError, "sprite_scalecache_add could not prepare the frame");
  }
  if (!image) {
    return Ref();
  }
  if (!d.white) {
    image = tinted(std::move(image), d);
  }
  if (!image ||
      !Ref::steal(PyObject_CallMethodOneArg(image.get(), names.set_colorkey, names.black))) {
    forget(d.sprite, key);
    return Ref();
  }
  if (d.sprite->scalecache == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "the sprite's scalecache is unset");
    return Ref();
  }
  if (PyObject_SetItem(d.sprite->scalecache, key, image.get()) < 0) {
    return Ref();
  }
  return image;
}

Ref size_value(double v) {
  return Ref::steal(std::fabs(v) < 0x1p62 ? PyLong_FromLongLong(static_cast<long long>(v))
                                          : PyLong_FromDouble(v));
}

Ref cache_key(const Draw& d) {
  Ref parts[] = {Ref::steal(PyLong_FromSsize_t(d.frame)), size_value(d.w), size_value(d.h),
                 Ref::steal(PyLong_FromLong(d.turn)), Ref::borrow(d.blend),
                 Ref::steal(PyLong_FromLong(d.alpha_byte))};
  for (const Ref& part : parts) {
    if (!part) {
      return Ref();
    }
  }
  return Ref::steal(PyTuple_Pack(6, parts[0].get(), parts[1].get(), parts[2].get(),
                                 parts[3].get(), parts[4].get(), parts[5].get()));
}

// The sprite's cache as a ScaleCache: one the engine did not make is taken over by its own
// helper, with what it held.
Ref adopted_cache(TavSprite* sprite) {
  Ref type = engine_value(names.ScaleCache);
  if (!type) {
    return Ref();
  }
  PyObject* cache = sprite->scalecache;
  if (cache == nullptr || reinterpret_cast<PyObject*>(Py_TYPE(cache)) != type.get()) {
    Ref adopt = engine_value(names._adopt_cache);
    Ref made = adopt ? Ref::steal(PyObject_CallOneArg(adopt.get(), reinterpret_cast<PyObject*>(
                                                                       sprite)))
                     : Ref();
    if (made && !PyDict_Check(made.get())) {
      PyErr_SetString(PyExc_TypeError, "the scale cache must be a dict");
      return Ref();
    }
    return made;
  }
  return PyDict_Check(cache) ? Ref::borrow(cache) : Ref();
}

// The frame from the cache, the one drawn now moved last; or prepared and the budget kept.
Ref cached_frame(const Draw& d) {
  Ref key = cache_key(d);
  Ref cache = key ? adopted_cache(d.sprite) : Ref();
  if (!cache) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_TypeError, "the scale cache must be a dict");
    }
    return Ref();
  }
  PyObject* found = PyDict_GetItemWithError(cache.get(), key.get());
  if (found != nullptr && found != Py_None) {
    Ref image = Ref::borrow(found);
    PyObject* args[] = {cache.get(), key.get()};
    if (!Ref::steal(PyObject_VectorcallMethod(names.move_to_end, args, 2, nullptr))) {
      return Ref();
    }
    return image;
  }
  if (PyErr_Occurred()) {
    return Ref();
  }
  Ref image = prepared(d, key.get());
  return image && keep_budget(cache.get(), image.get()) ? std::move(image) : Ref();
}

// The prepared frame drawn with its centre where the sprite's centre lands, turned about the
// origin like the image.
bool draw_transformed(const Draw& d) {
  Ref image = cached_frame(d);
  SDL_Surface* s = image ? surface_arg(image.get(), "the cached frame") : nullptr;
  if (s == nullptr) {
    return false;
  }
  double cx = product(d.sprite->w / 2.0 - d.sprite->xorigin, d.xscale);
  double cy = product(d.sprite->h / 2.0 - d.sprite->yorigin, d.yscale);
  if (d.turn != 0) {
    const double radians = d.turn * (M_PI / 180.0);
    const double c = std::cos(radians);
    const double sn = std::sin(radians);
    const double turned_x = product(cx, c) + product(cy, sn);
    cy = product(cy, c) - product(cx, sn);
    cx = turned_x;
  }
  double x, y;
  return whole(d.x + cx - s->w / 2.0, &x) && whole(d.y + cy - s->h / 2.0, &y) &&
         blit(image.get(), x, y);
}

bool draw_plain(const Draw& d) {
  Ref frame = Ref::steal(PySequence_GetItem(d.sprite->subimages, d.frame));
  double x, y;
  return frame && whole(d.x, &x) && whole(d.y, &y) &&
         blit(frame.get(), x - d.sprite->xorigin, y - d.sprite->yorigin);
}

bool read_values(Draw& d, PyObject* const* values) {
  return real(values[2], &d.x) && real(values[3], &d.y) && real(values[4], &d.xscale) &&
         real(values[5], &d.yscale) && real(values[6], &d.angle) && real(values[8], &d.alpha);
}

}  // namespace

PyObject* sprite_draw_ext(PyObject* const* values) {
  if (values[0] == Py_None) {
    Py_RETURN_NONE;  // an instance without a sprite draws nothing
  }
  if (!TavSprite_CheckExact(values[0])) {
    PyErr_Format(PyExc_TypeError,
                 "draw_sprite_ext() argument 1 must be pelakite.TavSprite or None, not %.200s",
                 Py_TYPE(values[0])->tp_name);
    return nullptr;
  }
  Draw d{reinterpret_cast<TavSprite*>(values[0]), 0, 0, 0, 0, 0, 0, values[7]};
  if (!ready_names() || !read_values(d, values) || !through_view(d) ||
      !frame_index(d, values[1]) || !sized(d) || !turned(d) || !faded(d) || !whiteness(d)) {
    return nullptr;
  }
  bool drawn = true;
  if (d.xscale == 1 && d.yscale == 1 && d.turn == 0 && d.white && d.alpha_byte == 255) {
    drawn = draw_plain(d);
  } else if (d.w != 0 && d.h != 0) {
    drawn = draw_transformed(d);
  }
  if (!drawn) {
    return nullptr;
  }
  Py_RETURN_NONE;
}
