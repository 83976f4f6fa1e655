// InstanceList: a list of live instances that resolves ids and magic variables on insertion.
#pragma once

#include <Python.h>

extern PyTypeObject InstanceList_Type;
