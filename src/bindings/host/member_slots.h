// The collector's slots of a record whose object members are exactly the object entries
// (T_OBJECT, T_OBJECT_EX) of its member table: traverse, clear and dealloc walk those members
// in table order, so a member added to the table is visited and released with no other edit.
// The table is a constexpr std::array ending in an empty entry; the offsets of its object
// members are taken from it when the module is compiled.
#pragma once

#include <Python.h>
#include <structmember.h>

#include <array>
#include <cstddef>
#include <utility>

#include "bindings/host/type_object.h"

constexpr bool member_holds_object(const PyMemberDef& member) {
  return member.name != nullptr && (member.type == T_OBJECT || member.type == T_OBJECT_EX);
}

template <size_t N>
constexpr size_t object_member_count(const std::array<PyMemberDef, N>& members) {
  size_t count = 0;
  for (const PyMemberDef& member : members) {
    count += member_holds_object(member) ? 1 : 0;
  }
  return count;
}

// Where the object members of the table Members sit in the record, in table order.
template <const auto& Members>
inline constexpr auto object_member_offsets = [] {
  std::array<Py_ssize_t, object_member_count(Members)> offsets{};
  size_t k = 0;
  for (const PyMemberDef& member : Members) {
    if (member_holds_object(member)) {
      offsets[k++] = member.offset;
    }
  }
  return offsets;
}();

// The table as the interpreter takes it (tp_members is not const).
template <const auto& Members>
inline auto member_table = Members;

// Each slot's step is inlined into the walk, or the walk would make a call per member.
#define PELAKITE_INLINE __attribute__((always_inline))

// Calls fn on the slot of each object member in table order; stops at the first nonzero result.
// Written out member by member, as a hand-written traverse would be: the offsets are constants.
template <const auto& Members, typename Fn, size_t... I>
int each_object_slot(PyObject* self, Fn&& fn, std::index_sequence<I...>) {
  char* record = reinterpret_cast<char*>(self);
  int result = 0;
  (void)(((result = fn(*reinterpret_cast<PyObject**>(
               record + object_member_offsets<Members>[I]))) == 0) &&
         ...);
  return result;
}

template <const auto& Members, typename Fn>
int each_object_slot(PyObject* self, Fn&& fn) {
  return each_object_slot<Members>(
      self, fn, std::make_index_sequence<object_member_offsets<Members>.size()>{});
}

template <const auto& Members>
int members_traverse(PyObject* self, visitproc visit, void* arg) {
  return each_object_slot<Members>(self, [&](PyObject* slot) PELAKITE_INLINE {
    Py_VISIT(slot);
    return 0;
  });
}

// Each member is emptied before its reference goes (Py_CLEAR), so code that a release runs
// reads an unset member, never a freed one.
template <const auto& Members>
int members_clear(PyObject* self) {
  return each_object_slot<Members>(self, [](PyObject*& slot) PELAKITE_INLINE {
    Py_CLEAR(slot);
    return 0;
  });
}

template <const auto& Members>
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

// A collected record type (default flags and the collector's) whose members, traverse, clear
// and dealloc come from its member table.
template <const auto& Members>
PyTypeObject collected_type(const char* name, Py_ssize_t size, const char* doc,
                            const RecordSlots& slots) {
  static_assert(Members.back().name == nullptr, "a member table ends in an empty entry");
  PyTypeObject type = static_type(name, size, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, doc);
  type.tp_members = member_table<Members>.data();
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

#undef PELAKITE_INLINE
