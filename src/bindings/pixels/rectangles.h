// The module functions that draw rectangles and gradients.
#pragma once

#include <Python.h>

// Each function parses its own argument tuple and returns None, or null on failure;
// py_fast_draw_rectangle_color and py_draw_rectangle draw on the display, the others on the
// surface passed first.
PyObject* py_fast_draw_gradient_v(PyObject* self, PyObject* args);
PyObject* py_fast_draw_gradients_vc(PyObject* self, PyObject* args);
PyObject* py_fast_draw_gradients_vv(PyObject* self, PyObject* args);
PyObject* py_fast_draw_gradients_vcv(PyObject* self, PyObject* args);
PyObject* py_fast_draw_gradients_vcvvc(PyObject* self, PyObject* args);
PyObject* py_fast_draw_rectangle_color(PyObject* self, PyObject* args);
PyObject* py_draw_rectangle(PyObject* self, PyObject* args);
PyObject* py_fill_translucent(PyObject* self, PyObject* args);
