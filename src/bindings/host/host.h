// Host call helpers shared by the types and the frame drawing: calling engine callables, the
// script's self stack, finding instances and resource positions, resource comparison, pickling
// by member table, and script colours as screen pixels. Exported for native callers.
#pragma once

#include <Python.h>

#include <cstdint>

#include "support/export.h"

PELAKITE_EXPORT PyObject* invoke(PyObject* callable, PyObject* arg);
PELAKITE_EXPORT PyObject* invoke_4(PyObject* callable, PyObject* a, PyObject* b, PyObject* c,
                                   PyObject* d);
PELAKITE_EXPORT void PushSelf(PyObject* instance);
PELAKITE_EXPORT void PopSelf(void);
PELAKITE_EXPORT PyObject* GetFirstInstance(PyObject* object_record);
PELAKITE_EXPORT PyObject* Game_Sequence_Index(PyObject* resource, const char* list_name);
PELAKITE_EXPORT PyObject* Game_Sequence_Index_F(PyObject* resource, const char* list_name);
PELAKITE_EXPORT PyObject* Game_Sequence_Index_S(PyObject* resource, const char* list_name);
PELAKITE_EXPORT int32_t seqi(PyObject* sequence, int32_t index);
PELAKITE_EXPORT PyObject* Truth(int32_t value);
PELAKITE_EXPORT PyObject* Object_AsInt_richcompare(PyObject* a, PyObject* b, int op);
PELAKITE_EXPORT int Object_AsInt_compare(PyObject* a, PyObject* b);
PELAKITE_EXPORT PyObject* load_membertuple(PyObject* obj, PyObject* args);
// The state of pickling by member table: a (name, value) pair for each of obj's members, in
// table order; the type that rebuilds obj is the caller's to name.
PyObject* member_state(PyObject* obj);
PELAKITE_EXPORT uint32_t color_as_int(PyObject* colour);

// tp_richcompare of a type whose ordering is a three-way comparison slot: the operator
// applied to the -1/0/1 that `compare` gives (with its diagnostics and errors).
PyObject* richcompare_from_three_way(int (*compare)(PyObject*, PyObject*), PyObject* a,
                                     PyObject* b, int op);
