// Frame drawing: publishes the frame rate, snapshots the drawn instances, then draws the room
// unscaled (views off) or through each visible view, following instances, scaling ports, and
// drawing every instance by its draw code or automatically. The pixel work is the engine's.
#include "bindings/room/frame.h"

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <utility>

#include "bindings/host/attribute_reader.h"
#include "bindings/host/held_error.h"
#include "bindings/host/host.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/room/sprite_draw.h"
#include "bindings/resources/sprites.h"
#include "bindings/room/sprites_api.h"
#include "bindings/room/frame_state.h"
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
// evaluation. False when the evaluation (or the push) failed, its error left for the caller.
bool run_as_self(PyObject* instance, PyObject* code, HeldError& pending,
                 const char* eval_failed = nullptr) {
  PushSelf(instance);
  if (PyErr_Occurred()) {
    return false;  // nothing was pushed, so nothing is popped
  }
  Ref result = Ref::steal(PyEval_EvalCode(code, tavapi__dict__, tavapi__dict__));
  if (!result && eval_failed != nullptr) {
    diag_err("%s", eval_failed);
  }
  pending.absorb();  // the pop runs engine code, which must not see the evaluation's error
  PopSelf();
  return static_cast<bool>(result);
}

// The drawing attributes of every drawn instance, read through its class's places.
AttributeReader drawing_reader(names.drawing_attrs, 10);

}  // namespace

AttributeReader& drawing_attribute_reader() { return drawing_reader; }

namespace {

// The nine attributes of automatic drawing, handed to the engine's draw_sprite_ext: straight
// to its native body when that is what the engine registered.
bool draw_automatically(PyObject* instance) {
  Ref values[9];
  if (!drawing_reader.read(instance, 1, 9, values)) {
    return false;
  }
  PyObject* args[9];
  for (int k = 0; k < 9; ++k) {
    args[k] = values[k].get();
  }
  if (is_native_sprite_draw(tavapi_draw_sprite_ext)) {
    return static_cast<bool>(Ref::steal(sprite_draw_ext(args)));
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

// py_Draw set to the int 1, the marker of automatic drawing, and `outcome` returned; a failed
// assignment writes its line and fails the resolution.
DrawResolution mark_automatic(PyObject* instance, DrawResolution outcome) {
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!one || PyObject_SetAttr(instance, names.py_Draw, one.get()) < 0) {
    diag_err("Error setting attribute string to number.\n");
    return DrawResolution::failed;
  }
  return outcome;
}

// The draw code cached in py_Draw, then run once with the instance as self: it draws the
// instance in the pass that resolves it. A failed assignment still lets the code run.
DrawResolution cache_and_run(PyObject* instance, PyObject* code) {
  HeldError pending;
  bool ok = true;
  if (PyObject_SetAttr(instance, names.py_Draw, code) < 0) {
    diag_err("Error setting attribute string to code.\n");
    pending.absorb();
    ok = false;
  }
  if (!run_as_self(instance, code, pending, "Code eval failed\n")) {
    ok = false;
  }
  return ok ? DrawResolution::drawn : DrawResolution::failed;
}

// The code of the first action of a non-empty draw event, or an empty Ref with an error set.
Ref first_action_code(PyObject* draw) {
  Ref action = Ref::steal(PySequence_GetItem(draw, 0));
  Ref code = Ref::steal(action ? PyObject_GetAttr(action.get(), names.python) : nullptr);
  if (code && !PyCode_Check(code.get())) {
    PyErr_Format(PyExc_TypeError, "a draw action's python must be a code object, not %.200s",
                 Py_TYPE(code.get())->tp_name);
    return Ref();
  }
  return code;
}

// The index of the draw event among an object's events: the engine's own EV_DRAW, taken at
// registration. -1 with an error set when it is not an int of 0 or more.
Py_ssize_t draw_event_number() {
  PyObject* number = registry_entry(tav6_EV_DRAW, "tav6.EV_DRAW");
  if (number == nullptr) {
    return -1;
  }
  if (!PyLong_Check(number)) {
    PyErr_Format(PyExc_TypeError, "tav6.EV_DRAW must be an int, not %.200s",
                 Py_TYPE(number)->tp_name);
    return -1;
  }
  const Py_ssize_t n = PyLong_AsSsize_t(number);
  if (n < 0 && !PyErr_Occurred()) {
    PyErr_Format(PyExc_ValueError, "tav6.EV_DRAW must be 0 or more, not %zd", n);
  }
  return n < 0 ? -1 : n;
}

// The draw event among the object's `events`: none there, an empty one or one with code.
DrawResolution resolve_from_events(PyObject* instance, PyObject* events) {
  const Py_ssize_t slot = draw_event_number();
  Py_ssize_t count = slot < 0 ? -1 : PySequence_Size(events);
  if (count < 0) {
    return DrawResolution::failed;
  }
  if (count <= slot) {
    diag_err("Events too small!\n");
    return mark_automatic(instance, DrawResolution::too_few_events);
  }
  Ref draw = Ref::steal(PySequence_GetItem(events, slot));
  if (!draw) {
    return DrawResolution::failed;
  }
  int has_actions = PyObject_IsTrue(draw.get());
  if (has_actions <= 0) {
    return has_actions == 0 ? mark_automatic(instance, DrawResolution::automatic)
                            : DrawResolution::failed;
  }
  Ref code = first_action_code(draw.get());
  return code ? cache_and_run(instance, code.get()) : DrawResolution::failed;
}

}  // namespace

DrawResolution resolve_draw_event(PyObject* instance) {
  HeldError pending;  // an error pending on entry is held aside, and is the one left after
  if (!ready_names()) {
    return DrawResolution::failed;
  }
  Ref object = Ref::steal(PyObject_GetAttr(instance, names.object_index));
  Ref data = Ref::steal(object ? PyObject_GetAttr(object.get(), names.py_objectdata) : nullptr);
  if (!data) {
    return DrawResolution::failed;
  }
  Ref events = Ref::steal(PyObject_GetAttr(data.get(), names.events));
  if (!events) {
    // An object without events is drawn automatically.
    return clear_if_missing() ? mark_automatic(instance, DrawResolution::automatic)
                              : DrawResolution::failed;
  }
  return resolve_from_events(instance, events.get());
}

int ResolveDrawEvent(PyObject* instance) {
  const DrawResolution resolution = resolve_draw_event(instance);
  return resolution == DrawResolution::automatic || resolution == DrawResolution::drawn;
}

namespace {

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

// What a view is drawn onto: the screen itself when the view fills it unscaled at (0, 0),
// otherwise a surface of the port's size (empty when it could not be made).
struct Port {
  bool direct = false;
  Ref surface;  // the wrapped view surface, which owns it
};

// What travels through the steps of one view.
struct ViewPass {
  ViewPass(PyObject* room_obj, PyObject* screen, int view, PyObject* snapshot, HeldError& pending)
      : room_obj(room_obj), room(as_room(room_obj)), screen(screen), view(view),
        snapshot(snapshot), pending(pending), settings(view) {}

  PyObject* room_obj;
  TavRoom* room;
  PyObject* screen;
  int view;
  PyObject* snapshot;  // the frame's tuple of drawn instances
  HeldError& pending;  // the frame's held error, which every checkpoint looks at
  ViewSettings settings;
  int32_t xoffset = 0;
  int32_t yoffset = 0;
  Port port;
  Ref offsets;  // (xoffset, yoffset), what particle systems are drawn with
  int ok = 1;   // 0 once a draw has failed
};

// The checkpoints of a view, in the order a view reaches them, and the lines each writes
// whenever an error is held by then (before each item, "Error after GI %d\n" with its index).
enum class Checkpoint { none, placed, scaled, backgrounds, instance, particle_system, done };
constexpr const char* kCheckpointLines[][3] = {
    {},                                                   // none
    {"An error has occurred 615\n"},                      // placed
    {"An error has occurred 638\n"},                      // scaled
    {"660\n", "660 a\n", "An error has occurred 661\n"},  // backgrounds
    {"Error drawing instance\n"},                         // instance
    {"Error drawing PS\n"},                               // particle_system
    {"An error has occurred\n"},                          // done
};
static_assert(std::size(kCheckpointLines) == static_cast<size_t>(Checkpoint::done) + 1);

// Holds the error the last step raised, if any, then writes the checkpoint's lines when an
// error is held (writing raises nothing, so every line sees the same held error).
inline void reach(HeldError& pending, Checkpoint at) {
  if (!pending.any()) {
    return;
  }
  for (const char* line : kCheckpointLines[static_cast<int>(at)]) {
    if (line != nullptr) {
      diag_err("%s", line);
    }
  }
}

// An instance of a view pass, drawn by its draw code or automatically. False on a failed draw,
// its error left pending.
bool instance_drawn(PyObject* item, HeldError& pending) {
  Ref how;
  if (!drawing_reader.read(item, 0, 1, &how) && !clear_if_missing()) {
    return false;
  }
  if (!how || (PyLong_CheckExact(how.get()) && is_zero_int(how.get()))) {
    const DrawResolution resolution = resolve_draw_event(item);
    return resolution == DrawResolution::automatic || resolution == DrawResolution::drawn;
  }
  if (PyLong_CheckExact(how.get())) {
    return draw_automatically(item);
  }
  if (!PyCode_Check(how.get())) {
    PyErr_Format(PyExc_TypeError, "py_Draw must be an int or a code object, not %.200s",
                 Py_TYPE(how.get())->tp_name);
    return false;
  }
  return run_as_self(item, how.get(), pending);
}

// A particle system, drawn with the view's offsets when it draws automatically. False on a
// failed draw, its error left pending.
bool particle_system_drawn(PyObject* item, PyObject* offsets) {
  Ref automatic = Ref::steal(PyObject_GetAttr(item, names.py_automatic_draw));
  if (!automatic) {
    return clear_if_missing();  // a missing setting: not drawn automatically
  }
  int truth = PyObject_IsTrue(automatic.get());
  if (truth <= 0) {
    return truth == 0;
  }
  Ref real_draw = Ref::steal(PyObject_GetAttr(item, names.py_RealDraw));
  Ref result = Ref::steal(real_draw ? PyObject_Call(real_draw.get(), offsets, nullptr) : nullptr);
  return static_cast<bool>(result);
}

// Where the view draws from. A view that follows an instance is moved to keep it inside the
// borders (its xview and yview written back); the offsets are the view's origin negated. False
// when the followed instance's position could not be read: nothing is drawn from it. A failed
// lookup of the followed instance leaves its error and the view unmoved.
bool position_view(ViewPass& pass) {
  const ViewSettings& s = pass.settings;
  const int32_t object = numeric::trunc_i32(s[ViewSetting::object]);
  pass.xoffset = numeric::trunc_i32(-s[ViewSetting::xview]);
  pass.yoffset = numeric::trunc_i32(-s[ViewSetting::yview]);
  Ref instance;
  if (object < 0 || !followed_instance(object, &instance) || !instance) {
    return true;
  }
  double ix, iy;
  if (!read_float_attr(instance.get(), names.x, &ix) ||
      !read_float_attr(instance.get(), names.y, &iy)) {
    return false;
  }
  const double xv =
      follow_edge(ix, s[ViewSetting::hborder], s[ViewSetting::wview], pass.room->room_width);
  const double yv =
      follow_edge(iy, s[ViewSetting::vborder], s[ViewSetting::hview], pass.room->room_height);
  pass.xoffset = numeric::trunc_i32(-xv);
  pass.yoffset = numeric::trunc_i32(-yv);
  s[ViewSetting::xview] = xv;
  s[ViewSetting::yview] = yv;
  return true;
}

bool place_view(ViewPass& pass) {
  if (!position_view(pass)) {
    return false;
  }
  pass.room->view_current = pass.view;
  return true;
}

// The screen when the view fills it unscaled at (0, 0), else a new surface of the port's size
// in the display's format. False when the screen is not a Surface.
bool choose_port(ViewPass& pass) {
  SDL_Surface* screen_surface = surface_arg(pass.screen, "screen");
  if (screen_surface == nullptr) {
    return false;
  }
  const ViewSettings& s = pass.settings;
  pass.port.direct = s[ViewSetting::xport] == 0 && s[ViewSetting::yport] == 0 &&
                     s[ViewSetting::wview] == screen_surface->w &&
                     s[ViewSetting::hview] == screen_surface->h;
  SDL_Surface* format_of = pass.port.direct ? nullptr : registry_screen();
  if (format_of != nullptr) {
    const SDL_PixelFormat* f = format_of->format;
    SurfacePtr surface(SDL_CreateRGBSurface(0, numeric::trunc_i32(s[ViewSetting::wport]),
                                            numeric::trunc_i32(s[ViewSetting::hport]), 32,
                                            f->Rmask, f->Gmask, f->Bmask, f->Amask));
    pass.port.surface = Ref::steal(rooms_PySurface_FromSurface(std::move(surface)));
  }
  return true;
}

// The view's scale, kept for the drawing functions and published to the engine.
bool publish_scale(ViewPass& pass) {
  const ViewSettings& s = pass.settings;
  if (pass.port.direct) {
    g_view_xscale = g_view_yscale = 1.0;
  } else {
    g_view_xscale = s[ViewSetting::wport] / s[ViewSetting::wview];
    g_view_yscale = s[ViewSetting::hport] / s[ViewSetting::hview];
  }
  set_view_scale(g_view_xscale, g_view_yscale, pass.port.direct);
  return true;
}

// The room's backgrounds from the view's origin, onto the screen or into the port.
bool draw_backgrounds(ViewPass& pass) {
  const ViewSettings& s = pass.settings;
  PyObject* target = pass.port.direct ? pass.screen : pass.port.surface.get();
  if (target != nullptr) {
    draw_view_backgrounds(pass.room_obj, target, s[ViewSetting::xview], s[ViewSetting::yview]);
  }
  return true;
}

// The port blitted to the screen at its corner, then released.
bool blit_port(ViewPass& pass) {
  if (pass.port.direct || !pass.port.surface) {
    return true;
  }
  SDL_Surface* from = surface_arg(pass.port.surface.get(), "the view surface");
  SDL_Surface* to = surface_arg(pass.screen, "screen");
  if (from != nullptr && to != nullptr) {
    SDL_Rect at_port = {numeric::trunc_i32(pass.settings[ViewSetting::xport]),
                        numeric::trunc_i32(pass.settings[ViewSetting::yport]), 0, 0};
    SDL_UpperBlit(from, nullptr, to, &at_port);  // the result is not examined
  }
  pass.port.surface.reset();
  return true;
}

// Every instance of the snapshot, and the particle systems in the pass of view 0. A failed
// draw goes on to the next item and fails the view's result.
bool draw_instances(ViewPass& pass) {
  pass.offsets = Ref::steal(Py_BuildValue("(ii)", pass.xoffset, pass.yoffset));
  if (!pass.offsets) {
    return false;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pass.snapshot); ++i) {
    PyObject* item = PyTuple_GET_ITEM(pass.snapshot, i);  // the snapshot keeps it alive
    if (pass.pending.any()) {
      diag_err("Error after GI %d\n", static_cast<int>(i));
    }
    if (Py_TYPE(item) != reinterpret_cast<PyTypeObject*>(tavapi_py_ParticleSystem)) {
      pass.ok &= instance_drawn(item, pass.pending);
      reach(pass.pending, Checkpoint::instance);
    } else if (pass.view == 0) {
      pass.ok &= particle_system_drawn(item, pass.offsets.get());
      reach(pass.pending, Checkpoint::particle_system);
    }
  }
  return true;
}

// One step of a view and the checkpoint it reaches. `run` returns false to end the view at
// once, which then fails.
struct Step {
  bool (*run)(ViewPass&);
  Checkpoint then;
};

constexpr Step kViewSteps[] = {
    {place_view, Checkpoint::placed},       {choose_port, Checkpoint::none},
    {publish_scale, Checkpoint::scaled},    {draw_backgrounds, Checkpoint::none},
    {blit_port, Checkpoint::backgrounds},   {draw_instances, Checkpoint::done},
};

// The view's steps in order; false when one ended the view.
bool run_view_steps(ViewPass& pass) {
  for (const Step& step : kViewSteps) {
    if (!step.run(pass)) {
      pass.pending.absorb();
      return false;
    }
    reach(pass.pending, step.then);
  }
  return true;
}

}  // namespace

int Room_DrawView(PyObject* room_obj, PyObject* screen, int view, PyObject* snapshot,
                  HeldError& pending) {
  ViewPass pass(room_obj, screen, view, snapshot, pending);
  if (!ready_names() || !pass.settings.take(pass.room)) {
    return 0;
  }
  return run_view_steps(pass) ? pass.ok : 0;
}

namespace {

// Publishes the frame rate when `now` begins a new second, then counts the frame. False, with
// nothing counted, when the publication failed: the frame fails before anything is drawn.
bool count_frame(int32_t now) {
  if (const std::optional<int32_t> frames = g_frame_rate.due(now)) {
    Ref value = Ref::steal(PyLong_FromLong(*frames));
    if (!value || PyObject_SetAttr(tavapi, names.fps, value.get()) < 0) {
      return false;
    }
    g_frame_rate.published(now);
  }
  g_frame_rate.count();
  return true;
}

enum class Mark { shown, hidden, past_end, failed };

// Entry `v` of view_visible: a view shown or hidden, the end of the sequence, or a failure.
Mark view_mark(PyObject* visible, int v) {
  Ref entry = Ref::steal(PySequence_GetItem(visible, v));
  if (!entry) {
    if (PyErr_ExceptionMatches(PyExc_IndexError)) {
      PyErr_Clear();  // fewer than eight entries: the views after them are not drawn
      return Mark::past_end;
    }
    return Mark::failed;
  }
  const int shown = PyObject_IsTrue(entry.get());
  return shown < 0 ? Mark::failed : (shown ? Mark::shown : Mark::hidden);
}

// Views on: every visible view in turn, holding one error for the whole frame so that a later
// view's checkpoints see an earlier view's error.
PyObject* draw_views(PyObject* room_obj, PyObject* screen, PyObject* snapshot) {
  if (!views_registered()) {
    return nullptr;
  }
  TavRoom* room = as_room(room_obj);
  HeldError pending;
  Ref visible = Ref::borrow(room->view_visible ? room->view_visible : Py_None);
  for (int v = 0; v < 8; ++v) {
    const Mark mark = view_mark(visible.get(), v);
    if (mark == Mark::past_end) {
      break;
    }
    if (mark == Mark::failed) {
      return nullptr;
    }
    if (mark == Mark::shown && !Room_DrawView(room_obj, screen, v, snapshot, pending)) {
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

}  // namespace

PyObject* draw_frame(PyObject* room_obj, PyObject* screen, int32_t now) {
  if (!TavRoom_CheckExact(room_obj)) {
    PyErr_Format(PyExc_TypeError, "Room_Draw: room must be a TavRoom, not %.200s",
                 Py_TYPE(room_obj)->tp_name);
    return nullptr;
  }
  SDL_Surface* screen_surface = surface_arg(screen, "Room_Draw: screen");
  if (screen_surface == nullptr || !ready_names() || !registry_entry(tavapi, "tavapi") ||
      !registry_entry(tav6, "tav6") || !count_frame(now)) {
    return nullptr;
  }
  TavRoom* room = as_room(room_obj);
  const bool views = room->view_enabled != 0;
  Ref snapshot = Ref::steal(PySequence_Tuple(room->drawn_objects ? room->drawn_objects : Py_None));
  if (!snapshot) {
    diag_err("Error making tuple from drawn_objects\n");
    return nullptr;
  }
  return views ? draw_views(room_obj, screen, snapshot.get())
               : draw_without_views(room_obj, screen, snapshot.get());
}

PyObject* py_Room_Draw(PyObject*, PyObject* args) {
  PyObject* room_obj;
  PyObject* screen;
  if (!PyArg_ParseTuple(args, "OO", &room_obj, &screen)) {
    return nullptr;
  }
  return draw_frame(room_obj, screen, static_cast<int32_t>(time(nullptr)));
}
