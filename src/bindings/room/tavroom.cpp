// TavRoom: the room record. Its event methods forward to the engine's tav6.Room_<Event>
// functions cached in the host registry; as a number or string a room is its position in
// tav6.game.rooms; it pickles as its member table.
#include "bindings/room/tavroom.h"

#include <array>
#include <cstddef>

#include "bindings/host/host.h"
#include "bindings/host/member_slots.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"

namespace {

// ---- conversions and comparison -------------------------------------------------------------

PyObject* TavRoom_int(PyObject* self) { return Game_Sequence_Index(self, "rooms"); }

// The room's own id field is not read by these conversions: the helper is handed the room and the
// sequence name "rooms" and does the lookup. RoomTileData differs here, since its conversions
// return the tile's id field directly.
PyObject* TavRoom_float(PyObject* self) { return Game_Sequence_Index_F(self, "rooms"); }

// The int, float and string forms must all name the same sequence, otherwise one room would
// convert to unrelated values depending on how a script asks.
PyObject* TavRoom_str(PyObject* self) { return Game_Sequence_Index_S(self, "rooms"); }

// The interpreter passes the room whose type supplied this slot as a, swapping op when the room
// stood on the right, so b can be an object of another type.
PyObject* TavRoom_richcompare(PyObject* a, PyObject* b, int op) {
  // Object_AsInt_compare supplies one three-way result and op selects which of the six comparisons
  // to answer from it, so equality and ordering cannot disagree. RoomTileData compares through the
  // same pair of helpers.
  return richcompare_from_three_way(Object_AsInt_compare, a, b, op);
}

// ---- event methods --------------------------------------------------------------------------

// Calls the engine function in `entry` with the room followed by `extra`.
PyObject* forward(PyObject* entry, const char* name, PyObject* room, PyObject* const* extra,
                  Py_ssize_t extra_count) {
  // The returned callable is treated as borrowed and is not released here. On null the caller
  // returns null to the interpreter, which requires an exception to be set, so this relies on
  // registry_entry having set one.
  PyObject* callable = registry_entry(entry, name);
  if (callable == nullptr) {
    return nullptr;
  }
  // The room goes first because the engine functions are plain functions that take it explicitly.
  // The array has space for the room and three extras, and the loop below does not check that
  // bound: an extra_count of 4 would write past the end. The macros pass 0, 1 or 2.
  PyObject* args[4] = {room};
  // With extra_count 0 the loop does not run, so extra may be null. For SetBackgroundIndex(3, bg)
  // the array becomes room, 3, bg, null and the call is told of three arguments. The entries are
  // borrowed from the caller, which keeps them alive until the call returns.
  for (Py_ssize_t k = 0; k < extra_count; ++k) {
    args[1 + k] = extra[k];
  }
  // The count is passed without PY_VECTORCALL_ARGUMENTS_OFFSET because there is no spare slot
  // before args[0] that the callee could borrow. The result, a new reference or null with the
  // engine's exception set, goes back to the script unchanged.
  return PyObject_Vectorcall(callable, args, 1 + extra_count, nullptr);
}

// Checks the count for METH_FASTCALL methods, where the interpreter hands over whatever number of
// positional arguments it was given. METH_NOARGS and METH_O methods need no such call, since the
// interpreter enforces their counts itself. The room is not counted: SetBackgroundIndex(3) reports
// "SetBackgroundIndex() takes exactly 2 arguments (1 given)".
bool exactly(const char* method, Py_ssize_t nargs, Py_ssize_t wanted) {
  if (nargs == wanted) {
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd argument%s (%zd given)", method, wanted,
               wanted == 1 ? "" : "s", nargs);
  return false;
}

// Methods that accept any positional arguments and pass only the room.
#define PELAKITE_ROOM_IGNORING(event)                                                  \
  PyObject* TavRoom_##event(PyObject* self, PyObject* const*, Py_ssize_t) {            \
    return forward(tav6_Room_##event, "tav6.Room_" #event, self, nullptr, 0);          \
  }
// Methods that take no arguments at all.
#define PELAKITE_ROOM_NOARGS(event)                                                    \
  PyObject* TavRoom_##event(PyObject* self, PyObject*) {                               \
    return forward(tav6_Room_##event, "tav6.Room_" #event, self, nullptr, 0);          \
  }
// Methods that take exactly one argument, passed on after the room.
#define PELAKITE_ROOM_ONE(event)                                                       \
  PyObject* TavRoom_##event(PyObject* self, PyObject* arg) {                           \
    return forward(tav6_Room_##event, "tav6.Room_" #event, self, &arg, 1);             \
  }
// Methods that use their first argument and ignore the rest.
#define PELAKITE_ROOM_FIRST(event)                                                     \
  PyObject* TavRoom_##event(PyObject* self, PyObject* const* args, Py_ssize_t nargs) { \
    if (nargs < 1) {                                                                   \
      PyErr_SetString(PyExc_TypeError, #event "() takes at least 1 argument (0 given)"); \
      return nullptr;                                                                  \
    }                                                                                  \
    return forward(tav6_Room_##event, "tav6.Room_" #event, self, args, 1);             \
  }
// Methods that take exactly `count` arguments.
#define PELAKITE_ROOM_EXACT(event, count)                                              \
  PyObject* TavRoom_##event(PyObject* self, PyObject* const* args, Py_ssize_t nargs) { \
    if (!exactly(#event, nargs, count)) {                                              \
      return nullptr;                                                                  \
    }                                                                                  \
    return forward(tav6_Room_##event, "tav6.Room_" #event, self, args, count);         \
  }

// The macro chosen for an event fixes the C signature of its function, and the flag in
// TavRoom_methods must agree: IGNORING, FIRST and EXACT go with METH_FASTCALL, NOARGS with
// METH_NOARGS, and ONE with METH_O. The choice also decides what a script may pass: Compile(1, 2)
// calls tav6.Room_Compile(room), AddInstance(a, b) passes only a, while StepAlarms(1) is refused
// by the interpreter.
PELAKITE_ROOM_IGNORING(Compile)
PELAKITE_ROOM_IGNORING(Create)
PELAKITE_ROOM_IGNORING(InitializeBackgrounds)
PELAKITE_ROOM_FIRST(AddInstance)
PELAKITE_ROOM_FIRST(AddDrawnInstance)
PELAKITE_ROOM_IGNORING(ResortDrawnObjects)
PELAKITE_ROOM_EXACT(SetBackgroundIndex, 2)
PELAKITE_ROOM_NOARGS(StepAlarms)
PELAKITE_ROOM_NOARGS(MoveInstances)
PELAKITE_ROOM_NOARGS(HandleCollisions)
PELAKITE_ROOM_NOARGS(StepEvents)
PELAKITE_ROOM_NOARGS(RenderBackground)
PELAKITE_ROOM_NOARGS(Leave)
PELAKITE_ROOM_ONE(MouseButtonDown)
PELAKITE_ROOM_ONE(MouseButtonUp)
PELAKITE_ROOM_ONE(HandleKeyrelease)
PELAKITE_ROOM_ONE(HandleKeypress)

#undef PELAKITE_ROOM_IGNORING
#undef PELAKITE_ROOM_NOARGS
#undef PELAKITE_ROOM_ONE
#undef PELAKITE_ROOM_FIRST
#undef PELAKITE_ROOM_EXACT

PyObject* TavRoom_DrawBackgrounds(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  // This must come before the call below, because args[0] to args[2] exist only once the count is
  // known to be 3.
  if (!exactly("DrawBackgrounds", nargs, 3)) {
    return nullptr;
  }
  PyObject* callable = registry_entry(tav6_Room_DrawBackgrounds, "tav6.Room_DrawBackgrounds");
  if (callable == nullptr) {
    return nullptr;
  }
  // The engine function receives four arguments: the room, then the surface, xview and yview in
  // the order the script gave them.
  return invoke_4(callable, self, args[0], args[1], args[2]);
}

// Unpickling calls TavRoom() with no arguments and then hands the state to __setstate__, so the
// type must stay constructible without arguments.
PyObject* TavRoom_reduce(PyObject* self, PyObject* args) { return membertuple(self, args); }

// Under METH_VARARGS args is the whole argument tuple, normally a one-element tuple around the
// state, and it is passed on in that form. The state follows the order of TavRoom_members, so
// reordering that table changes what existing pickles mean.
PyObject* TavRoom_setstate(PyObject* self, PyObject* args) {
  return load_membertuple(self, args);
}

// The cast passes through void (*)(void) because the implementations have different signatures. It
// also hides them from the compiler, so a wrong flag builds without complaint and calls the
// function with the wrong arguments.
#define PELAKITE_METHOD(name, impl, flags, parameters) \
  { name, (PyCFunction)(void (*)(void))(impl), flags, PELAKITE_SIGNATURE(name, parameters) }

// The flag tells the interpreter how to call each function, while the parameter text is only
// documentation: Compile shows "$self, /" yet still accepts extra arguments. The null entry ends
// the table.
PyMethodDef TavRoom_methods[] = {
    PELAKITE_METHOD("__reduce__", TavRoom_reduce, METH_VARARGS, "$self, /"),
    PELAKITE_METHOD("__setstate__", TavRoom_setstate, METH_VARARGS, "$self, state, /"),
    PELAKITE_METHOD("Compile", TavRoom_Compile, METH_FASTCALL, "$self, /"),
    PELAKITE_METHOD("Create", TavRoom_Create, METH_FASTCALL, "$self, /"),
    PELAKITE_METHOD("InitializeBackgrounds", TavRoom_InitializeBackgrounds, METH_FASTCALL,
                    "$self, /"),
    PELAKITE_METHOD("AddInstance", TavRoom_AddInstance, METH_FASTCALL, "$self, instance, /"),
    PELAKITE_METHOD("AddDrawnInstance", TavRoom_AddDrawnInstance, METH_FASTCALL,
                    "$self, instance, /"),
    PELAKITE_METHOD("ResortDrawnObjects", TavRoom_ResortDrawnObjects, METH_FASTCALL, "$self, /"),
    PELAKITE_METHOD("SetBackgroundIndex", TavRoom_SetBackgroundIndex, METH_FASTCALL,
                    "$self, index, background, /"),
    PELAKITE_METHOD("StepAlarms", TavRoom_StepAlarms, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("MoveInstances", TavRoom_MoveInstances, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("HandleCollisions", TavRoom_HandleCollisions, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("StepEvents", TavRoom_StepEvents, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("DrawBackgrounds", TavRoom_DrawBackgrounds, METH_FASTCALL,
                    "$self, surface, xview, yview, /"),
    PELAKITE_METHOD("RenderBackground", TavRoom_RenderBackground, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("Leave", TavRoom_Leave, METH_NOARGS, "$self, /"),
    PELAKITE_METHOD("MouseButtonDown", TavRoom_MouseButtonDown, METH_O, "$self, event, /"),
    PELAKITE_METHOD("MouseButtonUp", TavRoom_MouseButtonUp, METH_O, "$self, event, /"),
    PELAKITE_METHOD("HandleKeyrelease", TavRoom_HandleKeyrelease, METH_O, "$self, event, /"),
    PELAKITE_METHOD("HandleKeypress", TavRoom_HandleKeypress, METH_O, "$self, event, /"),
    {nullptr, nullptr, 0, nullptr},
};

#undef PELAKITE_METHOD

// ---- members, in pickle order ---------------------------------------------------------------

// The one list of the room's members: pickling, the collector's traverse and clear, and dealloc
// all walk it in this order.
constexpr std::array TavRoom_members = std::to_array<PyMemberDef>({
    PELAKITE_MEMBER(TavRoom, id, T_INT),
    PELAKITE_MEMBER(TavRoom, name, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, room_width, T_INT),
    PELAKITE_MEMBER(TavRoom, room_height, T_INT),
    PELAKITE_MEMBER(TavRoom, snapx, T_INT),
    PELAKITE_MEMBER(TavRoom, snapy, T_INT),
    PELAKITE_MEMBER(TavRoom, isogrid, T_INT),
    PELAKITE_MEMBER(TavRoom, room_speed, T_INT),
    PELAKITE_MEMBER(TavRoom, room_persistent, T_INT),
    PELAKITE_MEMBER(TavRoom, bgcolor, T_INT),
    PELAKITE_MEMBER(TavRoom, draw_bgcolor, T_INT),
    PELAKITE_MEMBER(TavRoom, room_caption, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, creation_code, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg0, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg1, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg2, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg3, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg4, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg5, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg6, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, bg7, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_enabled, T_INT),
    PELAKITE_MEMBER(TavRoom, numviews, T_INT),
    PELAKITE_MEMBER(TavRoom, view_xview, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_yview, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_object, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_hborder, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_vborder, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_wview, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_hview, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_xport, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_yport, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_wport, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_hport, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_index, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, instances, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, tiles, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, tile_w, T_INT),
    PELAKITE_MEMBER(TavRoom, tile_h, T_INT),
    PELAKITE_MEMBER(TavRoom, tile_hsep, T_INT),
    PELAKITE_MEMBER(TavRoom, tile_vsep, T_INT),
    PELAKITE_MEMBER(TavRoom, tile_hoffset, T_INT),
    PELAKITE_MEMBER(TavRoom, tile_voffset, T_INT),
    PELAKITE_MEMBER(TavRoom, created, T_INT),
    PELAKITE_MEMBER(TavRoom, all_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, drawn_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, deactivated_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, keypressed_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, keyreleased_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, mouse_leftpressed_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, mouse_rightpressed_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, collisioned_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, stepped_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, moving_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, alarmed_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, animated_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, key_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, mouse_objects, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, cached_bg, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, cached_bg_scaled, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, frame_duration, T_FLOAT),
    PELAKITE_MEMBER(TavRoom, creation_code_compiled, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_x, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_y, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_width, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_height, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_xscale, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_yscale, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_hspeed, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_vspeed, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_blend, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_alpha, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_htiled, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_vtiled, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, background_visible, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_visible, T_OBJECT),
    PELAKITE_MEMBER(TavRoom, view_current, T_INT),
    PELAKITE_MEMBER(TavRoom, initial_view_data, T_OBJECT),
    {nullptr, 0, 0, 0, nullptr},
});

#undef PELAKITE_MEMBER

// The member table reads and writes sizeof(int) bytes at each T_INT offset, so with a different
// int size an assignment from a script could spill into the neighbouring field.
static_assert(sizeof(int32_t) == sizeof(int), "T_INT members are C ints");

// The type object stores the address of this table, so it needs static storage.
PyNumberMethods TavRoom_as_number = int_float_number(TavRoom_int, TavRoom_float);

}  // namespace

// PyType_GenericNew ignores its arguments and fills in no fields, so a new room starts zeroed:
// integers 0, object members null, which scripts read as None. Asking such a room for its view
// origin passes the range check with view 0, then raises TypeError because view_xview is not yet a
// Floatlist8. A PyObject pointer added to the struct also needs an entry in TavRoom_members, or
// its reference is neither visited nor released.
PyTypeObject TavRoom_Type = collected_type<TavRoom_members>(
    "pelakite.TavRoom", sizeof(TavRoom),
    PELAKITE_SIGNATURE("TavRoom", "") "Tav-compatible backgrounds.",
    {.number = &TavRoom_as_number, .str = TavRoom_str, .compare = TavRoom_richcompare,
     .methods = TavRoom_methods, .make = PyType_GenericNew});

PyObject* membertuple(PyObject* obj, PyObject*) {
  // The Ref owns the state and drops it on return. That is balanced because the O format in
  // Py_BuildValue takes a reference of its own.
  Ref state = Ref::steal(member_state(obj));
  if (!state) {
    return nullptr;
  }
  // Rooms are the only type pickled by member table; they are always rebuilt as rooms.
  return Py_BuildValue("O()O", reinterpret_cast<PyObject*>(&TavRoom_Type), state.get());
}

bool tavroom_current_view(ViewOrigin* out) {
  // Only the null check matters here, and the lookup below uses tavapi itself.
  // PyObject_GetAttrString cannot take a null object, so the order must stay.
  if (registry_entry(tavapi, "tavapi") == nullptr) {
    return false;
  }
  // The attribute is fetched on every call, so a room change shows at the next one. The Ref keeps
  // the room alive while its fields are read, even if this was the last reference.
  Ref room = Ref::steal(PyObject_GetAttrString(tavapi, "room"));
  if (!room) {
    return false;
  }
  // The cast below reads fields at fixed offsets, so another type must be stopped here. If
  // tavapi.room is None, the message ends in "not NoneType".
  if (!TavRoom_CheckExact(room.get())) {
    PyErr_Format(PyExc_TypeError, "tavapi.room must be a TavRoom, not %.200s",
                 Py_TYPE(room.get())->tp_name);
    return false;
  }
  return tavroom_view_origin(as_room(room.get()), out);
}

bool tavroom_view_origin(const TavRoom* r, ViewOrigin* out) {
  const int v = r->view_current;
  // floatlist8_at does no bounds check, so this test is what keeps v inside the eight doubles: 0
  // and 7 pass, while -1 and 8 raise IndexError.
  if (v < 0 || v > 7) {  // the view settings hold eight views
    PyErr_Format(PyExc_IndexError, "view_current %d is not a view (0 to 7)", v);
    return false;
  }
  // The two arrays run in parallel and must keep the same order. With v = 2, step k = 1 copies
  // element 2 of view_yview into out->yview.
  double* fields[] = {&out->xview, &out->yview, &out->xport, &out->yport};
  const ViewSetting settings[] = {ViewSetting::xview, ViewSetting::yview, ViewSetting::xport,
                                  ViewSetting::yport};
  for (int k = 0; k < 4; ++k) {
    // The list is borrowed from the room, which is enough because no script code runs before its
    // element is read. A failure at k = 2 leaves xview and yview already written and the port
    // fields untouched, so callers may use out only when the result is true.
    PyObject* list = tavroom_view_list(r, settings[k]);
    if (list == nullptr) {
      return false;
    }
    *fields[k] = floatlist8_at(list, v);
  }
  return true;
}
