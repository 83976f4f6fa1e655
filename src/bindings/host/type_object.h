// How the module's types are written: a static type object started by static_type() and given
// its slots by its own unit, and member tables made of PELAKITE_MEMBER entries.
#pragma once

#include <Python.h>
#include <structmember.h>

#include <cstddef>

// A static type object (its header as PyVarObject_HEAD_INIT makes it, so it is never freed)
// with its name, record size, flags and docstring; the type's unit sets the slots.
inline PyTypeObject static_type(const char* name, Py_ssize_t size, unsigned long flags,
                                const char* doc) {
  PyTypeObject type{};
  type.ob_base = PyVarObject{PyObject_HEAD_INIT(nullptr) 0};
  type.tp_name = name;
  type.tp_basicsize = size;
  type.tp_flags = flags;
  type.tp_doc = doc;
  return type;
}

// The number slots of a record that converts to int and to float (a resource's position).
constexpr PyNumberMethods int_float_number(unaryfunc to_int, unaryfunc to_float) {
  PyNumberMethods methods{};
  methods.nb_int = to_int;
  methods.nb_float = to_float;
  return methods;
}

constexpr PyMemberDef member_def(const char* name, int kind, Py_ssize_t offset,
                                 const char* doc = nullptr) {
  return {name, kind, offset, 0, doc};
}

// The member `field` of `record` with the structmember kind (T_INT, T_OBJECT, ...), writable,
// and an optional docstring.
#define PELAKITE_MEMBER(record, field, kind, ...) \
  member_def(#field, kind, offsetof(record, field) __VA_OPT__(, ) __VA_ARGS__)
