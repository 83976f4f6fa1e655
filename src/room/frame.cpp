// Frame drawing: publishes the frame rate, snapshots the drawn instances, then draws the room
// unscaled (views off) or through each visible view, following instances, scaling ports, and
// drawing every instance by its draw code or automatically. The pixel work is the engine's.
#include "room/frame.h"

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <utility>

#include "module/diagnostics.h"
#include "module/held_error.h"
#include "module/host.h"
#include "module/numeric.h"
#include "module/pygame_bridge.h"
#include "module/ref.h"
#include "module/registry.h"
#include "resources/sprites.h"
#include "room/tavroom.h"
#include "room/tiles.h"
#include "values/floatlist8.h"

namespace {

// Attribute names, interned once: the frame reads them per instance.
struct Names {
  PyObject* py_Draw;
  PyObject* object_index;
  PyObject* py_objectdata;
  PyObject* events;
  PyObject* python;
  PyObject* Draw;
  PyObject* DrawBackgrounds;
  PyObject* x;
  PyObject* y;
  PyObject* sprite_attrs[9];
  PyObject* py_automatic_draw;
  PyObject* py_RealDraw;
  PyObject* view_xscale;
  PyObject* view_yscale;
  PyObject* fps;
  PyObject* game;
  PyObject* objects;
  PyObject* backgrounds;
};

Names names;
bool names_ready = false;

bool intern(PyObject** slot, const char* text) {
  *slot = PyUnicode_InternFromString(text);
  return *slot != nullptr;
}

bool ready_names() {
  if (names_ready) {
    return true;
  }
  static const char* const sprite_attrs[9] = {
      "sprite_index", "image_index",  "x",           "y",           "image_xscale",
      "image_yscale", "image_angle", "image_blend", "image_alpha"};
  bool ok = intern(&names.py_Draw, "py_Draw") && intern(&names.object_index, "object_index") &&
            intern(&names.py_objectdata, "py_objectdata") && intern(&names.events, "events") &&
            intern(&names.python, "python") && intern(&names.Draw, "Draw") &&
            intern(&names.DrawBackgrounds, "DrawBackgrounds") && intern(&names.x, "x") &&
            intern(&names.y, "y") && intern(&names.py_automatic_draw, "py_automatic_draw") &&
            intern(&names.py_RealDraw, "py_RealDraw") &&
            intern(&names.view_xscale, "view_xscale") &&
            intern(&names.view_yscale, "view_yscale") && intern(&names.fps, "fps") &&
            intern(&names.game, "game") && intern(&names.objects, "objects") &&
            intern(&names.backgrounds, "backgrounds");
  for (int k = 0; ok && k < 9; ++k) {
    ok = intern(&names.sprite_attrs[k], sprite_attrs[k]);
  }
  names_ready = ok;
  return ok;
}

// A missing attribute that the frame treats as a setting of its own (an unresolved draw event,
// no events, no automatic drawing): the AttributeError is dropped. Any other error stays.
bool clear_if_missing() {
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return true;
  }
  return false;
}


bool is_zero_int(PyObject* value) {
  int overflow = 0;
  long v = PyLong_AsLongAndOverflow(value, &overflow);
  return v == 0 && overflow == 0;
}

// Evaluates `code` with `instance` pushed as the script's self, popping it whatever the
// evaluation's outcome. False when the evaluation (or the push) failed.
bool run_as_self(PyObject* instance, PyObject* code, HeldError& pending) {
  PushSelf(instance);
  if (PyErr_Occurred()) {
    pending.absorb();
    return false;  // nothing was pushed, so nothing is popped
  }
  Ref result = Ref::steal(PyEval_EvalCode(code, tavapi__dict__, tavapi__dict__));
  pending.absorb();
  PopSelf();
  pending.absorb();
  return static_cast<bool>(result);
}

int set_py_draw_number(PyObject* instance) {
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!one || PyObject_SetAttr(instance, names.py_Draw, one.get()) < 0) {
    diag_err("Error setting attribute string to number.\n");
    return 0;
  }
  return 1;
}

// The nine attributes of automatic drawing, handed to the engine's draw_sprite_ext.
bool draw_automatically(PyObject* instance) {
  Ref values[9];
  PyObject* args[9];
  for (int k = 0; k < 9; ++k) {
    values[k] = Ref::steal(PyObject_GetAttr(instance, names.sprite_attrs[k]));
    if (!values[k]) {
      return false;
    }
    args[k] = values[k].get();
  }
  Ref result = Ref::steal(PyObject_Vectorcall(tavapi_draw_sprite_ext, args, 9, nullptr));
  return static_cast<bool>(result);
}

// The view members of one view, held for the view's duration: engine code that replaces a
// member while the view is drawn cannot free the storage the view reads and writes.
struct ViewSettings {
  Ref xview, yview, object, hborder, vborder, wview, hview, xport, yport, wport, hport;

  bool take(TavRoom* room) {
    struct Member {
      Ref* held;
      PyObject* value;
      const char* name;
    } members[] = {
        {&xview, room->view_xview, "view_xview"},       {&yview, room->view_yview, "view_yview"},
        {&object, room->view_object, "view_object"},    {&hborder, room->view_hborder, "view_hborder"},
        {&vborder, room->view_vborder, "view_vborder"}, {&wview, room->view_wview, "view_wview"},
        {&hview, room->view_hview, "view_hview"},       {&xport, room->view_xport, "view_xport"},
        {&yport, room->view_yport, "view_yport"},       {&wport, room->view_wport, "view_wport"},
        {&hport, room->view_hport, "view_hport"},
    };
    for (Member& m : members) {
      if (m.value == nullptr || !Floatlist8_CheckExact(m.value)) {
        PyErr_Format(PyExc_TypeError, "room.%s must be a Floatlist8, not %.200s", m.name,
                     m.value == nullptr ? "None" : Py_TYPE(m.value)->tp_name);
        return false;
      }
      *m.held = Ref::borrow(m.value);
    }
    return true;
  }
};

double at(const Ref& list, int v) { return floatlist8_at(list.get(), v); }

// The left (or top) edge of a view that keeps the followed position `border` pixels inside,
// within a room of `room_size`.
double follow_edge(double position, double border, double size, int32_t room_size) {
  double d = position - border;
  if (d < 0) {
    return 0;
  }
  if (d + size > room_size) {
    return room_size - size;
  }
  return d;
}

bool read_float_attr(PyObject* obj, PyObject* name, double* out) {
  Ref value = Ref::steal(PyObject_GetAttr(obj, name));
  if (!value) {
    return false;
  }
  *out = PyFloat_AsDouble(value.get());
  return !(*out == -1.0 && PyErr_Occurred());
}

// The first instance that view `v` follows, or an empty Ref (none, or an object number that
// tav6.game.objects does not hold). False with an error set when a lookup failed.
bool followed_instance(int32_t object, Ref* instance) {
  Ref game = Ref::steal(PyObject_GetAttr(tav6, names.game));
  Ref objects = Ref::steal(game ? PyObject_GetAttr(game.get(), names.objects) : nullptr);
  if (!objects) {
    return false;
  }
  Ref record = Ref::steal(PySequence_GetItem(objects.get(), object));
  if (!record) {
    if (PyErr_ExceptionMatches(PyExc_IndexError)) {
      PyErr_Clear();  // an object the game does not hold: the view follows nothing
      return true;
    }
    return false;
  }
  *instance = Ref::steal(GetFirstInstance(record.get()));
  return *instance || !PyErr_Occurred();
}

bool set_view_scale(double xscale, double yscale, bool unscaled) {
  Ref x = Ref::steal(unscaled ? PyLong_FromLong(1) : PyFloat_FromDouble(xscale));
  if (!x || PyObject_SetAttr(tav6, names.view_xscale, x.get()) < 0) {
    return false;
  }
  Ref y = Ref::steal(unscaled ? PyLong_FromLong(1) : PyFloat_FromDouble(yscale));
  return y && PyObject_SetAttr(tav6, names.view_yscale, y.get()) == 0;
}

// Calls tav6.Room_DrawBackgrounds(room, surface, xview, yview); the result is discarded and a
// failure is left for the checkpoints.
void draw_view_backgrounds(PyObject* room, PyObject* surface, double xview, double yview) {
  Ref x = Ref::steal(PyFloat_FromDouble(xview));
  Ref y = Ref::steal(PyFloat_FromDouble(yview));
  if (x && y) {
    Ref result = Ref::steal(invoke_4(tav6_Room_DrawBackgrounds, room, surface, x.get(), y.get()));
  }
}

// The engine entries the views need, or false with a RuntimeError naming the first missing.
bool views_registered() {
  return registry_entry(tav6_Room_DrawBackgrounds, "tav6.Room_DrawBackgrounds") &&
         registry_entry(tavapi_draw_sprite_ext, "tavapi.draw_sprite_ext") &&
         registry_entry(tavapi_py_ParticleSystem, "tavapi.py_ParticleSystem") &&
         registry_entry(tavapi__dict__, "tavapi.__dict__");
}

// Views off: backgrounds at (0, 0), the tiles, then every instance's own Draw().
PyObject* draw_without_views(PyObject* room_obj, PyObject* screen, PyObject* snapshot) {
  TavRoom* room = as_room(room_obj);
  g_view_xscale = 1.0;
  g_view_yscale = 1.0;

  Ref method = Ref::steal(PyObject_GetAttr(room_obj, names.DrawBackgrounds));
  if (method) {
    Ref result = Ref::steal(PyObject_CallFunction(method.get(), "Oii", screen, 0, 0));
    if (!result) {
      diag_err("Drawing backgrounds failed.\n");
      return nullptr;
    }
  }
  if (PyErr_Occurred()) {
    return nullptr;
  }

  // A room whose tiles were never set (None) has no tiles.
  Ref tiles = Ref::borrow(room->tiles);
  if (tiles && tiles.get() != Py_None) {
    if (!PyList_Check(tiles.get())) {
      PyErr_Format(PyExc_TypeError, "room.tiles must be a list, not %.200s",
                   Py_TYPE(tiles.get())->tp_name);
      return nullptr;
    }
    if (PyList_GET_SIZE(tiles.get()) != 0) {
      Ref game = Ref::steal(PyObject_GetAttr(tavapi, names.game));
      Ref backgrounds =
          Ref::steal(game ? PyObject_GetAttr(game.get(), names.backgrounds) : nullptr);
      if (!backgrounds) {
        return nullptr;
      }
      Py_ssize_t count = PySequence_Size(backgrounds.get());
      if (count < 0) {
        return nullptr;
      }
      for (Py_ssize_t k = 0; k < PyList_GET_SIZE(tiles.get()); ++k) {
        Ref tile_obj = Ref::borrow(PyList_GET_ITEM(tiles.get(), k));
        if (!RoomTileData_CheckExact(tile_obj.get())) {
          PyErr_Format(PyExc_TypeError, "room.tiles[%zd] must be a RoomTileData, not %.200s", k,
                       Py_TYPE(tile_obj.get())->tp_name);
          return nullptr;
        }
        auto* tile = reinterpret_cast<RoomTileData*>(tile_obj.get());
        if (tile->background_idx < 0 || tile->background_idx >= count) {
          PyErr_Format(PyExc_IndexError,
                       "room.tiles[%zd].background_idx %d is not an index of "
                       "tavapi.game.backgrounds (%zd backgrounds)",
                       k, static_cast<int>(tile->background_idx), count);
          return nullptr;
        }
        Ref background = Ref::steal(PySequence_GetItem(backgrounds.get(), tile->background_idx));
        if (!background) {
          return nullptr;
        }
        if (!BackgroundData_CheckExact(background.get())) {
          PyErr_Format(PyExc_TypeError, "tavapi.game.backgrounds[%d] must be a BackgroundData, "
                       "not %.200s", static_cast<int>(tile->background_idx),
                       Py_TYPE(background.get())->tp_name);
          return nullptr;
        }
        PyObject* surf = reinterpret_cast<BackgroundData*>(background.get())->surf;
        SDL_Surface* source = surf != nullptr ? surface_arg(surf, "a tile's background surf")
                                              : nullptr;
        if (source == nullptr) {
          if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError,
                            "a tile's background surf must be a pygame Surface, not unset");
          }
          return nullptr;
        }
        // Read for each tile: the engine code called above may have changed the display mode.
        SDL_Surface* screen_surface = surface_arg(screen, "Room_Draw: screen");
        if (screen_surface == nullptr) {
          return nullptr;
        }
        SDL_Rect from = {tile->tilex, tile->tiley, tile->w, tile->h};
        SDL_Rect to = {tile->x, tile->y, 0, 0};
        if (SDL_UpperBlit(source, &from, screen_surface, &to) != 0) {
          PyErr_Format(PyExc_SystemError, "Room_Draw: blitting room.tiles[%zd] failed: %s", k,
                       SDL_GetError());
          return nullptr;
        }
      }
    }
  }

  room->view_current = 0;

  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(snapshot); ++i) {
    Ref draw = Ref::steal(PyObject_GetAttr(PyTuple_GET_ITEM(snapshot, i), names.Draw));
    if (!draw) {
      diag_err("ERror!\n");
      return nullptr;
    }
    Ref result = Ref::steal(PyObject_CallNoArgs(draw.get()));
    if (!result) {
      diag_err("Error!\n");
      return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// One instance of a view pass, drawn by its draw code or automatically. False on a failed draw.
bool draw_instance(PyObject* item, HeldError& pending) {
  Ref how = Ref::steal(PyObject_GetAttr(item, names.py_Draw));
  if (!how) {
    if (!clear_if_missing()) {
      pending.absorb();
      return false;
    }
  }
  if (!how || (PyLong_CheckExact(how.get()) && is_zero_int(how.get()))) {
    int resolved = ResolveDrawEvent(item);
    pending.absorb();
    return resolved != 0;
  }
  if (PyLong_CheckExact(how.get())) {
    bool drawn = draw_automatically(item);
    pending.absorb();
    return drawn;
  }
  if (!PyCode_Check(how.get())) {
    PyErr_Format(PyExc_TypeError, "py_Draw must be an int or a code object, not %.200s",
                 Py_TYPE(how.get())->tp_name);
    pending.absorb();
    return false;
  }
  return run_as_self(item, how.get(), pending);
}

// A particle system, in the pass of view 0. False on a failed draw.
bool draw_particle_system(PyObject* item, PyObject* offsets, HeldError& pending) {
  Ref automatic = Ref::steal(PyObject_GetAttr(item, names.py_automatic_draw));
  if (!automatic) {
    if (clear_if_missing()) {
      return true;  // not drawn automatically
    }
    pending.absorb();
    return false;
  }
  int truth = PyObject_IsTrue(automatic.get());
  if (truth <= 0) {
    pending.absorb();
    return truth == 0;
  }
  Ref real_draw = Ref::steal(PyObject_GetAttr(item, names.py_RealDraw));
  Ref result = Ref::steal(real_draw ? PyObject_Call(real_draw.get(), offsets, nullptr) : nullptr);
  pending.absorb();
  return static_cast<bool>(result);
}

}  // namespace

int ResolveDrawEvent(PyObject* instance) {
  HeldError pending;
  if (!ready_names()) {
    return 0;
  }
  Ref object = Ref::steal(PyObject_GetAttr(instance, names.object_index));
  Ref data = Ref::steal(object ? PyObject_GetAttr(object.get(), names.py_objectdata) : nullptr);
  if (!data) {
    return 0;
  }
  Ref events = Ref::steal(PyObject_GetAttr(data.get(), names.events));
  if (!events) {
    if (!clear_if_missing()) {
      return 0;
    }
    return set_py_draw_number(instance);  // an object without events is drawn automatically
  }
  Py_ssize_t count = PySequence_Size(events.get());
  if (count < 0) {
    return 0;
  }
  if (count < 9) {
    diag_err("Events too small!\n");
    set_py_draw_number(instance);
    return 0;
  }
  Ref draw = Ref::steal(PySequence_GetItem(events.get(), 8));
  if (!draw) {
    return 0;
  }
  int has_actions = PyObject_IsTrue(draw.get());
  if (has_actions < 0) {
    return 0;
  }
  if (has_actions == 0) {
    return set_py_draw_number(instance);
  }
  Ref action = Ref::steal(PySequence_GetItem(draw.get(), 0));
  Ref code = Ref::steal(action ? PyObject_GetAttr(action.get(), names.python) : nullptr);
  if (!code) {
    return 0;
  }
  if (!PyCode_Check(code.get())) {
    PyErr_Format(PyExc_TypeError, "a draw action's python must be a code object, not %.200s",
                 Py_TYPE(code.get())->tp_name);
    return 0;
  }
  int result = 1;
  if (PyObject_SetAttr(instance, names.py_Draw, code.get()) < 0) {
    diag_err("Error setting attribute string to code.\n");
    pending.absorb();
    result = 0;
  }
  PushSelf(instance);
  if (PyErr_Occurred()) {
    return 0;  // nothing pushed, nothing to pop
  }
  Ref evaluated = Ref::steal(PyEval_EvalCode(code.get(), tavapi__dict__, tavapi__dict__));
  if (!evaluated) {
    diag_err("Code eval failed\n");
    result = 0;
  }
  pending.absorb();
  PopSelf();
  pending.absorb();
  return result;
}

int Room_DrawView(PyObject* room_obj, PyObject* screen, int view, PyObject* snapshot) {
  HeldError pending;
  TavRoom* room = as_room(room_obj);
  const int v = view;
  ViewSettings s;
  if (!ready_names() || !s.take(room)) {
    return 0;
  }

  // 1. View position and the particle offsets.
  int32_t object = numeric::trunc_i32(at(s.object, v));
  int32_t xoffset = numeric::trunc_i32(-at(s.xview, v));
  int32_t yoffset = numeric::trunc_i32(-at(s.yview, v));
  if (object >= 0) {
    Ref instance;
    if (!followed_instance(object, &instance)) {
      pending.absorb();
    } else if (instance) {
      double ix, iy;
      if (!read_float_attr(instance.get(), names.x, &ix) ||
          !read_float_attr(instance.get(), names.y, &iy)) {
        return 0;  // nothing is drawn from a position that could not be read
      }
      double xv = follow_edge(ix, at(s.hborder, v), at(s.wview, v), room->room_width);
      double yv = follow_edge(iy, at(s.vborder, v), at(s.hview, v), room->room_height);
      xoffset = numeric::trunc_i32(-xv);
      yoffset = numeric::trunc_i32(-yv);
      floatlist8_at(s.xview.get(), v) = xv;
      floatlist8_at(s.yview.get(), v) = yv;
    }
  }

  // 2.
  room->view_current = v;
  pending.checkpoint("An error has occurred 615\n");

  // 3. Straight onto the screen, or through a view surface of the port's size.
  SDL_Surface* screen_surface = surface_arg(screen, "screen");
  if (screen_surface == nullptr) {
    return 0;
  }
  const bool direct = at(s.xport, v) == 0 && at(s.yport, v) == 0 &&
                      at(s.wview, v) == screen_surface->w && at(s.hview, v) == screen_surface->h;
  Ref port;  // the wrapped view surface, which owns it
  if (direct) {
    g_view_xscale = g_view_yscale = 1.0;
    if (!set_view_scale(1.0, 1.0, true)) {
      pending.absorb();
    }
  } else {
    SDL_Surface* format_of = registry_screen();
    if (format_of != nullptr) {
      const SDL_PixelFormat* f = format_of->format;
      SurfacePtr surface(SDL_CreateRGBSurface(
          0, numeric::trunc_i32(at(s.wport, v)), numeric::trunc_i32(at(s.hport, v)), 32, f->Rmask,
          f->Gmask, f->Bmask, f->Amask));
      port = Ref::steal(rooms_PySurface_FromSurface(std::move(surface)));
    }
    pending.absorb();
    g_view_xscale = at(s.wport, v) / at(s.wview, v);
    g_view_yscale = at(s.hport, v) / at(s.hview, v);
    if (!set_view_scale(g_view_xscale, g_view_yscale, false)) {
      pending.absorb();
    }
  }
  pending.checkpoint("An error has occurred 638\n");

  // 4. Backgrounds.
  if (direct) {
    draw_view_backgrounds(room_obj, screen, at(s.xview, v), at(s.yview, v));
  } else if (port) {
    draw_view_backgrounds(room_obj, port.get(), at(s.xview, v), at(s.yview, v));
    pending.absorb();
    SDL_Surface* from = surface_arg(port.get(), "the view surface");
    SDL_Surface* to = surface_arg(screen, "screen");
    if (from != nullptr && to != nullptr) {
      SDL_Rect at_port = {numeric::trunc_i32(at(s.xport, v)),
                          numeric::trunc_i32(at(s.yport, v)), 0, 0};
      SDL_UpperBlit(from, nullptr, to, &at_port);  // the result is not examined
    }
    port.reset();
  }
  pending.checkpoint("660\n");

  // 5.
  const Py_ssize_t count = PyTuple_GET_SIZE(snapshot);
  pending.checkpoint("660 a\n");
  pending.checkpoint("An error has occurred 661\n");
  Ref offsets = Ref::steal(Py_BuildValue("(ii)", xoffset, yoffset));
  if (!offsets) {
    return 0;
  }
  int ok = 1;

  // 6. Every drawn instance, and the particle systems in the pass of view 0.
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(snapshot, i);  // the snapshot keeps it alive
    if (pending.any()) {
      diag_err("Error after GI %d\n", static_cast<int>(i));
    }
    if (Py_TYPE(item) != reinterpret_cast<PyTypeObject*>(tavapi_py_ParticleSystem)) {
      if (!draw_instance(item, pending)) {
        ok = 0;
      }
      pending.checkpoint("Error drawing instance\n");
    } else if (v == 0) {
      if (!draw_particle_system(item, offsets.get(), pending)) {
        ok = 0;
      }
      pending.checkpoint("Error drawing PS\n");
    }
  }

  // 7.
  pending.checkpoint("An error has occurred\n");
  return ok;
}

PyObject* py_Room_Draw(PyObject*, PyObject* args) {
  PyObject* room_obj;
  PyObject* screen;
  if (!PyArg_ParseTuple(args, "OO", &room_obj, &screen)) {
    return nullptr;
  }
  if (!TavRoom_CheckExact(room_obj)) {
    PyErr_Format(PyExc_TypeError, "Room_Draw: room must be a TavRoom, not %.200s",
                 Py_TYPE(room_obj)->tp_name);
    return nullptr;
  }
  SDL_Surface* screen_surface = surface_arg(screen, "Room_Draw: screen");
  if (screen_surface == nullptr || !ready_names() ||
      !registry_entry(tavapi, "tavapi") || !registry_entry(tav6, "tav6")) {
    return nullptr;
  }
  TavRoom* room = as_room(room_obj);

  // Frame rate: the frames drawn since the previous publication, once per wall-clock second.
  const int32_t now = static_cast<int32_t>(time(nullptr));
  if (now != this_second) {
    Ref frames = Ref::steal(PyLong_FromLong(g_frames_this_second));
    if (!frames || PyObject_SetAttr(tavapi, names.fps, frames.get()) < 0) {
      return nullptr;
    }
    g_frames_this_second = 0;
    this_second = now;
  }
  g_frames_this_second += 1;

  const bool views = room->view_enabled != 0;
  Ref snapshot = Ref::steal(PySequence_Tuple(room->drawn_objects ? room->drawn_objects : Py_None));
  if (!snapshot) {
    diag_err("Error making tuple from drawn_objects\n");
    return nullptr;
  }

  if (!views) {
    return draw_without_views(room_obj, screen, snapshot.get());
  }

  if (!views_registered()) {
    return nullptr;
  }
  HeldError pending;
  Ref visible = Ref::borrow(room->view_visible ? room->view_visible : Py_None);
  for (int v = 0; v < 8; ++v) {
    Ref entry = Ref::steal(PySequence_GetItem(visible.get(), v));
    if (!entry) {
      if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();  // fewer than eight entries: the views after them are not drawn
        break;
      }
      return nullptr;
    }
    int shown = PyObject_IsTrue(entry.get());
    if (shown < 0) {
      return nullptr;
    }
    if (shown == 0) {
      continue;
    }
    pending.restore();  // the view sees an earlier error as pending, as its checkpoints expect
    int drawn = Room_DrawView(room_obj, screen, v, snapshot.get());
    pending.absorb();
    if (!drawn) {
      if (!pending.any()) {
        PyErr_Format(PyExc_SystemError, "Room_Draw: a draw in view %d failed", v);
      }
      return nullptr;
    }
  }
  // An error raised while drawing fails the frame, even where the drawing went on.
  if (pending.any()) {
    return nullptr;
  }
  Py_RETURN_NONE;
}
