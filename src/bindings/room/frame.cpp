// Frame drawing: publishes the frame rate, snapshots the drawn instances, then draws the room
// unscaled (views off) or through each visible view, following instances, scaling ports, and
// drawing every instance by its draw code or automatically. The pixel work is the engine's.
#include "bindings/room/frame.h"

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <iterator>
#include <utility>

#include "bindings/host/attribute_reader.h"
#include "bindings/host/held_error.h"
#include "bindings/host/host.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/resources/sprites.h"
#include "bindings/room/tavroom.h"
#include "bindings/room/tiles.h"
#include "bindings/values/floatlist8.h"
#include "support/diagnostics.h"
#include "support/numeric.h"

namespace {

// Attribute names, interned once: the frame reads them per instance. Each is its own text.
#define PELAKITE_FRAME_NAMES(X)                                                         \
  X(py_Draw) X(object_index) X(py_objectdata) X(events) X(python) X(Draw) X(DrawBackgrounds) \
  X(x) X(y) X(py_automatic_draw) X(py_RealDraw) X(view_xscale) X(view_yscale) X(fps) X(game)  \
  X(objects)
// py_Draw, then the nine attributes of automatic drawing in the order draw_sprite_ext takes them.
#define PELAKITE_DRAWING_ATTRS(X)                                                              \
  X(py_Draw) X(sprite_index) X(image_index) X(x) X(y) X(image_xscale) X(image_yscale)         \
  X(image_angle) X(image_blend) X(image_alpha)

#define PELAKITE_NAME_STRING(name) #name,
constexpr const char* kDrawingAttrs[] = {PELAKITE_DRAWING_ATTRS(PELAKITE_NAME_STRING)};
#undef PELAKITE_NAME_STRING

struct Names {
#define PELAKITE_NAME_FIELD(name) PyObject* name;
  PELAKITE_FRAME_NAMES(PELAKITE_NAME_FIELD)
#undef PELAKITE_NAME_FIELD
  PyObject* drawing_attrs[std::size(kDrawingAttrs)];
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
  bool ok = true;
#define PELAKITE_INTERN(name) ok = ok && intern(&names.name, #name);
  PELAKITE_FRAME_NAMES(PELAKITE_INTERN)
#undef PELAKITE_INTERN
  for (size_t k = 0; ok && k < std::size(kDrawingAttrs); ++k) {
    ok = intern(&names.drawing_attrs[k], kDrawingAttrs[k]);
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
// evaluation's outcome; `eval_failed`, when given, is the diagnostic line of a failed
// evaluation. False when the evaluation (or the push) failed.
bool run_as_self(PyObject* instance, PyObject* code, HeldError& pending,
                 const char* eval_failed = nullptr) {
  PushSelf(instance);
  if (PyErr_Occurred()) {
    pending.absorb();
    return false;  // nothing was pushed, so nothing is popped
  }
  Ref result = Ref::steal(PyEval_EvalCode(code, tavapi__dict__, tavapi__dict__));
  if (!result && eval_failed != nullptr) {
    diag_err("%s", eval_failed);
  }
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

// The drawing attributes of every drawn instance, read through its class's places.
AttributeReader drawing_reader(names.drawing_attrs, 10);

}  // namespace

AttributeReader& drawing_attribute_reader() { return drawing_reader; }

namespace {

// The nine attributes of automatic drawing, handed to the engine's draw_sprite_ext.
bool draw_automatically(PyObject* instance) {
  Ref values[9];
  if (!drawing_reader.read(instance, 1, 9, values)) {
    return false;
  }
  PyObject* args[9];
  for (int k = 0; k < 9; ++k) {
    args[k] = values[k].get();
  }
  Ref result = Ref::steal(PyObject_Vectorcall(tavapi_draw_sprite_ext, args, 9, nullptr));
  return static_cast<bool>(result);
}

// The settings of one view, their members held for the view's duration: engine code that
// replaces a member while the view is drawn cannot free the storage the view reads and writes.
class ViewSettings {
 public:
  explicit ViewSettings(int view) : view_(view) {}

  bool take(const TavRoom* room) {
    for (int k = 0; k < kViewSettingCount; ++k) {
      PyObject* list = tavroom_view_list(room, static_cast<ViewSetting>(k));
      if (list == nullptr) {
        return false;
      }
      held_[k] = Ref::borrow(list);
    }
    return true;
  }
  // This view's element of a setting, read and written in place.
  double& operator[](ViewSetting setting) const {
    return floatlist8_at(held_[static_cast<int>(setting)].get(), view_);
  }

 private:
  int view_;
  Ref held_[kViewSettingCount];
};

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

  if (!RoomTiles_Draw(room->tiles, screen)) {
    return nullptr;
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
  Ref how;
  if (!drawing_reader.read(item, 0, 1, &how)) {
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
  if (!run_as_self(instance, code.get(), pending, "Code eval failed\n")) {
    result = 0;
  }
  return result;
}

namespace {

// Where a view draws from. A view that follows an instance is moved to keep it inside the
// borders (its xview and yview written back); the offsets, minus the origin, are what the
// particle systems are drawn with. False when the followed instance's position could not be
// read: nothing is drawn from it.
bool place_view(const TavRoom* room, const ViewSettings& s, HeldError& pending,
                int32_t* xoffset, int32_t* yoffset) {
  const int32_t object = numeric::trunc_i32(s[ViewSetting::object]);
  *xoffset = numeric::trunc_i32(-s[ViewSetting::xview]);
  *yoffset = numeric::trunc_i32(-s[ViewSetting::yview]);
  if (object < 0) {
    return true;
  }
  Ref instance;
  if (!followed_instance(object, &instance)) {
    pending.absorb();
    return true;
  }
  if (!instance) {
    return true;
  }
  double ix, iy;
  if (!read_float_attr(instance.get(), names.x, &ix) ||
      !read_float_attr(instance.get(), names.y, &iy)) {
    return false;
  }
  const double xv =
      follow_edge(ix, s[ViewSetting::hborder], s[ViewSetting::wview], room->room_width);
  const double yv =
      follow_edge(iy, s[ViewSetting::vborder], s[ViewSetting::hview], room->room_height);
  *xoffset = numeric::trunc_i32(-xv);
  *yoffset = numeric::trunc_i32(-yv);
  s[ViewSetting::xview] = xv;
  s[ViewSetting::yview] = yv;
  return true;
}

// What a view is drawn onto: the screen itself when the view fills it unscaled at (0, 0),
// otherwise a surface of the port's size (empty when it could not be made).
struct Port {
  bool direct = false;
  Ref surface;  // the wrapped view surface, which owns it
};

// Chooses the view's port and publishes its scale. False when the screen is not a Surface.
bool prepare_port(PyObject* screen, const ViewSettings& s, HeldError& pending, Port* port) {
  SDL_Surface* screen_surface = surface_arg(screen, "screen");
  if (screen_surface == nullptr) {
    return false;
  }
  port->direct = s[ViewSetting::xport] == 0 && s[ViewSetting::yport] == 0 &&
                 s[ViewSetting::wview] == screen_surface->w &&
                 s[ViewSetting::hview] == screen_surface->h;
  if (port->direct) {
    g_view_xscale = g_view_yscale = 1.0;
    if (!set_view_scale(1.0, 1.0, true)) {
      pending.absorb();
    }
    return true;
  }
  SDL_Surface* format_of = registry_screen();
  if (format_of != nullptr) {
    const SDL_PixelFormat* f = format_of->format;
    SurfacePtr surface(SDL_CreateRGBSurface(0, numeric::trunc_i32(s[ViewSetting::wport]),
                                            numeric::trunc_i32(s[ViewSetting::hport]), 32,
                                            f->Rmask, f->Gmask, f->Bmask, f->Amask));
    port->surface = Ref::steal(rooms_PySurface_FromSurface(std::move(surface)));
  }
  pending.absorb();
  g_view_xscale = s[ViewSetting::wport] / s[ViewSetting::wview];
  g_view_yscale = s[ViewSetting::hport] / s[ViewSetting::hview];
  if (!set_view_scale(g_view_xscale, g_view_yscale, false)) {
    pending.absorb();
  }
  return true;
}

// The room's backgrounds from the view's origin, onto the screen or into the port, which is
// then blitted to the screen at the port's corner and released. Failures are left for the
// checkpoints.
void draw_backgrounds(PyObject* room, PyObject* screen, const ViewSettings& s, Port* port,
                      HeldError& pending) {
  if (port->direct) {
    draw_view_backgrounds(room, screen, s[ViewSetting::xview], s[ViewSetting::yview]);
    return;
  }
  if (!port->surface) {
    return;
  }
  draw_view_backgrounds(room, port->surface.get(), s[ViewSetting::xview], s[ViewSetting::yview]);
  pending.absorb();
  SDL_Surface* from = surface_arg(port->surface.get(), "the view surface");
  SDL_Surface* to = surface_arg(screen, "screen");
  if (from != nullptr && to != nullptr) {
    SDL_Rect at_port = {numeric::trunc_i32(s[ViewSetting::xport]),
                        numeric::trunc_i32(s[ViewSetting::yport]), 0, 0};
    SDL_UpperBlit(from, nullptr, to, &at_port);  // the result is not examined
  }
  port->surface.reset();
}

// Every instance of the snapshot, and the particle systems in the pass of view 0, which are
// drawn with the view's offsets. 1 when every draw succeeded, 0 otherwise.
int draw_instances(PyObject* snapshot, int view, PyObject* offsets, HeldError& pending) {
  int ok = 1;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(snapshot); ++i) {
    PyObject* item = PyTuple_GET_ITEM(snapshot, i);  // the snapshot keeps it alive
    if (pending.any()) {
      diag_err("Error after GI %d\n", static_cast<int>(i));
    }
    if (Py_TYPE(item) != reinterpret_cast<PyTypeObject*>(tavapi_py_ParticleSystem)) {
      if (!draw_instance(item, pending)) {
        ok = 0;
      }
      pending.checkpoint("Error drawing instance\n");
    } else if (view == 0) {
      if (!draw_particle_system(item, offsets, pending)) {
        ok = 0;
      }
      pending.checkpoint("Error drawing PS\n");
    }
  }
  return ok;
}

}  // namespace

// The checkpoints between the steps write their lines whenever an error is held by then.
int Room_DrawView(PyObject* room_obj, PyObject* screen, int view, PyObject* snapshot) {
  HeldError pending;
  TavRoom* room = as_room(room_obj);
  ViewSettings s(view);
  if (!ready_names() || !s.take(room)) {
    return 0;
  }
  int32_t xoffset, yoffset;
  if (!place_view(room, s, pending, &xoffset, &yoffset)) {
    return 0;
  }
  room->view_current = view;
  pending.checkpoint("An error has occurred 615\n");

  Port port;
  if (!prepare_port(screen, s, pending, &port)) {
    return 0;
  }
  pending.checkpoint("An error has occurred 638\n");

  draw_backgrounds(room_obj, screen, s, &port, pending);
  pending.checkpoint("660\n");
  pending.checkpoint("660 a\n");
  pending.checkpoint("An error has occurred 661\n");

  Ref offsets = Ref::steal(Py_BuildValue("(ii)", xoffset, yoffset));
  if (!offsets) {
    return 0;
  }
  const int ok = draw_instances(snapshot, view, offsets.get(), pending);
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
