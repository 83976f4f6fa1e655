// TavVar: the engine's magic script variable. It behaves as its value (element (0, 0)) and is
// at the same time an array that grows on assignment, indexed by one integer or by a pair.
#include "bindings/values/tavvar.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bindings/host/pyconvert.h"
#include "bindings/host/ref.h"
#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"
#include "support/diagnostics.h"

namespace {

TavVar* as_var(PyObject* obj) { return reinterpret_cast<TavVar*>(obj); }

size_t entry_count(const TavVar* var) {
  return static_cast<size_t>(var->width) * static_cast<size_t>(var->height);
}

// The block behind `elements` holds capacity_for(width * height) entries: the elements plus
// spare room up to the next power of two, so that filling an array one new element at a time
// reallocates only log n times. The sizes a script sees (width, height, len) stay exact.
size_t capacity_for(size_t count) { return count <= 1 ? count : std::bit_ceil(count); }

// The largest array: both sides fit the record's 32-bit fields and the block's byte size
// cannot overflow, spare room included.
constexpr size_t kMaxEntries = (static_cast<size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*)) / 2;

PyObject* int_zero() { return PyLong_FromLong(0); }

PyObject* no_value() {
  PyErr_SetString(PyExc_ReferenceError, "TavVar has no value");
  return nullptr;
}

// The value of `self`, held for the length of a forwarded operation (the operation may run
// code that replaces the value); null with ReferenceError for a variable without one.
Ref value_of(PyObject* self) {
  PyObject* value = tavvar_unwrap(self);
  if (value == nullptr) {
    no_value();
  }
  return Ref::borrow(value);
}

// An operand of a binary operation, unwrapped if it is a magic variable.
Ref operand(PyObject* obj) { return TavVar_CheckExact(obj) ? value_of(obj) : Ref::borrow(obj); }

// fn applied to both operands of a binary operation, unwrapped and held while it runs, the left
// one read first; null with ReferenceError when either is a variable without a value.
template <typename Fn>
PyObject* with_operands(PyObject* left, PyObject* right, Fn&& fn) {
  Ref a = operand(left);
  if (!a) {
    return nullptr;
  }
  Ref b = operand(right);
  if (!b) {
    return nullptr;
  }
  return fn(a.get(), b.get());
}

// Releases every entry of a block already detached from its variable, from the last position
// to the first, each emptied before its reference goes, then frees the block. Detaching first
// means code run by a release sees a variable without an array, never a half-released one.
void release_block(PyObject** block, size_t count) {
  if (block == nullptr) {
    return;
  }
  for (size_t k = count; k-- > 0;) {
    Py_CLEAR(block[k]);
  }
  free(block);
}

void clear_array(TavVar* var) {
  PyObject** block = var->elements;
  size_t count = entry_count(var);
  var->elements = nullptr;
  var->width = 0;
  var->height = 0;
  release_block(block, count);
}

// Grows the array to width W and height H (each at least the current one), keeping every
// element at its (i, j). False when the size is out of reach or memory is short; the variable
// is then unchanged.
bool grow(TavVar* var, int64_t new_width, int64_t new_height) {
  if (new_width > INT32_MAX || new_height > INT32_MAX) {
    return false;
  }
  const size_t width = static_cast<size_t>(var->width);
  const size_t height = static_cast<size_t>(var->height);
  const size_t W = static_cast<size_t>(new_width);
  const size_t H = static_cast<size_t>(new_height);
  if (W * H > kMaxEntries) {
    return false;
  }
  PyObject** block = var->elements;
  if (capacity_for(W * H) > capacity_for(width * height)) {
    void* bigger = realloc(block, capacity_for(W * H) * sizeof(PyObject*));
    if (bigger == nullptr) {
      return false;
    }
    block = static_cast<PyObject**>(bigger);
    var->elements = block;
  }
  if (W != width) {
    // Rows move up to their new stride, the last first, so that no row is overwritten before
    // it has moved; row 0 stays where it is.
    for (size_t j = height; j-- > 1;) {
      std::memmove(block + j * W, block + j * width, width * sizeof(PyObject*));
    }
    for (size_t j = 0; j < height; ++j) {
      std::fill(block + j * W + width, block + (j + 1) * W, nullptr);
    }
  }
  std::fill(block + height * W, block + H * W, nullptr);
  var->width = static_cast<int32_t>(W);
  var->height = static_cast<int32_t>(H);
  return true;
}

// Index keys.

enum class Key {
  kSingle,      // one number: i
  kPair,        // a sequence whose elements 0 and 1 are numbers: i, j
  kNotNumbers,  // a sequence whose elements 0 and 1 are not both numbers
  kShort,       // a sequence whose element 0 or 1 could not be read; the error is set
  kNone,        // neither a number nor a sequence
  kError,       // an int conversion failed; the error is set
};

bool is_number(PyObject* obj) { return PyLong_CheckExact(obj) || PyNumber_Check(obj); }

// The interpreter's int conversion of a number (floats truncate toward zero) as a C long.
bool index_of(PyObject* obj, long* out) {
  if (PyLong_CheckExact(obj)) {
    *out = PyLong_AsLong(obj);
  } else {
    Ref converted = Ref::steal(PyNumber_Long(obj));
    if (!converted) {
      return false;
    }
    *out = PyLong_AsLong(converted.get());
  }
  return !(*out == -1 && PyErr_Occurred());
}

// Reads a key. Conversions may run script code, so callers look at the array only after this.
Key read_key(PyObject* key, long* i, long* j) {
  if (PyTuple_CheckExact(key) && PyTuple_GET_SIZE(key) >= 2) {
    // The common (i, j) of two ints, read without touching references: a tuple is no number.
    PyObject* first = PyTuple_GET_ITEM(key, 0);
    PyObject* second = PyTuple_GET_ITEM(key, 1);
    if (PyLong_CheckExact(first) && PyLong_CheckExact(second)) {
      *i = PyLong_AsLong(first);
      *j = PyLong_AsLong(second);
      return (*i == -1 || *j == -1) && PyErr_Occurred() ? Key::kError : Key::kPair;
    }
  }
  if (is_number(key)) {
    return index_of(key, i) ? Key::kSingle : Key::kError;
  }
  if (!PySequence_Check(key)) {
    return Key::kNone;
  }
  Ref first, second;
  if (PyTuple_CheckExact(key) && PyTuple_GET_SIZE(key) >= 2) {
    first = Ref::borrow(PyTuple_GET_ITEM(key, 0));
    second = Ref::borrow(PyTuple_GET_ITEM(key, 1));
  } else {
    first = Ref::steal(PySequence_GetItem(key, 0));
    if (!first) {
      return Key::kShort;
    }
    second = Ref::steal(PySequence_GetItem(key, 1));
    if (!second) {
      return Key::kShort;
    }
  }
  if (!is_number(first.get()) || !is_number(second.get())) {
    return Key::kNotNumbers;
  }
  if (!index_of(first.get(), i) || !index_of(second.get(), j)) {
    return Key::kError;
  }
  return Key::kPair;
}

// Construction and life.

int TavVar_init(PyObject* self, PyObject* args, PyObject*) {
  TavVar* var = as_var(self);
  PyObject* arg = nullptr;
  const bool parsed = PyArg_ParseTuple(args, "O", &arg);
  // Taken before the old array goes: the argument may be this variable, or held only by it.
  Ref value;
  if (parsed) {
    value = TavVar_CheckExact(arg) ? value_of(arg) : Ref::borrow(arg);
  }
  PyObject** old_block = var->elements;
  size_t old_count = entry_count(var);
  var->elements = nullptr;
  var->width = 0;
  var->height = 0;
  auto* block = static_cast<PyObject**>(calloc(1, sizeof(PyObject*)));
  if (block != nullptr) {
    var->elements = block;
    var->width = 1;
    var->height = 1;
    block[0] = value.release();
  }
  // Fails with the parser's error, the error of a value-less variable handed in, or none of
  // its own for a failed allocation.
  const int result = block != nullptr && block[0] != nullptr ? 0 : -1;
  release_block(old_block, old_count);
  return result;
}

int TavVar_traverse(PyObject* self, visitproc visit, void* arg) {
  TavVar* var = as_var(self);
  if (var->elements == nullptr) {
    return 0;
  }
  for (size_t k = entry_count(var); k-- > 0;) {
    Py_VISIT(var->elements[k]);
  }
  return 0;
}

int TavVar_clear(PyObject* self) {
  clear_array(as_var(self));
  return 0;
}

void TavVar_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  Py_TRASHCAN_BEGIN(self, TavVar_dealloc)
  clear_array(as_var(self));
  Py_TYPE(self)->tp_free(self);
  Py_TRASHCAN_END
}

// Forwarding to the value.

PyObject* TavVar_getattro(PyObject* self, PyObject* name) {
  // isinstance() asks for __class__, and some callers take its failure for a match: a variable
  // without a value answers with its own type, so that type checks of it stay clean.
  if (tavvar_unwrap(self) == nullptr && PyUnicode_Check(name) &&
      PyUnicode_CompareWithASCIIString(name, "__class__") == 0) {
    return PyObject_GenericGetAttr(self, name);
  }
  Ref value = value_of(self);
  return value ? PyObject_GetAttr(value.get(), name) : nullptr;
}

int TavVar_setattro(PyObject* self, PyObject* name, PyObject* item) {
  Ref value = value_of(self);
  return value ? PyObject_SetAttr(value.get(), name, item) : -1;
}

Py_hash_t TavVar_hash(PyObject* self) {
  Ref value = value_of(self);
  return value ? PyObject_Hash(value.get()) : -1;
}

PyObject* TavVar_str(PyObject* self) {
  Ref value = value_of(self);
  return value ? PyObject_Str(value.get()) : nullptr;
}

PyObject* TavVar_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  Ref value = value_of(self);
  return value ? PyObject_Call(value.get(), args, kwargs) : nullptr;
}

int TavVar_bool(PyObject* self) {
  Ref value = Ref::borrow(tavvar_unwrap(self));
  return value ? PyObject_IsTrue(value.get()) : 0;
}

template <PyObject* (*Op)(PyObject*)>
PyObject* unary(PyObject* self) {
  Ref value = value_of(self);
  return value ? Op(value.get()) : nullptr;
}

// Binary arithmetic on the unwrapped operands; the result is the plain result.

template <PyObject* (*Op)(PyObject*, PyObject*)>
PyObject* binary(PyObject* left, PyObject* right) {
  // A lambda of its own for each operation, so that each calls its operation directly.
  return with_operands(left, right, [](PyObject* a, PyObject* b) { return Op(a, b); });
}

// Scripts multiply through floats: the product is always a float.
PyObject* float_multiply(PyObject* a, PyObject* b) {
  double x, y;
  if (!float_value(a, &x) || !float_value(b, &y)) {
    return nullptr;
  }
  return PyFloat_FromDouble(x * y);
}

// Classic division: two ints divide with flooring, anything else divides truly.
PyObject* classic_divide(PyObject* a, PyObject* b) {
  if (PyLong_Check(a) && PyLong_Check(b)) {
    return PyNumber_FloorDivide(a, b);
  }
  return PyNumber_TrueDivide(a, b);
}

// `v += x`: the variable keeps its identity and takes the sum as its value.
PyObject* TavVar_inplace_add(PyObject* self, PyObject* other) {
  if (!TavVar_CheckExact(self)) {
    return binary<PyNumber_Add>(self, other);
  }
  return with_operands(self, other, [self](PyObject* value, PyObject* x) -> PyObject* {
    Ref sum = Ref::steal(PyNumber_InPlaceAdd(value, x));
    if (!sum) {
      return nullptr;
    }
    if (TavVar_CheckExact(sum.get())) {
      sum = value_of(sum.get());  // a variable never holds a variable, so forwarding ends
      if (!sum) {
        return nullptr;
      }
    }
    TavVar* var = as_var(self);
    if (var->elements == nullptr) {
      return no_value();  // cleared while the addition ran
    }
    Py_XSETREF(var->elements[0], sum.release());
    return Py_NewRef(self);
  });
}

PyObject* TavVar_richcompare(PyObject* left, PyObject* right, int op) {
  return with_operands(left, right,
                       [op](PyObject* a, PyObject* b) { return PyObject_RichCompare(a, b, op); });
}

// Mapping protocol.

Py_ssize_t TavVar_length(PyObject* self) {
  Ref value = Ref::borrow(tavvar_unwrap(self));
  if (value && PySequence_Check(value.get())) {
    return PySequence_Size(value.get());
  }
  return static_cast<Py_ssize_t>(entry_count(as_var(self)));
}

PyObject* TavVar_subscript(PyObject* self, PyObject* key) {
  long i = 0, j = 0;
  const Key kind = read_key(key, &i, &j);
  TavVar* var = as_var(self);
  switch (kind) {
    case Key::kSingle: {
      if (i < 0) {
        return nullptr;  // no exception of its own, on purpose
      }
      PyObject* item = i < var->width ? var->elements[i] : nullptr;
      return item != nullptr ? Py_NewRef(item) : int_zero();
    }
    case Key::kPair: {
      if (i < 0 || j < 0 || i >= var->width || j >= var->height) {
        return int_zero();
      }
      PyObject** slot = &var->elements[j * var->width + i];
      if (*slot == nullptr) {
        *slot = int_zero();  // a pair read fills an empty entry with 0
        if (*slot == nullptr) {
          return nullptr;
        }
      }
      return Py_NewRef(*slot);
    }
    case Key::kShort:
      if (!PyErr_ExceptionMatches(PyExc_IndexError)) {
        return nullptr;
      }
      PyErr_Clear();
      return int_zero();
    case Key::kNotNumbers:
    case Key::kNone:
      return int_zero();
    case Key::kError:
      break;
  }
  return nullptr;
}

int TavVar_ass_subscript(PyObject* self, PyObject* key, PyObject* item) {
  if (item == nullptr) {
    diag_out("Assigning a blank val\n");
    PyErr_SetString(PyExc_TypeError, "TavVar elements cannot be deleted");
    return -1;
  }
  // Held through the key's conversion, which may run code that drops it.
  Ref stored = TavVar_CheckExact(item) ? value_of(item) : Ref::borrow(item);
  if (!stored) {
    return -1;
  }
  long i = 0, j = 0;
  switch (read_key(key, &i, &j)) {
    case Key::kSingle:
    case Key::kPair:
      break;
    case Key::kShort:
    case Key::kError:
      return -1;  // the key's error
    case Key::kNotNumbers:
    case Key::kNone:
      return -1;  // no exception of its own, on purpose
  }
  if (i < 0 || j < 0) {
    return -1;  // no exception of its own, on purpose
  }
  if (i >= INT32_MAX || j >= INT32_MAX) {
    return -1;  // beyond any array: fails as a grown array without memory does
  }
  TavVar* var = as_var(self);
  if (var->elements == nullptr) {
    no_value();  // cleared by the collector: there is no array to grow
    return -1;
  }
  if (i >= var->width || j >= var->height) {
    if (!grow(var, std::max<int64_t>(i + 1, var->width), std::max<int64_t>(j + 1, var->height))) {
      return -1;  // no memory: no exception of its own, the variable unchanged
    }
  }
  Py_XSETREF(var->elements[j * var->width + i], stored.release());
  return 0;
}

PyNumberMethods TavVar_as_number = [] {
  PyNumberMethods n{};
  n.nb_add = binary<PyNumber_Add>;
  n.nb_subtract = binary<PyNumber_Subtract>;
  n.nb_multiply = binary<float_multiply>;
  n.nb_remainder = binary<PyNumber_Remainder>;
  n.nb_bool = TavVar_bool;
  n.nb_negative = unary<PyNumber_Negative>;
  n.nb_positive = unary<PyNumber_Positive>;
  n.nb_absolute = unary<PyNumber_Absolute>;
  n.nb_and = binary<PyNumber_And>;
  n.nb_xor = binary<PyNumber_Xor>;
  n.nb_or = binary<PyNumber_Or>;
  n.nb_int = unary<PyNumber_Long>;
  n.nb_float = unary<PyNumber_Float>;
  n.nb_inplace_add = TavVar_inplace_add;
  n.nb_true_divide = binary<classic_divide>;
  return n;
}();

PyMappingMethods TavVar_as_mapping = {
    TavVar_length,         // mp_length
    TavVar_subscript,      // mp_subscript
    TavVar_ass_subscript,  // mp_ass_subscript
};

}  // namespace

PyObject* TavVar_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    return nullptr;
  }
  TavVar* var = as_var(self);
  var->elements = static_cast<PyObject**>(calloc(1, sizeof(PyObject*)));
  if (var->elements == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  var->width = 1;
  var->height = 1;
  return self;
}

PyTypeObject TavVar_Type = [] {
  PyTypeObject t = static_type("py_pelakite.TavVar", sizeof(TavVar),
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
                               PELAKITE_SIGNATURE("TavVar", "value, /") "Tav-compatible magical variable");
  t.tp_dealloc = TavVar_dealloc;
  t.tp_as_number = &TavVar_as_number;
  t.tp_as_mapping = &TavVar_as_mapping;
  t.tp_hash = TavVar_hash;
  t.tp_call = TavVar_call;
  t.tp_str = TavVar_str;
  t.tp_getattro = TavVar_getattro;
  t.tp_setattro = TavVar_setattro;
  t.tp_traverse = TavVar_traverse;
  t.tp_clear = TavVar_clear;
  t.tp_richcompare = TavVar_richcompare;
  t.tp_init = TavVar_init;
  t.tp_free = PyObject_GC_Del;
  return t;  // tp_new is installed by module start-up, before the type is readied
}();
