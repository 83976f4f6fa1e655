// TavSprite and BackgroundData: the game's image resources, their positions in the engine's
// lists, and pickling through the engine's loaders.
#include "bindings/resources/sprites.h"

#include <array>
#include <utility>

#include "bindings/host/host.h"
#include "bindings/host/member_slots.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"
#include "sdl/sdl_compat.h"
#include "support/diagnostics.h"

namespace {

// Defines two Python types that hold image resources, and a function that makes a one-frame sprite
// from a pygame Surface. A new object starts with empty containers. Pickling saves the settings
// and the name, plus a frame count for a sprite, but no pixels. Unpickling makes an empty record,
// then __setstate__ refills it, runs the loader taken from the registry and stores the object in
// tavapi__dict__ under its name. The int, float and str conversions ask the engine's "sprites" or
// "backgrounds" list for the object's position, which is not stored in the object.
constexpr Py_ssize_t kSpriteStateItems = 17;
// Both counts must match what __reduce__ builds. A sprite's 17 items are fifteen ints, the name at
// index 15 and the frame count at 16; a background's 2 are the name at 0 and transparent at 1.
constexpr Py_ssize_t kBackgroundStateItems = 2;

// The state handed to __setstate__: a list or tuple with at least `items` entries, so that no
// item is read past its end.
bool check_state(PyObject* state, Py_ssize_t items, const char* type_name) {
  // The PySequence_Fast macros used here and in state_item read the object's storage without
  // checking its type, so nothing but a list or tuple may get past this test.
  if (!PyList_Check(state) && !PyTuple_Check(state)) {
    PyErr_Format(PyExc_TypeError, "%s state must be a tuple or list, not %.200s", type_name,
                 Py_TYPE(state)->tp_name);
    return false;
  }
  Py_ssize_t length = PySequence_Fast_GET_SIZE(state);
  // Extra items are accepted and ignored. A sprite state of 16 items is refused, because index 16
  // is read later.
  if (length < items) {
    PyErr_Format(PyExc_TypeError, "%s state must have %zd items, not %zd", type_name, items,
                 length);
    return false;
  }
  return true;
}

// __reduce__'s (type, (), state): an empty record of the type, given the state by __setstate__.
PyObject* rebuilt_from(PyTypeObject* type, Ref state) {
  if (!state) {
    return nullptr;
  }
  // The inner () is the empty argument tuple with which the unpickler calls the type. "O" takes
  // its own references, so the Ref can drop its own on return.
  return Py_BuildValue("(O()O)", reinterpret_cast<PyObject*>(type), state.get());
}

PyObject* state_item(PyObject* state, Py_ssize_t i) {
  return PySequence_Fast_GET_ITEM(state, i);  // borrowed; the list or tuple was checked
}

// Steps 7 and 8 of unpickling: the loader's verdict, then the resource under its name.
PyObject* publish_loaded(Ref loaded, PyObject* resource, PyObject* name) {
  if (!loaded) {
    diag_err("An exception occurred!\n");
    return nullptr;  // the loader's exception stands
  }
  // The loader's result only shows success or failure; its value is not used.
  loaded.reset();
  // An entry already stored under the same name is replaced, so the resource loaded last wins.
  if (tavapi__dict__ == nullptr || PyObject_SetItem(tavapi__dict__, name, resource) < 0) {
    // A failed PyObject_SetItem has set its own exception, which is kept; the RuntimeError covers
    // only the case where the namespace pointer is null.
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_RuntimeError, "pelakite: the tavapi namespace is not available");
    }
    diag_out("Retnull\n");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// ---- TavSprite -------------------------------------------------------------------------

PyObject* TavSprite_new(PyTypeObject* type, PyObject*, PyObject*) {
  // tp_alloc hands back zeroed memory, so the int fields start at 0 and need no assignment here.
  Ref self = Ref::steal(type->tp_alloc(type, 0));
  if (!self) {
    return nullptr;
  }
  auto* sprite = reinterpret_cast<TavSprite*>(self.get());
  sprite->name = Py_NewRef(Py_None);
  sprite->subimages = PyList_New(0);
  sprite->scalecache = PyDict_New();
  // Both containers are tested together after the fact; on failure the Ref drops the half-built
  // object, with the memory exception still set.
  if (sprite->subimages == nullptr || sprite->scalecache == nullptr) {
    return nullptr;
  }
  return self.release();
}

PyObject* TavSprite_reduce(PyObject* self, PyObject*) {
  auto* sprite = reinterpret_cast<TavSprite*>(self);
  Py_CLEAR(sprite->scalecache);  // the cache is never pickled; it is rebuilt on demand
  // The attribute can be null, and then the error is the same kind that reading a null T_OBJECT_EX
  // member gives.
  if (sprite->subimages == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "subimages");
    return nullptr;
  }
  // An object without a length gives -1 with its exception set, which is passed on.
  Py_ssize_t count = PyObject_Size(sprite->subimages);
  if (count < 0) {
    return nullptr;
  }
  PyObject* name = sprite->name ? sprite->name : Py_None;
  // The order is the pickle format: __setstate__ reads by position, so it must match the ints
  // table there. Reordering one side, or both while old pickles remain, would put values into the
  // wrong fields.
  Ref state = Ref::steal(Py_BuildValue(
      "(iiiiiiiiiiiiiiiOi)", sprite->w, sprite->h, sprite->leftbound, sprite->rightbound,
      sprite->topbound, sprite->bottombound, sprite->xorigin, sprite->yorigin, sprite->transparent,
      sprite->precise_collision_checking, sprite->bounding_box_type, sprite->smooth_edges,
      sprite->preload_texture, sprite->use_video_memory, sprite->load_only_on_use, name,
      static_cast<int>(count)));
  return rebuilt_from(&TavSprite_Type, std::move(state));
}

PyObject* TavSprite_setstate(PyObject* self, PyObject* state) {
  auto* sprite = reinterpret_cast<TavSprite*>(self);
  if (!check_state(state, kSpriteStateItems, "TavSprite")) {
    return nullptr;
  }
  // Entry i receives state item i, so item 6 goes to xorigin and item 8 to transparent. The loop
  // bound of 15 must follow the length of this table.
  int32_t* const ints[] = {
      &sprite->w,         &sprite->h,
      &sprite->leftbound, &sprite->rightbound,
      &sprite->topbound,  &sprite->bottombound,
      &sprite->xorigin,   &sprite->yorigin,
      &sprite->transparent, &sprite->precise_collision_checking,
      &sprite->bounding_box_type, &sprite->smooth_edges,
      &sprite->preload_texture, &sprite->use_video_memory,
      &sprite->load_only_on_use,
  };
  for (int32_t i = 0; i < 15; ++i) {
    int32_t value = seqi(state, i);
    // -1 is also a legal value, for instance as an origin, so only a pending exception marks a
    // failure. Fields before the failing item have already been overwritten by then.
    if (value == -1 && PyErr_Occurred()) {
      return nullptr;
    }
    *ints[i] = value;
  }
  // Py_XSETREF stores the new value before it releases the old one, so code run by that release
  // never sees a dangling field. The item is borrowed from the state and needs a reference of its
  // own.
  Py_XSETREF(sprite->name, Py_NewRef(state_item(state, 15)));
  PyObject* subimages = PyList_New(0);
  if (subimages == nullptr) {
    return nullptr;
  }
  // The loader starts from an empty list; frames held before are dropped.
  Py_XSETREF(sprite->subimages, subimages);
  // The count is not kept in the sprite. It is only handed to the loader, since the list's own
  // length serves afterwards.
  int32_t count = seqi(state, 16);
  if (count == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  PyObject* cache = PyDict_New();
  if (cache == nullptr) {
    return nullptr;
  }
  // Copies prepared from the former frames go away with the old dict, and a cache unset by
  // __reduce__ becomes usable again.
  Py_XSETREF(sprite->scalecache, cache);
  PyObject* loader = registry_entry(tav6_SpriteData_load_images, "tav6.SpriteData_load_images");
  if (loader == nullptr) {
    return nullptr;
  }
  Ref name = Ref::borrow(sprite->name);  // the loader may replace the member
  // The call comes after the fields are filled, because the loader receives the sprite itself
  // along with the name and the count.
  Ref loaded = Ref::steal(PyObject_CallFunction(loader, "(OOi)", self, name.get(), count));
  // The name published is the one from the state, even if the loader has changed the member
  // meanwhile.
  return publish_loaded(std::move(loaded), self, name.get());
}

PyObject* TavSprite_int(PyObject* self) { return Game_Sequence_Index(self, "sprites"); }

PyObject* TavSprite_float(PyObject* self) { return Game_Sequence_Index_F(self, "sprites"); }

// Absent from the engine's list: null without an exception of its own, as int() and float().
PyObject* TavSprite_str(PyObject* self) {
  // The text is the integer position in decimal: a sprite at position 3 gives "3".
  Ref position = Ref::steal(Game_Sequence_Index(self, "sprites"));
  if (!position) {
    return nullptr;
  }
  return PyUnicode_FromFormat("%d", static_cast<int>(PyLong_AsLong(position.get())));
}

PyObject* TavSprite_richcompare(PyObject* a, PyObject* b, int op) {
  return Object_AsInt_richcompare(a, b, op);
}

// pickle finds __reduce__ through object.__reduce_ex__, which defers to a type's own version. The
// row of nulls ends the table.
PyMethodDef TavSprite_methods[] = {
    {"__reduce__", TavSprite_reduce, METH_NOARGS, PELAKITE_SIGNATURE("__reduce__", "$self, /")},
    {"__setstate__", TavSprite_setstate, METH_O,
     PELAKITE_SIGNATURE("__setstate__", "$self, state, /") "Unpickler"},
    {nullptr, nullptr, 0, nullptr},
};

// T_OBJECT_EX raises AttributeError for a null field instead of returning None, so reading
// scalecache after __reduce__ raises. to_array deduces the length, but the closing null row must
// stay last.
constexpr std::array TavSprite_members = std::to_array<PyMemberDef>({
    PELAKITE_MEMBER(TavSprite, w, T_INT, "unscaled sprite width."),
    PELAKITE_MEMBER(TavSprite, h, T_INT, "unscaled sprite height."),
    PELAKITE_MEMBER(TavSprite, xorigin, T_INT),
    PELAKITE_MEMBER(TavSprite, yorigin, T_INT),
    PELAKITE_MEMBER(TavSprite, leftbound, T_INT),
    PELAKITE_MEMBER(TavSprite, rightbound, T_INT),
    PELAKITE_MEMBER(TavSprite, topbound, T_INT),
    PELAKITE_MEMBER(TavSprite, bottombound, T_INT),
    PELAKITE_MEMBER(TavSprite, transparent, T_INT),
    PELAKITE_MEMBER(TavSprite, use_video_memory, T_INT),
    PELAKITE_MEMBER(TavSprite, load_only_on_use, T_INT),
    PELAKITE_MEMBER(TavSprite, smooth_edges, T_INT),
    PELAKITE_MEMBER(TavSprite, preload_texture, T_INT),
    PELAKITE_MEMBER(TavSprite, bounding_box_type, T_INT),
    PELAKITE_MEMBER(TavSprite, precise_collision_checking, T_INT),
    PELAKITE_MEMBER(TavSprite, name, T_OBJECT_EX),
    PELAKITE_MEMBER(TavSprite, subimages, T_OBJECT_EX),
    PELAKITE_MEMBER(TavSprite, scalecache, T_OBJECT_EX),
    {nullptr, 0, 0, 0, nullptr},
});

PyNumberMethods TavSprite_as_number = int_float_number(TavSprite_int, TavSprite_float);

// ---- BackgroundData --------------------------------------------------------------------

PyObject* BackgroundData_new(PyTypeObject* type, PyObject*, PyObject*) {
  Ref self = Ref::steal(type->tp_alloc(type, 0));
  if (!self) {
    return nullptr;
  }
  auto* background = reinterpret_cast<BackgroundData*>(self.get());
  // w and h stay 0 from the zeroed allocation; __setstate__ does not write them either.
  background->name = Py_NewRef(Py_None);
  background->surf = Py_NewRef(Py_None);
  background->scaled_data_cache = PyDict_New();
  if (background->scaled_data_cache == nullptr) {
    return nullptr;
  }
  return self.release();
}

PyObject* BackgroundData_reduce(PyObject* self, PyObject*) {
  auto* background = reinterpret_cast<BackgroundData*>(self);
  PyObject* name = background->name ? background->name : Py_None;
  // The surface and its size are left out; the loader runs again on unpickling.
  Ref state = Ref::steal(Py_BuildValue("(Oi)", name, background->transparent));
  return rebuilt_from(&BackgroundData_Type, std::move(state));
}

PyObject* BackgroundData_setstate(PyObject* self, PyObject* state) {
  auto* background = reinterpret_cast<BackgroundData*>(self);
  if (!check_state(state, kBackgroundStateItems, "BackgroundData")) {
    return nullptr;
  }
  // Item 1 is converted before any field changes, so a bad value leaves the record as it was.
  int32_t transparent = seqi(state, 1);
  if (transparent == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  background->transparent = transparent;
  Py_XSETREF(background->name, Py_NewRef(state_item(state, 0)));
  PyObject* cache = PyDict_New();
  if (cache == nullptr) {
    return nullptr;
  }
  Py_XSETREF(background->scaled_data_cache, cache);
  // The former image is let go before the loader runs, so it does not linger if loading fails.
  Py_XSETREF(background->surf, Py_NewRef(Py_None));
  PyObject* loader =
      registry_entry(tav6_BackgroundData_load_images, "tav6.BackgroundData_load_images");
  if (loader == nullptr) {
    return nullptr;
  }
  Ref name = Ref::borrow(background->name);
  // This loader gets only the object, so the name and transparent must already be in their fields.
  Ref loaded = Ref::steal(PyObject_CallOneArg(loader, self));
  return publish_loaded(std::move(loaded), self, name.get());
}

PyObject* BackgroundData_int(PyObject* self) { return Game_Sequence_Index(self, "backgrounds"); }

PyObject* BackgroundData_float(PyObject* self) {
  return Game_Sequence_Index_F(self, "backgrounds");
}

PyObject* BackgroundData_str(PyObject* self) { return Game_Sequence_Index_S(self, "backgrounds"); }

PyObject* BackgroundData_richcompare(PyObject* a, PyObject* b, int op) {
  // The sprite version hands op straight to one helper; here a three-way comparison is passed
  // along, and the helper turns its result into the answer for op.
  return richcompare_from_three_way(Object_AsInt_compare, a, b, op);
}

PyMethodDef BackgroundData_methods[] = {
    {"__reduce__", BackgroundData_reduce, METH_NOARGS,
     PELAKITE_SIGNATURE("__reduce__", "$self, /")},
    {"__setstate__", BackgroundData_setstate, METH_O,
     PELAKITE_SIGNATURE("__setstate__", "$self, state, /") "Unpickler"},
    {nullptr, nullptr, 0, nullptr},
};

constexpr std::array BackgroundData_members = std::to_array<PyMemberDef>({
    PELAKITE_MEMBER(BackgroundData, name, T_OBJECT_EX),
    PELAKITE_MEMBER(BackgroundData, surf, T_OBJECT_EX),
    PELAKITE_MEMBER(BackgroundData, scaled_data_cache, T_OBJECT_EX),
    PELAKITE_MEMBER(BackgroundData, w, T_INT),
    PELAKITE_MEMBER(BackgroundData, h, T_INT),
    PELAKITE_MEMBER(BackgroundData, transparent, T_INT),
    {nullptr, 0, 0, 0, nullptr},
});

PyNumberMethods BackgroundData_as_number =
    int_float_number(BackgroundData_int, BackgroundData_float);

}  // namespace

// The member table is a template argument, which is why it has to be a constexpr object with
// static storage.
PyTypeObject TavSprite_Type = collected_type<TavSprite_members>(
    "pelakite.TavSprite", sizeof(TavSprite),
    PELAKITE_SIGNATURE("TavSprite", "") "Tav-compatible sprites.",
    {.number = &TavSprite_as_number, .str = TavSprite_str, .compare = TavSprite_richcompare,
     .methods = TavSprite_methods, .make = TavSprite_new});

PyTypeObject BackgroundData_Type = collected_type<BackgroundData_members>(
    "pelakite.BackgroundData", sizeof(BackgroundData),
    PELAKITE_SIGNATURE("BackgroundData", "") "Tav-compatible backgrounds.",
    {.number = &BackgroundData_as_number, .str = BackgroundData_str,
     .compare = BackgroundData_richcompare, .methods = BackgroundData_methods,
     .make = BackgroundData_new});

PyObject* py_TavSprite_from_surface(PyObject*, PyObject* args) {
  PyObject* surface = nullptr;
  PyObject* name = nullptr;
  // The name is optional. When it is omitted the pointer stays null, and the None set by
  // TavSprite_new remains.
  if (!PyArg_ParseTuple(args, "O|O", &surface, &name)) {
    return nullptr;
  }
  SDL_Surface* source = surface_arg(surface, "TavSprite_from_surface() argument 1");
  if (source == nullptr) {
    return nullptr;
  }
  // Checked early so that no sprite is built without a display; the pointer is not kept, as it is
  // read again below.
  if (registry_screen() == nullptr) {
    return nullptr;
  }
  // TavSprite_new ignores both arguments; the empty containers only satisfy the usual form of such
  // a call.
  Ref empty_args = Ref::steal(PyTuple_New(0));
  Ref empty_kwds = Ref::steal(PyDict_New());
  if (!empty_args || !empty_kwds) {
    return nullptr;
  }
  Ref self = Ref::steal(TavSprite_new(&TavSprite_Type, empty_args.get(), empty_kwds.get()));
  if (!self) {
    return nullptr;
  }
  auto* sprite = reinterpret_cast<TavSprite*>(self.get());
  if (name != nullptr) {
    Py_XSETREF(sprite->name, Py_NewRef(name));
  }
  if (sprite->subimages == nullptr || !PyList_Check(sprite->subimages)) {
    PyObject* subimages = PyList_New(0);
    if (subimages == nullptr) {
      return nullptr;
    }
    Py_XSETREF(sprite->subimages, subimages);
    diag_out("Subimages initialized\n");
  }
  // Both read again: making the sprite can run engine code (the collector) that changes the
  // display mode.
  SDL_Surface* screen = registry_screen();
  source = surface_arg(surface, "TavSprite_from_surface() argument 1");
  if (screen == nullptr || source == nullptr) {
    return nullptr;
  }
  // The bounds cover the whole image: a 32 by 48 surface gets left 0, right 32, top 0 and bottom
  // 48. The origin stays at 0, 0.
  sprite->w = sprite->rightbound = source->w;
  sprite->h = sprite->bottombound = source->h;
  sprite->leftbound = sprite->topbound = 0;
  Ref frame = Ref::steal(PySurface_FromSurface(SurfacePtr(sdl12::ConvertSurface(source, screen->format, 0))));
  // The list takes its own reference, so the Ref can drop its own at the end.
  if (!frame || PyList_Append(sprite->subimages, frame.get()) < 0) {
    return nullptr;
  }
  return self.release();
}
