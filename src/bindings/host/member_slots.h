// The collector's slots of a record whose object members are exactly the object entries
// (T_OBJECT, T_OBJECT_EX) of its member table: traverse, clear and dealloc walk that table, in
// its order, so a member added to the table is visited and released with no other edit.
#pragma once

#include <Python.h>
#include <structmember.h>

#include "bindings/host/type_object.h"

inline bool member_holds_object(const PyMemberDef& member) {
  return member.type == T_OBJECT || member.type == T_OBJECT_EX;
}

inline PyObject** member_slot(PyObject* self, const PyMemberDef& member) {
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + member.offset);
}

// Calls fn on the slot of each object member in table order; stops at the first nonzero result.
template <PyMemberDef* Members, typename Fn>
int each_object_slot(PyObject* self, Fn&& fn) {
  for (const PyMemberDef* member = Members; member->name != nullptr; ++member) {
    if (member_holds_object(*member)) {
      if (int result = fn(*member_slot(self, *member))) {
        return result;
      }
    }
  }
  return 0;
}

template <PyMemberDef* Members>
int members_traverse(PyObject* self, visitproc visit, void* arg) {
  return each_object_slot<Members>(self, [&](PyObject* slot) {
    Py_VISIT(slot);
    return 0;
  });
}

// Each member is emptied before its reference goes (Py_CLEAR), so code that a release runs
// reads an unset member, never a freed one.
template <PyMemberDef* Members>
int members_clear(PyObject* self) {
  return each_object_slot<Members>(self, [](PyObject*& slot) {
    Py_CLEAR(slot);
    return 0;
  });
}

template <PyMemberDef* Members>
void members_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  members_clear<Members>(self);
  Py_TYPE(self)->tp_free(self);
}

// The slots a collected record type has beside those its member table gives.
struct RecordSlots {
  PyNumberMethods* number = nullptr;
  reprfunc str = nullptr;
  richcmpfunc compare = nullptr;
  PyMethodDef* methods = nullptr;
  newfunc make = nullptr;
};

// A collected record type (default flags and the collector's) whose traverse, clear and dealloc
// come from its member table.
template <PyMemberDef* Members>
PyTypeObject collected_type(const char* name, Py_ssize_t size, const char* doc,
                            const RecordSlots& slots) {
  PyTypeObject type = static_type(name, size, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, doc);
  type.tp_members = Members;
  type.tp_traverse = members_traverse<Members>;
  type.tp_clear = members_clear<Members>;
  type.tp_dealloc = members_dealloc<Members>;
  type.tp_as_number = slots.number;
  type.tp_str = slots.str;
  type.tp_richcompare = slots.compare;
  type.tp_methods = slots.methods;
  type.tp_new = slots.make;
  return type;
}
