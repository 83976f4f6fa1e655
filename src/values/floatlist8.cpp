// Floatlist8: a fixed array of eight doubles that acts, in arithmetic, conversion, comparison
// and printing, as its element 0. Rooms keep one view setting per element.
#include "values/floatlist8.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "module/pyconvert.h"
#include "module/ref.h"
#include "module/signature.h"

namespace {

constexpr Py_ssize_t kElements = 8;

Floatlist8* as_list(PyObject* obj) { return reinterpret_cast<Floatlist8*>(obj); }

PyObject* Floatlist8_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "Floatlist8() takes no arguments");
    return nullptr;
  }
  return type->tp_alloc(type, 0);  // the allocator zeroes the record: eight times 0.0
}

// Sequence protocol. Indices outside 0..7 fail without an exception of their own; that is also
// what ends an iteration after element 7.

Py_ssize_t Floatlist8_length(PyObject*) { return kElements; }

PyObject* Floatlist8_item(PyObject* self, Py_ssize_t index) {
  if (index < 0 || index >= kElements) {
    return nullptr;  // no exception of its own, on purpose
  }
  return PyFloat_FromDouble(as_list(self)->v[index]);
}

int Floatlist8_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "'Floatlist8' object doesn't support item deletion");
    return -1;
  }
  if (index < 0 || index >= kElements) {
    return -1;  // no exception of its own, on purpose
  }
  double converted;
  if (!float_value(value, &converted)) {
    return -1;
  }
  as_list(self)->v[index] = converted;
  return 0;
}

// Number protocol.

enum class Op { kAdd, kSubtract, kMultiply, kDivide };

PyObject* binary(PyObject* left, PyObject* right, Op op) {
  const bool array_left = Floatlist8_CheckExact(left);
  PyObject* array = array_left ? left : right;
  double x;
  if (!float_value(array_left ? right : left, &x)) {
    return nullptr;
  }
  PyObject* result = Floatlist8_Type.tp_alloc(&Floatlist8_Type, 0);
  if (result == nullptr) {
    return nullptr;
  }
  double* out = as_list(result)->v;
  const double* in = as_list(array)->v;
  std::memcpy(out, in, sizeof as_list(array)->v);
  const double a = in[0];
  switch (op) {
    case Op::kAdd:
      out[0] = a + x;
      break;
    case Op::kSubtract:
      out[0] = array_left ? a - x : x - a;
      break;
    case Op::kMultiply:
      out[0] = a * x;
      break;
    case Op::kDivide:
      out[0] = array_left ? a / x : x / a;
      break;
  }
  return result;
}

PyObject* Floatlist8_add(PyObject* l, PyObject* r) { return binary(l, r, Op::kAdd); }
PyObject* Floatlist8_subtract(PyObject* l, PyObject* r) { return binary(l, r, Op::kSubtract); }
PyObject* Floatlist8_multiply(PyObject* l, PyObject* r) { return binary(l, r, Op::kMultiply); }
PyObject* Floatlist8_divide(PyObject* l, PyObject* r) { return binary(l, r, Op::kDivide); }

PyObject* Floatlist8_inplace_subtract(PyObject* self, PyObject* other) {
  if (!Floatlist8_CheckExact(self)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  double x;
  if (!float_value(other, &x)) {
    return nullptr;
  }
  as_list(self)->v[0] -= x;
  return Py_NewRef(self);
}

PyObject* Floatlist8_int(PyObject* self) { return PyLong_FromDouble(as_list(self)->v[0]); }

PyObject* Floatlist8_float(PyObject* self) { return PyFloat_FromDouble(as_list(self)->v[0]); }

// Comparison: the three-way result of the two float conversions, then the operator applied to
// it. A NaN is neither smaller nor greater, so it compares equal to anything.
PyObject* Floatlist8_richcompare(PyObject* left, PyObject* right, int op) {
  double a, b;
  if (!float_value(left, &a) || !float_value(right, &b)) {
    return nullptr;
  }
  const int c = a < b ? -1 : (a > b ? 1 : 0);
  Py_RETURN_RICHCOMPARE(c, 0, op);
}

// Element 0 as "%d" when it is integral, else as "%f". Integral values beyond the 32-bit range
// print in full and the infinities as inf / -inf, rather than as a wrapped 32-bit number.
PyObject* Floatlist8_str(PyObject* self) {
  const double value = as_list(self)->v[0];
  char text[512];
  if (value == std::floor(value)) {
    if (value >= INT32_MIN && value <= INT32_MAX) {
      snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    } else if (std::isinf(value)) {
      snprintf(text, sizeof text, "%s", value > 0 ? "inf" : "-inf");
    } else {
      snprintf(text, sizeof text, "%.0f", value);
    }
  } else {
    snprintf(text, sizeof text, "%f", value);
  }
  return PyUnicode_FromString(text);
}

// Pickling: the type, no constructor arguments, and the eight elements as the state.
PyObject* Floatlist8_reduce(PyObject* self, PyObject*) {
  const double* v = as_list(self)->v;
  return Py_BuildValue("O()(dddddddd)", reinterpret_cast<PyObject*>(&Floatlist8_Type), v[0], v[1],
                       v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Takes the state as made by __reduce__. Any sequence of at least eight numbers is accepted;
// anything else fails with TypeError before an element changes.
PyObject* Floatlist8_setstate(PyObject* self, PyObject* args) {
  if (PyTuple_GET_SIZE(args) < 1) {
    PyErr_SetString(PyExc_TypeError, "__setstate__ expects the state of a Floatlist8");
    return nullptr;
  }
  PyObject* state = PyTuple_GET_ITEM(args, 0);
  if (!PySequence_Check(state)) {
    PyErr_SetString(PyExc_TypeError, "Floatlist8 state must be a sequence of eight numbers");
    return nullptr;
  }
  // A tuple of its own: a conversion below cannot shrink it under the loop.
  Ref items = Ref::steal(PySequence_Tuple(state));
  if (!items) {
    return nullptr;
  }
  if (PyTuple_GET_SIZE(items.get()) < kElements) {
    PyErr_SetString(PyExc_TypeError, "Floatlist8 state must hold eight numbers");
    return nullptr;
  }
  double values[kElements];
  for (Py_ssize_t k = 0; k < kElements; ++k) {
    // Numbers only (TypeError otherwise): a string is not parsed, unlike in assignment.
    values[k] = PyFloat_AsDouble(PyTuple_GET_ITEM(items.get(), k));
    if (values[k] == -1.0 && PyErr_Occurred()) {
      return nullptr;
    }
  }
  std::memcpy(as_list(self)->v, values, sizeof values);
  Py_RETURN_NONE;
}

PySequenceMethods Floatlist8_as_sequence = {
    Floatlist8_length,     // sq_length
    nullptr,               // sq_concat
    nullptr,               // sq_repeat
    Floatlist8_item,       // sq_item
    nullptr,               // was_sq_slice
    Floatlist8_ass_item,   // sq_ass_item
    nullptr,               // was_sq_ass_slice
    nullptr,               // sq_contains
    nullptr,               // sq_inplace_concat
    nullptr,               // sq_inplace_repeat
};

PyNumberMethods Floatlist8_as_number = [] {
  PyNumberMethods n{};
  n.nb_add = Floatlist8_add;
  n.nb_subtract = Floatlist8_subtract;
  n.nb_multiply = Floatlist8_multiply;
  n.nb_true_divide = Floatlist8_divide;
  n.nb_inplace_subtract = Floatlist8_inplace_subtract;
  n.nb_int = Floatlist8_int;
  n.nb_float = Floatlist8_float;
  return n;
}();

PyMethodDef Floatlist8_methods[] = {
    {"__reduce__", Floatlist8_reduce, METH_NOARGS, PELAKITE_SIGNATURE("__reduce__", "$self, /")},
    {"__setstate__", Floatlist8_setstate, METH_VARARGS,
     PELAKITE_SIGNATURE("__setstate__", "$self, state, /")},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject Floatlist8_Type = [] {
  PyTypeObject t{};
  t.ob_base = PyVarObject{PyObject_HEAD_INIT(nullptr) 0};
  t.tp_name = "pelakite.Floatlist8";
  t.tp_basicsize = sizeof(Floatlist8);
  t.tp_as_number = &Floatlist8_as_number;
  t.tp_as_sequence = &Floatlist8_as_sequence;
  t.tp_str = Floatlist8_str;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_doc = PELAKITE_SIGNATURE("Floatlist8", "") "A list of 8 floats.";
  t.tp_richcompare = Floatlist8_richcompare;
  t.tp_methods = Floatlist8_methods;
  t.tp_new = Floatlist8_tp_new;
  return t;
}();

PyObject* Floatlist8_New() { return Floatlist8_Type.tp_alloc(&Floatlist8_Type, 0); }
