/*
 * Connects the engine's C++ code with its Python objects: it calls them, switches the current
 * `self`, searches records and resource lists, converts values to C integers and saves or restores
 * objects by their member table. The shared state is the tavapi and tav6 objects and the self
 * stack taken from the registry. PushSelf and PopSelf have to be called in matching pairs, as each
 * pop restores what the latest push saved. Failures are left as the pending Python error, and
 * several functions return the same value for a failure and for an ordinary result, so callers
 * tell them apart with PyErr_Occurred. All of it needs the GIL.
 */
#include "module/host.h"

#include <structmember.h>

#include <cstdio>

#include "module/diagnostics.h"
#include "module/ref.h"
#include "module/registry.h"
#include "room/tavroom.h"

PyObject* invoke(PyObject* callable, PyObject* arg) {
  return PyObject_CallOneArg(callable, arg);
}

// The arguments are borrowed and passed straight from the local array, without building a tuple
// here. The result is a new reference, or null with an exception set.
PyObject* invoke_4(PyObject* callable, PyObject* a, PyObject* b, PyObject* c, PyObject* d) {
  PyObject* args[] = {a, b, c, d};
  return PyObject_Vectorcall(callable, args, 4, nullptr);
}

namespace {

// "self", interned once: the self stack is switched around every piece of draw code.
PyObject* self_name() {
  // The static keeps the reference for the life of the process, so callers get a borrowed pointer
  // and must not release it.
  static PyObject* name = PyUnicode_InternFromString("self");
  return name;
}

}  // namespace

// Saves the current tavapi.self at the end of the stack, then puts `instance` in its place.
// Nothing is returned: a failure shows only as a pending exception.
void PushSelf(PyObject* instance) {
  PyObject* stack = registry_entry(tavapi_py_self_stack, "tavapi.py_self_stack");
  if (stack == nullptr) {
    return;
  }
  Ref previous = Ref::steal(PyObject_GetAttr(tavapi, self_name()));
  // The append comes before the switch, so if it fails tavapi.self is unchanged. The list takes
  // its own reference, which keeps the old value alive after `previous` goes.
  if (!previous || PyList_Append(stack, previous.get()) < 0) {
    return;
  }
  PyObject_SetAttr(tavapi, self_name(), instance);
}

void PopSelf(void) {
  PyObject* stack = registry_entry(tavapi_py_self_stack, "tavapi.py_self_stack");
  if (stack == nullptr) {
    return;
  }
  // On an empty stack n is -1, and PyList_GetItem below answers that with an IndexError.
  Py_ssize_t n = PyList_Size(stack) - 1;
  PyObject* top = PyList_GetItem(stack, n);
  if (top == nullptr) {
    diag_err("Error in PyList_GetItem %d\n", static_cast<int>(n));
    return;  // the index error stays set for the caller's own check
  }
  // Restore before deleting, so the element is held throughout.
  if (PyObject_SetAttr(tavapi, self_name(), top) < 0) {
    return;
  }
  // A null replacement deletes the slice, here just the last entry.
  PyList_SetSlice(stack, n, n + 1, nullptr);
}

// Searches depth first: the record's own instances, then each child with everything below it
// before the next child. If the first child is empty but has a child with an instance, that one
// wins over the second child's. The result is a new reference. Call it with no exception pending,
// since the search takes one as its own failure.
PyObject* GetFirstInstance(PyObject* object_record) {
  Ref instances = Ref::steal(PyObject_GetAttrString(object_record, "instances"));
  if (!instances) {
    return nullptr;
  }
  Py_ssize_t count = PySequence_Size(instances.get());
  if (count >= 1) {
    return PySequence_GetItem(instances.get(), 0);
  }
  if (count < 0) {
    return nullptr;
  }
  Ref children = Ref::steal(PyObject_GetAttrString(object_record, "children"));
  if (!children) {
    return nullptr;
  }
  Py_ssize_t child_count = PySequence_Size(children.get());
  for (Py_ssize_t k = 0; k < child_count; ++k) {
    Ref child = Ref::steal(PySequence_GetItem(children.get(), k));
    if (!child) {
      return nullptr;
    }
    if (PyObject* found = GetFirstInstance(child.get())) {
      return found;
    }
    // Null from the recursive call means either nothing found or a failure; only a failure ends
    // the search.
    if (PyErr_Occurred()) {
      return nullptr;
    }
  }
  return nullptr;  // no instance anywhere below: null, no exception
}

namespace {

// Position of `resource` (by identity) in tav6.game.<list_name>; -1 when absent, -2 with an
// exception set when the lookup itself failed.
Py_ssize_t sequence_position(PyObject* resource, const char* list_name) {
  if (tav6 == nullptr) {
    return -1;
  }
  Ref game = Ref::steal(PyObject_GetAttrString(tav6, "game"));
  if (!game) {
    return -2;
  }
  Ref list = Ref::steal(PyObject_GetAttrString(game.get(), list_name));
  if (!list) {
    return -2;
  }
  Py_ssize_t length = PyList_Size(list.get());
  if (length < 0) {
    return -2;
  }
  for (Py_ssize_t i = 0; i < length; ++i) {
    // Identity is compared, so an equal but distinct object is not found. No Python code runs in
    // the loop, so the length read before it stays right.
    if (PyList_GET_ITEM(list.get(), i) == resource) {
      return i;
    }
  }
  return -1;
}

}  // namespace

// Null also covers a failed lookup, and then an exception is set.
PyObject* Game_Sequence_Index(PyObject* resource, const char* list_name) {
  Py_ssize_t i = sequence_position(resource, list_name);
  return i >= 0 ? PyLong_FromSsize_t(i) : nullptr;  // absent: null, no exception
}

PyObject* Game_Sequence_Index_F(PyObject* resource, const char* list_name) {
  Py_ssize_t i = sequence_position(resource, list_name);
  return i >= 0 ? PyFloat_FromDouble(static_cast<double>(i)) : nullptr;
}

PyObject* Game_Sequence_Index_S(PyObject* resource, const char* list_name) {
  Py_ssize_t i = sequence_position(resource, list_name);
  if (i == -2) {
    return nullptr;
  }
  // Unlike the other two forms, an absent resource gives a result here: the string "-1".
  return PyUnicode_FromFormat("%d", static_cast<int>(i));
}

// Returns -1 on failure, which may also be the item's value, so the caller has to check for an
// exception.
int32_t seqi(PyObject* sequence, int32_t index) {
  // Exported: a caller outside the module may break the guarantee its own callers keep.
  if (!PyList_Check(sequence) && !PyTuple_Check(sequence)) {
    PyErr_SetString(PyExc_TypeError, "seqi needs a list or a tuple");
    return -1;
  }
  if (index < 0 || index >= Py_SIZE(sequence)) {
    PyErr_SetString(PyExc_IndexError, "seqi index out of range");
    return -1;
  }
  PyObject* item = PyList_Check(sequence) ? PyList_GET_ITEM(sequence, index)
                                          : PyTuple_GET_ITEM(sequence, index);
  Ref number = Ref::steal(PyNumber_Long(item));
  if (!number) {
    return -1;
  }
  // Where long has 64 bits the cast keeps the low 32: 4294967297 becomes 1. A value too large for
  // long gives -1 with an OverflowError set.
  return static_cast<int32_t>(PyLong_AsLong(number.get()));
}

PyObject* Truth(int32_t value) { return PyBool_FromLong(value != 0); }

// Compares two objects as integers. Floats lose their fraction first, so 2.7 and 2.2 compare
// equal.
PyObject* Object_AsInt_richcompare(PyObject* a, PyObject* b, int op) {
  Ref ia = Ref::steal(PyNumber_Long(a));
  if (!ia) {
    return nullptr;
  }
  Ref ib = Ref::steal(PyNumber_Long(b));
  if (!ib) {
    return nullptr;
  }
  int32_t x = static_cast<int32_t>(PyLong_AsLong(ia.get()));
  int32_t y = static_cast<int32_t>(PyLong_AsLong(ib.get()));
  // One check serves both conversions, because a returned -1 may be a real value.
  if (PyErr_Occurred()) {
    return nullptr;
  }
  bool result = false;
  switch (op) {
    case Py_LT: result = x < y; break;
    case Py_LE: result = x <= y; break;
    case Py_EQ: result = x == y; break;
    case Py_NE: result = x != y; break;
    case Py_GT: result = x > y; break;
    case Py_GE: result = x >= y; break;
  }
  return Truth(result);
}

// Three-way comparison giving -1, 0 or 1. It compares the Python integers themselves, so large
// values are not cut to 32 bits. A failure also gives -1, with the exception set.
int Object_AsInt_compare(PyObject* a, PyObject* b) {
  Ref ia = Ref::steal(PyNumber_Long(a));
  if (!ia) {
    diag_err("XXX need to set an exception.\n");
    return -1;
  }
  Ref ib = Ref::steal(PyNumber_Long(b));
  if (!ib) {
    diag_err("XXX need to set an exception.\n");
    return -1;
  }
  int less = PyObject_RichCompareBool(ia.get(), ib.get(), Py_LT);
  if (less != 0) {
    return -1;  // less, or a failed comparison
  }
  int equal = PyObject_RichCompareBool(ia.get(), ib.get(), Py_EQ);
  return equal < 0 ? -1 : (equal ? 0 : 1);
}

PyObject* richcompare_from_three_way(int (*compare)(PyObject*, PyObject*), PyObject* a,
                                     PyObject* b, int op) {
  int c = compare(a, b);
  // -1 alone may just mean less, so the exception decides. One left over from before the call
  // would turn a valid "less" into a failure.
  if (c == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  // The three-way result is compared with 0: c = -1 with Py_LT tests -1 < 0 and gives True.
  Py_RETURN_RICHCOMPARE(c, 0, op);
}

// Builds the (type, arguments, state) tuple that pickle expects, with no constructor arguments and
// one (name, value) pair per member in the state. load_membertuple takes that state back.
PyObject* membertuple(PyObject* obj, PyObject*) {
  // This table lists only the members the type itself declares, not those of its base types.
  PyMemberDef* members = Py_TYPE(obj)->tp_members;
  Py_ssize_t count = 0;
  while (members != nullptr && members[count].name != nullptr) {
    ++count;
  }
  Ref state = Ref::steal(PyTuple_New(count));
  if (!state) {
    return nullptr;
  }
  for (Py_ssize_t k = 0; k < count; ++k) {
    Ref value = Ref::steal(PyObject_GetAttrString(obj, members[k].name));
    if (!value) {
      return nullptr;
    }
    PyObject* pair = Py_BuildValue("(sO)", members[k].name, value.get());
    if (pair == nullptr) {
      return nullptr;
    }
    // The tuple takes over the reference to `pair`, so it is not released here.
    PyTuple_SET_ITEM(state.get(), k, pair);
  }
  // Rooms are the only type pickled by member table; they are always rebuilt as rooms.
  return Py_BuildValue("O()O", reinterpret_cast<PyObject*>(&TavRoom_Type), state.get());
}

PyObject* load_membertuple(PyObject* obj, PyObject* args) {
  if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1) {
    PyErr_SetString(PyExc_TypeError, "__setstate__ expects a state tuple");
    return nullptr;
  }
  PyObject* state = PyTuple_GET_ITEM(args, 0);
  if (!PyTuple_Check(state)) {
    PyErr_SetString(PyExc_TypeError, "state must be a tuple of (name, value) pairs");
    return nullptr;
  }
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(state); ++k) {
    PyObject* pair = PyTuple_GET_ITEM(state, k);
    // The order matters: the unchecked item access is reached only once the pair is known to be a
    // tuple of two.
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2 ||
        !PyUnicode_Check(PyTuple_GET_ITEM(pair, 0))) {
      PyErr_SetString(PyExc_TypeError, "state must be a tuple of (name, value) pairs");
      return nullptr;
    }
    // Pairs assigned before a failure keep their new values; nothing is rolled back.
    if (PyObject_SetAttr(obj, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)) < 0) {
      return nullptr;  // stops at the first assignment that fails
    }
  }
  Py_RETURN_NONE;
}

// A plain number is taken as a finished pixel value, cut to its low 32 bits. A sequence is packed
// from its first three items in the screen's format, and further items are ignored. 0 is returned
// on failure but is also a valid colour.
uint32_t color_as_int(PyObject* colour) {
  if (!PySequence_Check(colour)) {
    Ref number = Ref::steal(PyNumber_Long(colour));
    return number ? static_cast<uint32_t>(PyLong_AsUnsignedLongMask(number.get())) : 0;
  }
  Py_ssize_t length = PySequence_Size(colour);
  if (length < 0) {
    return 0;
  }
  // Sequences too short for three channels, the empty one included, give white and no error.
  if (length <= 2) {
    return COLOR_WHITE;
  }
  uint32_t channel[3];
  for (int k = 0; k < 3; ++k) {
    Ref item = Ref::steal(PySequence_GetItem(colour, k));
    Ref number = Ref::steal(item ? PyNumber_Long(item.get()) : nullptr);
    if (!number) {
      return 0;
    }
    channel[k] = static_cast<uint32_t>(PyLong_AsUnsignedLongMask(number.get()));
  }
  SDL_Surface* screen = registry_screen();  // after the items, whose conversion runs Python code
  if (screen == nullptr) {
    return 0;
  }
  // With shifts of 16, 8 and 0, the channels (255, 128, 0) add up to 16711680 + 32768 = 16744448.
  const SDL_PixelFormat* format = screen->format;
  // Added, not masked, and without the format's loss: callers pass 8-bit channels.
  return (channel[0] << format->Rshift) + (channel[1] << format->Gshift) +
         (channel[2] << format->Bshift);
}
