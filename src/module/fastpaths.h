// pelakite.__fastpaths__: which fast paths this build has on this interpreter, whether each is
// on, and how often each was taken, for tests and benchmarks; it can turn each off and on.
#pragma once

#include <Python.h>

// The function, bound to `module`, or null with an error set.
PyObject* fastpaths_function(PyObject* module);
