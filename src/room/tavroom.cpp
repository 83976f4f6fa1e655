// TavRoom: the room record. Its event methods forward to the engine's tav6.Room_<Event>
// functions cached in the host registry; as a number or string a room is its position in
// tav6.game.rooms; it pickles as its member table.
#include "room/tavroom.h"

#include <structmember.h>

#include <cstddef>

#include "module/host.h"
#include "module/registry.h"

namespace {

// ---- garbage collection ---------------------------------------------------------------------

int TavRoom_traverse(PyObject* self, visitproc visit, void* arg) {
  // No null checks are needed: Py_VISIT skips a null member, and a room fresh from
  // PyType_GenericNew has all of them null. It also returns from this function as soon as `visit`
  // gives a nonzero result, so the final return 0 is reached only if the walk was not stopped. The
  // T_INT and T_FLOAT members hold no references and are left out, as is the type, which is
  // static.
  TavRoom* room = as_room(self);
  // Every member that holds an object, in member-table order.
  Py_VISIT(room->name);
  Py_VISIT(room->room_caption);
  Py_VISIT(room->creation_code);
  Py_VISIT(room->bg0);
  Py_VISIT(room->bg1);
  Py_VISIT(room->bg2);
  Py_VISIT(room->bg3);
  Py_VISIT(room->bg4);
  Py_VISIT(room->bg5);
  Py_VISIT(room->bg6);
  Py_VISIT(room->bg7);
  Py_VISIT(room->view_xview);
  Py_VISIT(room->view_yview);
  Py_VISIT(room->view_object);
  Py_VISIT(room->view_hborder);
  Py_VISIT(room->view_vborder);
  Py_VISIT(room->view_wview);
  Py_VISIT(room->view_hview);
  Py_VISIT(room->view_xport);
  Py_VISIT(room->view_yport);
  Py_VISIT(room->view_wport);
  Py_VISIT(room->view_hport);
  Py_VISIT(room->background_index);
  Py_VISIT(room->instances);
  Py_VISIT(room->tiles);
  Py_VISIT(room->all_objects);
  Py_VISIT(room->drawn_objects);
  Py_VISIT(room->deactivated_objects);
  Py_VISIT(room->keypressed_objects);
  Py_VISIT(room->keyreleased_objects);
  Py_VISIT(room->mouse_leftpressed_objects);
  Py_VISIT(room->mouse_rightpressed_objects);
  Py_VISIT(room->collisioned_objects);
  Py_VISIT(room->stepped_objects);
  Py_VISIT(room->moving_objects);
  Py_VISIT(room->alarmed_objects);
  Py_VISIT(room->animated_objects);
  Py_VISIT(room->key_objects);
  Py_VISIT(room->mouse_objects);
  Py_VISIT(room->cached_bg);
  Py_VISIT(room->cached_bg_scaled);
  Py_VISIT(room->creation_code_compiled);
  Py_VISIT(room->background_x);
  Py_VISIT(room->background_y);
  Py_VISIT(room->background_width);
  Py_VISIT(room->background_height);
  Py_VISIT(room->background_xscale);
  Py_VISIT(room->background_yscale);
  Py_VISIT(room->background_hspeed);
  Py_VISIT(room->background_vspeed);
  Py_VISIT(room->background_blend);
  Py_VISIT(room->background_alpha);
  Py_VISIT(room->background_htiled);
  Py_VISIT(room->background_vtiled);
  Py_VISIT(room->background_visible);
  Py_VISIT(room->view_visible);
  Py_VISIT(room->initial_view_data);
  return 0;
}

// Drops the references through which a room can be part of a cycle, for instance one running
// through its instance lists back to the room. It runs either from the collector or from
// TavRoom_dealloc, and may run twice on one room: the first pass leaves nulls, which Py_CLEAR
// skips on the second. It must cover the same members as TavRoom_traverse; one missing here would
// leak when the room is freed.
int TavRoom_clear(PyObject* self) {
  TavRoom* room = as_room(self);
  // Py_CLEAR sets the member to null before it drops the reference. Releasing an object can run
  // Python code that reaches this room again, and that code then finds null instead of a pointer
  // to a dying object.
  Py_CLEAR(room->name);
  Py_CLEAR(room->room_caption);
  Py_CLEAR(room->creation_code);
  Py_CLEAR(room->bg0);
  Py_CLEAR(room->bg1);
  Py_CLEAR(room->bg2);
  Py_CLEAR(room->bg3);
  Py_CLEAR(room->bg4);
  Py_CLEAR(room->bg5);
  Py_CLEAR(room->bg6);
  Py_CLEAR(room->bg7);
  Py_CLEAR(room->view_xview);
  Py_CLEAR(room->view_yview);
  Py_CLEAR(room->view_object);
  Py_CLEAR(room->view_hborder);
  Py_CLEAR(room->view_vborder);
  Py_CLEAR(room->view_wview);
  Py_CLEAR(room->view_hview);
  Py_CLEAR(room->view_xport);
  Py_CLEAR(room->view_yport);
  Py_CLEAR(room->view_wport);
  Py_CLEAR(room->view_hport);
  Py_CLEAR(room->background_index);
  Py_CLEAR(room->instances);
  Py_CLEAR(room->tiles);
  Py_CLEAR(room->all_objects);
  Py_CLEAR(room->drawn_objects);
  Py_CLEAR(room->deactivated_objects);
  Py_CLEAR(room->keypressed_objects);
  Py_CLEAR(room->keyreleased_objects);
  Py_CLEAR(room->mouse_leftpressed_objects);
  Py_CLEAR(room->mouse_rightpressed_objects);
  Py_CLEAR(room->collisioned_objects);
  Py_CLEAR(room->stepped_objects);
  Py_CLEAR(room->moving_objects);
  Py_CLEAR(room->alarmed_objects);
  Py_CLEAR(room->animated_objects);
  Py_CLEAR(room->key_objects);
  Py_CLEAR(room->mouse_objects);
  Py_CLEAR(room->cached_bg);
  Py_CLEAR(room->cached_bg_scaled);
  // From here on the order departs from the member table: background_visible comes third and
  // creation_code_compiled last. Each member is released independently, so the order carries no
  // meaning; compare this list with the one in TavRoom_traverse as a set, not line by line.
  Py_CLEAR(room->background_x);
  Py_CLEAR(room->background_y);
  Py_CLEAR(room->background_visible);
  Py_CLEAR(room->background_xscale);
  Py_CLEAR(room->background_yscale);
  Py_CLEAR(room->background_hspeed);
  Py_CLEAR(room->background_vspeed);
  Py_CLEAR(room->background_blend);
  Py_CLEAR(room->background_alpha);
  Py_CLEAR(room->background_htiled);
  Py_CLEAR(room->background_vtiled);
  Py_CLEAR(room->background_width);
  Py_CLEAR(room->background_height);
  Py_CLEAR(room->initial_view_data);
  Py_CLEAR(room->view_visible);
  Py_CLEAR(room->creation_code_compiled);
  return 0;
}

// Runs once the reference count has reached zero. The type does not allow subclassing from Python,
// so there is no subclass state or heap type reference to release here.
void TavRoom_dealloc(PyObject* self) {
  // Must come first. The releases in TavRoom_clear can run arbitrary code and start a collection,
  // and the collector must not find a half-dismantled room in its lists.
  PyObject_GC_UnTrack(self);
  TavRoom_clear(self);
  // The type sets no tp_free of its own. For a type with Py_TPFLAGS_HAVE_GC, readying supplies the
  // one that matches the collector's allocation, with its header in front of the object; a plain
  // PyObject_Free would be given the wrong address.
  Py_TYPE(self)->tp_free(self);
}

// ---- conversions and comparison -------------------------------------------------------------

PyObject* TavRoom_int(PyObject* self) { return Game_Sequence_Index(self, "rooms"); }

PyObject* TavRoom_float(PyObject* self) { return Game_Sequence_Index_F(self, "rooms"); }

// Only str() gives the position. The type sets no tp_repr, so repr() is not routed through here.
PyObject* TavRoom_str(PyObject* self) { return Game_Sequence_Index_S(self, "rooms"); }

// All six operators share one three-way comparator, and `op` selects how its result is read.
// CPython calls this slot with the room first, swapping `op` when the room was the right-hand
// operand; `b` can be any object and is not checked here.
PyObject* TavRoom_richcompare(PyObject* a, PyObject* b, int op) {
  return richcompare_from_three_way(Object_AsInt_compare, a, b, op);
}

// ---- event methods --------------------------------------------------------------------------

// Calls the engine function in `entry` with the room followed by `extra`.
PyObject* forward(PyObject* entry, const char* name, PyObject* room, PyObject* const* extra,
                  Py_ssize_t extra_count) {
  // Looked up on every call and not kept, so a function registered later is used from the next
  // call on. The result is not released here, so it is treated as borrowed. On null the exception
  // is left to the lookup, which is given `name` for that purpose.
  PyObject* callable = registry_entry(entry, name);
  if (callable == nullptr) {
    return nullptr;
  }
  // Room for the room itself and at most three extras, so `extra_count` must not exceed 3; nothing
  // checks it. The callers below pass 0, 1 or 2. SetBackgroundIndex(a, b), for example, fills
  // {room, a, b, null} and calls with a count of 3.
  PyObject* args[4] = {room};
  for (Py_ssize_t k = 0; k < extra_count; ++k) {
    // Plain borrowed pointers: the caller's argument array keeps the objects alive for the whole
    // call.
    args[1 + k] = extra[k];
  }
  // The count is passed without PY_VECTORCALL_ARGUMENTS_OFFSET, as there is no spare slot before
  // args[0] that the callee could overwrite. The result, a new reference or null with an exception
  // set, goes back to the interpreter unchanged.
  return PyObject_Vectorcall(callable, args, 1 + extra_count, nullptr);
}

// Checks a count that excludes the room. METH_FASTCALL leaves counting to the method, unlike
// METH_NOARGS and METH_O, where the interpreter does it.
bool exactly(const char* method, Py_ssize_t nargs, Py_ssize_t wanted) {
  if (nargs == wanted) {
    return true;
  }
  // With one argument given to SetBackgroundIndex the text reads "SetBackgroundIndex() takes
  // exactly 2 arguments (1 given)".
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

// Each line defines one method, and the macro's argument is used three times: for the function
// TavRoom_Compile, the registry entry tav6_Room_Compile and the error name "tav6.Room_Compile".
// The macro chosen fixes the C signature and so the flag needed in TavRoom_methods: IGNORING,
// FIRST and EXACT go with METH_FASTCALL, NOARGS with METH_NOARGS, ONE with METH_O. In effect
// Compile(1, 2) calls the engine with the room alone, and AddInstance(a, b) with the room and a.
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
  // Has to precede the use of args[0] to args[2], as the array holds only `nargs` entries.
  if (!exactly("DrawBackgrounds", nargs, 3)) {
    return nullptr;
  }
  PyObject* callable = registry_entry(tav6_Room_DrawBackgrounds, "tav6.Room_DrawBackgrounds");
  if (callable == nullptr) {
    return nullptr;
  }
  // The one event method that does not go through forward(): the room and its three arguments are
  // handed to invoke_4, after the same registry lookup.
  return invoke_4(callable, self, args[0], args[1], args[2]);
}

// Registered as METH_VARARGS, so `args` is the argument tuple, passed on whole; for a plain
// __reduce__() call it is empty.
PyObject* TavRoom_reduce(PyObject* self, PyObject* args) { return membertuple(self, args); }

// Receives the state wrapped in the argument tuple, not the bare state, and leaves unpacking to
// the helper. It has to stay the counterpart of TavRoom_reduce: both depend on the member table,
// so a change to one side needs the same change on the other.
PyObject* TavRoom_setstate(PyObject* self, PyObject* args) {
  return load_membertuple(self, args);
}

// The cast by way of void (*)(void) silences the compiler about function types, so it will not
// notice a flag that disagrees with the implementation's signature. A wrong flag shows up only at
// run time, as a call with the wrong arguments.
#define PELAKITE_METHOD(name, impl, flags) {name, (PyCFunction)(void (*)(void))(impl), flags, nullptr}

// None of the entries has METH_KEYWORDS, so the interpreter rejects keyword arguments before a
// method is entered. The null entry at the end stops the scan when the type is readied.
PyMethodDef TavRoom_methods[] = {
    PELAKITE_METHOD("__reduce__", TavRoom_reduce, METH_VARARGS),
    PELAKITE_METHOD("__setstate__", TavRoom_setstate, METH_VARARGS),
    PELAKITE_METHOD("Compile", TavRoom_Compile, METH_FASTCALL),
    PELAKITE_METHOD("Create", TavRoom_Create, METH_FASTCALL),
    PELAKITE_METHOD("InitializeBackgrounds", TavRoom_InitializeBackgrounds, METH_FASTCALL),
    PELAKITE_METHOD("AddInstance", TavRoom_AddInstance, METH_FASTCALL),
    PELAKITE_METHOD("AddDrawnInstance", TavRoom_AddDrawnInstance, METH_FASTCALL),
    PELAKITE_METHOD("ResortDrawnObjects", TavRoom_ResortDrawnObjects, METH_FASTCALL),
    PELAKITE_METHOD("SetBackgroundIndex", TavRoom_SetBackgroundIndex, METH_FASTCALL),
    PELAKITE_METHOD("StepAlarms", TavRoom_StepAlarms, METH_NOARGS),
    PELAKITE_METHOD("MoveInstances", TavRoom_MoveInstances, METH_NOARGS),
    PELAKITE_METHOD("HandleCollisions", TavRoom_HandleCollisions, METH_NOARGS),
    PELAKITE_METHOD("StepEvents", TavRoom_StepEvents, METH_NOARGS),
    PELAKITE_METHOD("DrawBackgrounds", TavRoom_DrawBackgrounds, METH_FASTCALL),
    PELAKITE_METHOD("RenderBackground", TavRoom_RenderBackground, METH_NOARGS),
    PELAKITE_METHOD("Leave", TavRoom_Leave, METH_NOARGS),
    PELAKITE_METHOD("MouseButtonDown", TavRoom_MouseButtonDown, METH_O),
    PELAKITE_METHOD("MouseButtonUp", TavRoom_MouseButtonUp, METH_O),
    PELAKITE_METHOD("HandleKeyrelease", TavRoom_HandleKeyrelease, METH_O),
    PELAKITE_METHOD("HandleKeypress", TavRoom_HandleKeypress, METH_O),
    {nullptr, nullptr, 0, nullptr},
};

#undef PELAKITE_METHOD

// ---- members, in pickle order ---------------------------------------------------------------

#define PELAKITE_MEMBER(field, kind) {#field, kind, offsetof(TavRoom, field), 0, nullptr}

// The order is part of the pickle format, so inserting, moving or removing an entry changes what
// existing pickles mean. A new T_OBJECT member must also be added to TavRoom_traverse and
// TavRoom_clear. With flags 0 all members are writable from Python, and a null T_OBJECT reads as
// None. T_FLOAT stores a C float, so a frame_duration set to 0.1 reads back as about 0.100000001.
PyMemberDef TavRoom_members[] = {
    PELAKITE_MEMBER(id, T_INT),
    PELAKITE_MEMBER(name, T_OBJECT),
    PELAKITE_MEMBER(room_width, T_INT),
    PELAKITE_MEMBER(room_height, T_INT),
    PELAKITE_MEMBER(snapx, T_INT),
    PELAKITE_MEMBER(snapy, T_INT),
    PELAKITE_MEMBER(isogrid, T_INT),
    PELAKITE_MEMBER(room_speed, T_INT),
    PELAKITE_MEMBER(room_persistent, T_INT),
    PELAKITE_MEMBER(bgcolor, T_INT),
    PELAKITE_MEMBER(draw_bgcolor, T_INT),
    PELAKITE_MEMBER(room_caption, T_OBJECT),
    PELAKITE_MEMBER(creation_code, T_OBJECT),
    PELAKITE_MEMBER(bg0, T_OBJECT),
    PELAKITE_MEMBER(bg1, T_OBJECT),
    PELAKITE_MEMBER(bg2, T_OBJECT),
    PELAKITE_MEMBER(bg3, T_OBJECT),
    PELAKITE_MEMBER(bg4, T_OBJECT),
    PELAKITE_MEMBER(bg5, T_OBJECT),
    PELAKITE_MEMBER(bg6, T_OBJECT),
    PELAKITE_MEMBER(bg7, T_OBJECT),
    PELAKITE_MEMBER(view_enabled, T_INT),
    PELAKITE_MEMBER(numviews, T_INT),
    PELAKITE_MEMBER(view_xview, T_OBJECT),
    PELAKITE_MEMBER(view_yview, T_OBJECT),
    PELAKITE_MEMBER(view_object, T_OBJECT),
    PELAKITE_MEMBER(view_hborder, T_OBJECT),
    PELAKITE_MEMBER(view_vborder, T_OBJECT),
    PELAKITE_MEMBER(view_wview, T_OBJECT),
    PELAKITE_MEMBER(view_hview, T_OBJECT),
    PELAKITE_MEMBER(view_xport, T_OBJECT),
    PELAKITE_MEMBER(view_yport, T_OBJECT),
    PELAKITE_MEMBER(view_wport, T_OBJECT),
    PELAKITE_MEMBER(view_hport, T_OBJECT),
    PELAKITE_MEMBER(background_index, T_OBJECT),
    PELAKITE_MEMBER(instances, T_OBJECT),
    PELAKITE_MEMBER(tiles, T_OBJECT),
    PELAKITE_MEMBER(tile_w, T_INT),
    PELAKITE_MEMBER(tile_h, T_INT),
    PELAKITE_MEMBER(tile_hsep, T_INT),
    PELAKITE_MEMBER(tile_vsep, T_INT),
    PELAKITE_MEMBER(tile_hoffset, T_INT),
    PELAKITE_MEMBER(tile_voffset, T_INT),
    PELAKITE_MEMBER(created, T_INT),
    PELAKITE_MEMBER(all_objects, T_OBJECT),
    PELAKITE_MEMBER(drawn_objects, T_OBJECT),
    PELAKITE_MEMBER(deactivated_objects, T_OBJECT),
    PELAKITE_MEMBER(keypressed_objects, T_OBJECT),
    PELAKITE_MEMBER(keyreleased_objects, T_OBJECT),
    PELAKITE_MEMBER(mouse_leftpressed_objects, T_OBJECT),
    PELAKITE_MEMBER(mouse_rightpressed_objects, T_OBJECT),
    PELAKITE_MEMBER(collisioned_objects, T_OBJECT),
    PELAKITE_MEMBER(stepped_objects, T_OBJECT),
    PELAKITE_MEMBER(moving_objects, T_OBJECT),
    PELAKITE_MEMBER(alarmed_objects, T_OBJECT),
    PELAKITE_MEMBER(animated_objects, T_OBJECT),
    PELAKITE_MEMBER(key_objects, T_OBJECT),
    PELAKITE_MEMBER(mouse_objects, T_OBJECT),
    PELAKITE_MEMBER(cached_bg, T_OBJECT),
    PELAKITE_MEMBER(cached_bg_scaled, T_OBJECT),
    PELAKITE_MEMBER(frame_duration, T_FLOAT),
    PELAKITE_MEMBER(creation_code_compiled, T_OBJECT),
    PELAKITE_MEMBER(background_x, T_OBJECT),
    PELAKITE_MEMBER(background_y, T_OBJECT),
    PELAKITE_MEMBER(background_width, T_OBJECT),
    PELAKITE_MEMBER(background_height, T_OBJECT),
    PELAKITE_MEMBER(background_xscale, T_OBJECT),
    PELAKITE_MEMBER(background_yscale, T_OBJECT),
    PELAKITE_MEMBER(background_hspeed, T_OBJECT),
    PELAKITE_MEMBER(background_vspeed, T_OBJECT),
    PELAKITE_MEMBER(background_blend, T_OBJECT),
    PELAKITE_MEMBER(background_alpha, T_OBJECT),
    PELAKITE_MEMBER(background_htiled, T_OBJECT),
    PELAKITE_MEMBER(background_vtiled, T_OBJECT),
    PELAKITE_MEMBER(background_visible, T_OBJECT),
    PELAKITE_MEMBER(view_visible, T_OBJECT),
    PELAKITE_MEMBER(view_current, T_INT),
    PELAKITE_MEMBER(initial_view_data, T_OBJECT),
    {nullptr, 0, 0, 0, nullptr},
};

#undef PELAKITE_MEMBER

// T_INT reads and writes a C int at the member's offset. If int32_t had another width, an access
// would cover too many or too few bytes of the field, so the build stops instead.
static_assert(sizeof(int32_t) == sizeof(int), "T_INT members are C ints");

// Only int() and float() are provided. Without nb_index a room cannot be used directly as a list
// index, and without nb_bool or a length it is true in a condition, even when its position is 0.
PyNumberMethods TavRoom_as_number = [] {
  PyNumberMethods methods{};
  methods.nb_int = TavRoom_int;
  // Needed beside nb_int, since float() does not fall back to that slot.
  methods.nb_float = TavRoom_float;
  return methods;
}();

}  // namespace

// Only addresses of the tables above are stored here, so their contents need not be ready when
// this initializer runs. Slots left null are filled in from the base when the type is readied,
// which must happen before the first room is created.
PyTypeObject TavRoom_Type = [] {
  PyTypeObject type{};
  type.ob_base.ob_base.ob_refcnt = 1;  // a static type is never freed
  type.tp_name = "pelakite.TavRoom";
  type.tp_basicsize = sizeof(TavRoom);
  type.tp_dealloc = TavRoom_dealloc;
  type.tp_as_number = &TavRoom_as_number;
  type.tp_str = TavRoom_str;
  // Py_TPFLAGS_BASETYPE is absent, so Python code cannot subclass the type. Py_TPFLAGS_HAVE_GC
  // requires the tp_traverse set below, and makes the allocator add the collector's header that
  // TavRoom_dealloc relies on.
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  type.tp_doc = "Tav-compatible backgrounds.";
  type.tp_traverse = TavRoom_traverse;
  type.tp_clear = TavRoom_clear;
  // Setting this without tp_hash stops CPython from inheriting the default hash: readied like
  // this, rooms are unhashable and cannot be dict keys or set members.
  type.tp_richcompare = TavRoom_richcompare;
  type.tp_methods = TavRoom_methods;
  type.tp_members = TavRoom_members;
  // Allocates a zero-filled room and ignores its arguments: numbers start at 0 and object members
  // at null, until they are assigned or __setstate__ fills them.
  type.tp_new = PyType_GenericNew;
  return type;
}();
