// InstanceList: a list of live instances. Adding, inserting, removing and sequence-protocol
// item assignment accept an instance, its id, or a magic variable holding either, and store the
// instance itself. Everything else is the list's own.
#include "bindings/room/instancelist.h"

#include <cstring>
#include <utility>

#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"
#include "bindings/values/tavvar.h"

namespace {

PyListObject* as_list(PyObject* obj) { return reinterpret_cast<PyListObject*>(obj); }

// The instance that `x` names, as a new reference. Null on failure; an id that is not in the
// instances dict fails without an exception of its own.
PyObject* resolve(PyObject* x) {
  PyObject* unwrapped = tavvar_unwrap(x);
  if (unwrapped == nullptr) {
    PyErr_SetString(PyExc_TypeError, "InstanceList: the magic variable holds no value");
    return nullptr;
  }
  // Held, as converting it below may run code that replaces the variable's value.
  Ref value = Ref::borrow(unwrapped);
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(unwrapped));
  if (type == g_instance_type_1 || type == g_instance_type_2 || type == g_instance_type_3) {
    return value.release();
  }
  // An exact int is its own id: the common case skips the conversion.
  Ref id = PyLong_CheckExact(unwrapped) ? std::move(value)
                                        : Ref::steal(PyNumber_Long(unwrapped));
  if (!id) {
    return nullptr;
  }
  // Read after the conversion, whose code may register another dict.
  PyObject* instances = registry_entry(g_instances_dict, "the instances dict");
  if (instances == nullptr) {
    return nullptr;
  }
  if (!PyDict_Check(instances)) {
    PyErr_Format(PyExc_TypeError, "InstanceList: the registered instances dict is a %s",
                 Py_TYPE(instances)->tp_name);
    return nullptr;
  }
  PyObject* found = PyDict_GetItemWithError(instances, id.get());
  return Py_XNewRef(found);  // an unknown id: null, no exception of its own
}

PyObject* InstanceList_append(PyObject* self, PyObject* x) {
  Ref instance = Ref::steal(resolve(x));
  if (!instance || PyList_Append(self, instance.get()) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* InstanceList_insert(PyObject* self, PyObject* args) {
  int index;
  PyObject* x;
  if (!PyArg_ParseTuple(args, "iO", &index, &x)) {
    return nullptr;
  }
  Ref instance = Ref::steal(resolve(x));
  if (!instance || PyList_Insert(self, index, instance.get()) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* InstanceList_remove(PyObject* self, PyObject* x) {
  Ref instance = Ref::steal(resolve(x));
  if (!instance) {
    return nullptr;
  }
  PyListObject* list = as_list(self);
  const Py_ssize_t size = Py_SIZE(list);
  for (Py_ssize_t k = 0; k < size; ++k) {
    if (list->ob_item[k] != instance.get()) {
      continue;
    }
    // Shift the tail down in place; the allocation is kept for the next append.
    PyObject* removed = list->ob_item[k];
    std::memmove(&list->ob_item[k], &list->ob_item[k + 1],
                 static_cast<size_t>(size - k - 1) * sizeof(PyObject*));
    list->ob_item[size - 1] = nullptr;
    Py_SET_SIZE(list, size - 1);
    Py_DECREF(removed);  // last, once the list is whole again
    Py_RETURN_NONE;
  }
  return nullptr;  // not in the list (or the list is empty): no exception of its own
}

PyObject* InstanceList_reduce(PyObject* self, PyObject*) {
  Ref items = Ref::steal(PyList_AsTuple(self));
  if (!items) {
    return nullptr;
  }
  return Py_BuildValue("O()O", reinterpret_cast<PyObject*>(&InstanceList_Type), items.get());
}

PyObject* InstanceList_setstate(PyObject* self, PyObject* args) {
  if (PyTuple_GET_SIZE(args) < 1) {
    PyErr_SetString(PyExc_TypeError, "InstanceList.__setstate__ expects a state");
    return nullptr;
  }
  PyObject* state = PyTuple_GET_ITEM(args, 0);
  if (!PySequence_Check(state)) {
    PyErr_Format(PyExc_TypeError, "InstanceList state must be a sequence, not %s",
                 Py_TYPE(state)->tp_name);
    return nullptr;
  }
  // Stored as they are: a pickled list already holds instances.
  if (PyList_SetSlice(self, 0, Py_SIZE(self), state) < 0) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

Py_ssize_t InstanceList_length(PyObject* self) { return Py_SIZE(self); }

int index_error() {
  PyErr_SetString(PyExc_IndexError, "InstanceList assignment index out of range");
  return -1;
}

// A slot failure must carry an exception: __setitem__'s wrapper reports a bare -1 as success.
int InstanceList_ass_item(PyObject* self, Py_ssize_t i, PyObject* value) {
  if (value == nullptr) {
    return PyList_Type.tp_as_sequence->sq_ass_item(self, i, nullptr);  // deletion, as list does
  }
  if (i < 0 || i >= Py_SIZE(self)) {
    return index_error();
  }
  Ref instance = Ref::steal(resolve(value));
  if (!instance) {
    if (!PyErr_Occurred()) {
      PyErr_Format(PyExc_SystemError, "InstanceList: no instance has the id %R", value);
    }
    return -1;
  }
  if (i >= Py_SIZE(self)) {
    return index_error();  // the resolution's own code shrank the list
  }
  Py_XSETREF(as_list(self)->ob_item[i], instance.release());
  return 0;
}

PyMethodDef InstanceList_methods[] = {
    {"append", InstanceList_append, METH_O,
     PELAKITE_SIGNATURE("append", "$self, instance, /") "Add an instance"},
    {"remove", InstanceList_remove, METH_O,
     PELAKITE_SIGNATURE("remove", "$self, instance, /") "Remove an instance."},
    {"insert", InstanceList_insert, METH_VARARGS,
     PELAKITE_SIGNATURE("insert", "$self, index, instance, /") "Insert an instance into the list."},
    {"__reduce__", InstanceList_reduce, METH_VARARGS, PELAKITE_SIGNATURE("__reduce__", "$self, /")},
    {"__setstate__", InstanceList_setstate, METH_VARARGS,
     PELAKITE_SIGNATURE("__setstate__", "$self, state, /")},
    {nullptr, nullptr, 0, nullptr},
};

PySequenceMethods InstanceList_as_sequence = [] {
  PySequenceMethods methods{};
  methods.sq_length = InstanceList_length;
  methods.sq_ass_item = InstanceList_ass_item;
  return methods;
}();

}  // namespace

PyTypeObject InstanceList_Type = [] {
  PyTypeObject type = static_type("pelakite.InstanceList", sizeof(PyListObject),
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, "InstanceList");
  type.tp_as_sequence = &InstanceList_as_sequence;
  // The items are the only objects it holds: the list's own collector slots walk them.
  type.tp_traverse = PyList_Type.tp_traverse;
  type.tp_clear = PyList_Type.tp_clear;
  type.tp_methods = InstanceList_methods;
  // tp_base (list) is set by start-up before the type is readied; dealloc and the
  // constructor come from it.
  return type;
}();
