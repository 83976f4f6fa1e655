// Python bindings of the rectangle and gradient primitives: argument parsing, the target
// surface (4 bytes per pixel, locked while drawn when SDL needs that), then the adapters.
#include "bindings/pixels/rectangles.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "bindings/host/held_error.h"
#include "bindings/host/host.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/room/frame_state.h"
#include "bindings/room/tavroom.h"
#include "sdl/drawing.h"
#include "sdl/pixels.h"
#include "sdl/sdl_owner.h"
#include "support/diagnostics.h"
#include "support/numeric.h"

namespace {

SDL_Surface* require_words(SDL_Surface* s, const char* what) {
  if (s == nullptr) {
    return nullptr;
  }
  if (s->format->BytesPerPixel != 4) {
    PyErr_Format(PyExc_ValueError, "%s must have 4 bytes per pixel, not %d", what,
                 static_cast<int>(s->format->BytesPerPixel));
    return nullptr;
  }
  return s;
}

SDL_Surface* word_surface_arg(PyObject* obj, const char* what) {
  return require_words(surface_arg(obj, what), what);
}

SDL_Surface* word_screen() { return require_words(registry_screen(), "the display surface"); }

// Runs `draw` on the surface with its pixels accessible, then returns None.
template <typename Draw>
PyObject* draw_on(SDL_Surface* s, Draw&& draw) {
  {
    PixelLock access(s);
    if (access.ok()) {
      std::forward<Draw>(draw)(s);
    }
  }
  Py_RETURN_NONE;
}

pixels::Layer gradient(unsigned top, unsigned bottom, float alpha) {
  return {true, top, bottom, alpha};
}
pixels::Layer constant(unsigned pixel, float alpha) { return {false, pixel, 0, alpha}; }

PyObject* draw_stack(PyObject* obj, pixels::Box box, std::span<const pixels::Layer> layers,
                     int scale) {
  SDL_Surface* s = word_surface_arg(obj, "surface");
  if (s == nullptr) {
    return nullptr;
  }
  return draw_on(s, [&](SDL_Surface* t) { pixels::gradient_stack(t, box, layers, scale); });
}

}  // namespace

PyObject* py_fill_translucent(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2, pixel, alpha;
  if (!PyArg_ParseTuple(args, "Oiiiiii", &obj, &x1, &y1, &x2, &y2, &pixel, &alpha)) {
    return nullptr;
  }
  SDL_Surface* s = word_surface_arg(obj, "surface");
  if (s == nullptr) {
    return nullptr;
  }
  return draw_on(s, [&](SDL_Surface* t) {
    blend_fill_rect(t, x1, y1, x2, y2, static_cast<uint32_t>(pixel),
                    static_cast<uint8_t>(alpha & 0xFF));
  });
}

PyObject* py_fast_draw_gradient_v(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2, alpha;
  unsigned top, bottom;
  if (!PyArg_ParseTuple(args, "OiiiiIIi", &obj, &x1, &y1, &x2, &y2, &top, &bottom, &alpha)) {
    return nullptr;
  }
  SDL_Surface* s = word_surface_arg(obj, "surface");
  if (s == nullptr) {
    return nullptr;
  }
  return draw_on(s, [&](SDL_Surface* t) {
    pixels::vertical_gradient(t, {x1, y1, x2, y2},
                              {static_cast<int>(top), static_cast<int>(bottom), false, alpha});
  });
}

PyObject* py_fast_draw_gradients_vc(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2;
  unsigned top, bottom, colour;
  float ga, ca;
  if (!PyArg_ParseTuple(args, "OiiiiIIfIf", &obj, &x1, &y1, &x2, &y2, &top, &bottom, &ga,
                        &colour, &ca)) {
    return nullptr;
  }
  const pixels::Layer layers[] = {gradient(top, bottom, ga), constant(colour, ca)};
  return draw_stack(obj, {x1, y1, x2, y2}, layers, 256);
}

PyObject* py_fast_draw_gradients_vv(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2;
  unsigned top_a, bottom_a, top_b, bottom_b;
  float aa, ab;
  if (!PyArg_ParseTuple(args, "OiiiiIIfIIf", &obj, &x1, &y1, &x2, &y2, &top_a, &bottom_a, &aa,
                        &top_b, &bottom_b, &ab)) {
    return nullptr;
  }
  const pixels::Layer layers[] = {gradient(top_a, bottom_a, aa), gradient(top_b, bottom_b, ab)};
  return draw_stack(obj, {x1, y1, x2, y2}, layers, 256);
}

PyObject* py_fast_draw_gradients_vcv(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2;
  unsigned top_a, bottom_a, colour, top_b, bottom_b;
  float aa, ca, ab;
  if (!PyArg_ParseTuple(args, "OiiiiIIfIfIIf", &obj, &x1, &y1, &x2, &y2, &top_a, &bottom_a, &aa,
                        &colour, &ca, &top_b, &bottom_b, &ab)) {
    return nullptr;
  }
  const pixels::Layer layers[] = {gradient(top_a, bottom_a, aa), constant(colour, ca),
                                  gradient(top_b, bottom_b, ab)};
  return draw_stack(obj, {x1, y1, x2, y2}, layers, 255);
}

PyObject* py_fast_draw_gradients_vcvvc(PyObject*, PyObject* args) {
  PyObject* obj;
  int x1, y1, x2, y2;
  unsigned t1, b1, k1, t2, b2, t3, b3, k2;
  float a1, ka1, a2, a3, ka2;
  if (!PyArg_ParseTuple(args, "OiiiiIIfIfIIfIIfIf", &obj, &x1, &y1, &x2, &y2, &t1, &b1, &a1, &k1,
                        &ka1, &t2, &b2, &a2, &t3, &b3, &a3, &k2, &ka2)) {
    return nullptr;
  }
  const pixels::Layer layers[] = {gradient(t1, b1, a1), constant(k1, ka1), gradient(t2, b2, a2),
                                  gradient(t3, b3, a3), constant(k2, ka2)};
  return draw_stack(obj, {x1, y1, x2, y2}, layers, 256);
}

PyObject* py_fast_draw_rectangle_color(PyObject*, PyObject* args) {
  int x1, y1, x2, y2, outline;
  unsigned c1, c2, c3, c4;
  float alpha;
  if (!PyArg_ParseTuple(args, "iiiiIIIIfi", &x1, &y1, &x2, &y2, &c1, &c2, &c3, &c4, &alpha,
                        &outline)) {
    return nullptr;
  }
  if (x2 < x1) {
    std::swap(x1, x2);
  }
  if (y2 < y1) {
    std::swap(y1, y2);
  }
  const int a = numeric::trunc_i32(255.0 * alpha);
  const bool one_colour = c1 == c2 && c2 == c3 && c3 == c4;
  const bool vertical = c1 == c2 && c3 == c4;
  if (!one_colour && !vertical && (a != 255 || outline != 0)) {
    diag_out("Horizontal gradient, complex gradient, or no gradient. %d/%d\n", a, outline);
    Py_RETURN_NONE;
  }
  SDL_Surface* s = word_screen();
  if (s == nullptr) {
    return nullptr;
  }
  return draw_on(s, [&](SDL_Surface* t) {
    const int top = static_cast<int>(c1), bottom = static_cast<int>(c4);
    const pixels::Box box{x1, y1, x2, y2};
    if (one_colour) {
      const uint32_t pixel = color_for_format(c1, t->format);
      if (a <= 254) {
        blend_fill_rect(t, x1, y1, x2, y2, pixel, static_cast<uint8_t>(a & 0xFF));
      } else {
        pixels::opaque_fill(t, box, pixel);
      }
    } else if (vertical) {
      const pixels::Shading shading{top, bottom, a == 255, a};
      if (outline != 0) {
        pixels::gradient_outline(t, box, shading);
      } else {
        pixels::vertical_gradient(t, box, shading);
      }
    } else {
      pixels::horizontal_gradient(t, box, top, static_cast<int>(c2));
    }
  });
}

namespace {

struct Corners {
  double x1, y1, x2, y2;
};

// The corners moved onto the display, or at most `margin` pixels past its edges, for pygame's
// fill and draw.rect: their int arithmetic overflows on a rectangle far beyond the display
// (draw.rect then crashes in SDL, fill reads a side beyond the int range as the lowest int).
// Without a display the corners stay, for pygame to report it.
Corners near_display(double x1, double y1, double x2, double y2, double margin) {
  const SDL_Surface* on = current_screen();
  if (on == nullptr) {
    return {x1, y1, x2, y2};
  }
  const double w = on->w, h = on->h;
  auto x = [&](double v) { return std::clamp(v, -margin, w + margin); };
  auto y = [&](double v) { return std::clamp(v, -margin, h + margin); };
  return {x(x1), y(y1), x(x2), y(y2)};
}

// callable(*args), with the Surface held locked through pygame while it runs when its SDL
// surface must be locked for its pixels to be there (run-length encoded): pygame's draw.rect
// reads them without locking, and crashes on such a surface.
PyObject* call_locked(PyObject* surface_object, PyObject* callable, PyObject* args) {
  const SDL_Surface* surface = pixels_of_surface(surface_object);
  if (surface == nullptr || !SDL_MUSTLOCK(surface)) {
    return PyObject_Call(callable, args, nullptr);
  }
  Ref held = Ref::borrow(surface_object);  // the call may register another display
  Ref locked = Ref::steal(PyObject_CallMethod(held.get(), "lock", nullptr));
  if (!locked) {
    return nullptr;
  }
  Ref result = Ref::steal(PyObject_Call(callable, args, nullptr));
  HeldError failure;  // the call's error, kept while the surface is unlocked
  Ref unlocked = Ref::steal(PyObject_CallMethod(held.get(), "unlock", nullptr));
  failure.absorb();
  return failure.any() ? nullptr : result.release();
}

// draw_rectangle's opaque outline: pygame.draw.rect(screen, colour, rect, 1).
PyObject* outline_on_display(PyObject* colour, Corners r) {
  PyObject* rect = registry_entry(pygame_draw_rect, "pygame.draw.rect");
  if (rect == nullptr) {
    return nullptr;
  }
  // Its edges past the display stay so.
  const Corners c = near_display(r.x1, r.y1, r.x2, r.y2, 1.0);
  Ref call = Ref::steal(Py_BuildValue("(OO(ffff)i)", g_screen_surface, colour, c.x1, c.y1,
                                      c.x2 - c.x1, c.y2 - c.y1, 1));
  Ref result = Ref::steal(call ? call_locked(g_screen_surface, rect, call.get()) : nullptr);
  if (!result) {
    diag_err("An error occurred calling pygame.draw.rect(screen,color,%f,%f,%f,%f,1).\n", r.x1,
             r.y1, r.x2 - r.x1, r.y2 - r.y1);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// draw_rectangle's opaque fill. pygame's fill also moves a rectangle that starts left of or
// above the surface to its edge without shortening it: it is given the part on the display.
PyObject* fill_on_display(PyObject* colour, Corners r) {
  const Corners c = near_display(r.x1, r.y1, r.x2, r.y2, 0.0);
  Ref fill = Ref::steal(PyObject_GetAttrString(g_screen_surface, "fill"));
  Ref call = Ref::steal(Py_BuildValue("(O(ffff))", colour, c.x1, c.y1, c.x2 - c.x1,
                                      c.y2 - c.y1));
  Ref result =
      Ref::steal(fill && call ? PyObject_Call(fill.get(), call.get(), nullptr) : nullptr);
  if (!result) {
    diag_err("An error occurred filling surface.\n");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// draw_rectangle in the drawing colour at full alpha, through pygame. Out of line: its calls
// into pygame cost far more than a call, and the translucent path stays compact without it.
[[gnu::noinline]] PyObject* opaque_rectangle(PyObject* props, Corners r, float outline) {
  Ref colour = Ref::steal(PyObject_GetAttrString(props, "color"));
  if (!colour || registry_entry(g_screen_surface, "the display surface") == nullptr) {
    return nullptr;
  }
  if (outline >= 0.5f || outline <= -0.5f) {
    return outline_on_display(colour.get(), r);
  }
  return fill_on_display(colour.get(), r);
}

// draw_rectangle blended with `alpha`: filled only.
PyObject* translucent_rectangle(PyObject* props, Corners r, double alpha) {
  Ref colour = Ref::steal(PyObject_GetAttrString(props, "color"));
  Ref to_int = Ref::steal(colour ? PyObject_GetAttrString(tavapi, "__color_to_int") : nullptr);
  Ref value = Ref::steal(to_int ? invoke(to_int.get(), colour.get()) : nullptr);
  Ref number = Ref::steal(value ? PyNumber_Long(value.get()) : nullptr);
  if (!number) {
    return nullptr;
  }
  const long pixel = PyLong_AsLong(number.get());
  if (pixel == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  SDL_Surface* s = word_screen();
  if (s == nullptr) {
    return nullptr;
  }
  using numeric::saturate_i32, numeric::trunc_i32;
  // Corners beyond the int range saturate, so that a rectangle keeps its side of the display.
  return draw_on(s, [&](SDL_Surface* t) {
    blend_fill_rect(t, saturate_i32(r.x1), saturate_i32(r.y1), saturate_i32(r.x2),
                    saturate_i32(r.y2), static_cast<uint32_t>(pixel),
                    static_cast<uint8_t>(trunc_i32(alpha * 255.0) & 0xFF));
  });
}

}  // namespace

PyObject* py_draw_rectangle(PyObject*, PyObject* args) {
  float x1, y1, x2, y2, outline = 0.0f;
  if (!PyArg_ParseTuple(args, "ffff|f", &x1, &y1, &x2, &y2, &outline)) {
    return nullptr;
  }
  ViewOrigin view;
  if (!tavroom_current_view(&view)) {
    return nullptr;
  }
  // Room coordinates into the view's port, rounded half away from zero, kept as floats.
  auto to_x = [&](float x) {
    return static_cast<float>(std::round((x - view.xview) * g_view_xscale) + view.xport);
  };
  auto to_y = [&](float y) {
    return static_cast<float>(std::round((y - view.yview) * g_view_yscale) + view.yport);
  };
  x1 = to_x(x1), x2 = to_x(x2), y1 = to_y(y1), y2 = to_y(y2);

  PyObject* props = registry_entry(tavapi_py_draw_props, "tavapi.py_draw_props");
  if (props == nullptr) {
    return nullptr;
  }
  Ref alpha_object = Ref::steal(PyObject_GetAttrString(props, "alpha"));
  if (!alpha_object) {
    return nullptr;
  }
  const double alpha = PyFloat_AsDouble(alpha_object.get());
  if (alpha == -1.0 && PyErr_Occurred()) {
    return nullptr;
  }
  const Corners corners{x1, y1, x2, y2};
  if (alpha == 1.0) {
    return opaque_rectangle(props, corners, outline);
  }
  if (outline > 0.5f || outline <= -0.5f) {
    diag_err("Can't do alphablending on outline rectangles yet.\n");
    return nullptr;  // no exception of its own, on purpose: the interpreter's SystemError
  }
  return translucent_rectangle(props, corners, alpha);
}
