// pelakite.__fastpaths__: the drawing loop's attribute reader and the particle cache's hit memo,
// as this build and interpreter have them.
#include "module/fastpaths.h"

#include "bindings/host/attribute_reader.h"
#include "bindings/host/ref.h"
#include "bindings/particles/hitmemo.h"
#include "bindings/particles/particles.h"
#include "bindings/room/frame.h"

namespace {

// A setting given as True or False turns the path on or off; None or absent leaves it.
// -1 with an error set for anything else.
int setting(PyObject* value, const char* name, bool available) {
  // A keyword that was not passed stays null and an explicit None counts the same, so a bare call
  // changes nothing and only reports.
  if (value == nullptr || value == Py_None) {
    return 0;
  }
  // Truthiness is not enough: 1 or a string raises TypeError, and only the two bool objects pass.
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "__fastpaths__(): %s must be True, False or None", name);
    return -1;
  }
  // Only turning a path on needs it to exist; False is accepted even where it does not.
  if (value == Py_True && !available) {
    PyErr_Format(PyExc_ValueError, "__fastpaths__(): no %s on this interpreter", name);
    return -1;
  }
  return 1;
}

// Adds `value` (a new reference, or null after a failure) under `key`; false on failure.
bool put(PyObject* dict, const char* key, PyObject* value) {
  // The dict takes its own reference, so the one owned here is dropped on return either way. A
  // null value stops at the first test, leaving its maker's error set.
  Ref owned = Ref::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// None is returned as a new reference because put releases whatever it receives.
PyObject* text_or_none(const char* text) {
  return text != nullptr ? PyUnicode_FromString(text) : Py_NewRef(Py_None);
}

PyObject* py_fastpaths(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"attribute_reader", "hit_memo", nullptr};
  PyObject* reader_on = nullptr;
  PyObject* memo_on = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OO:__fastpaths__",
                                   const_cast<char**>(keywords), &reader_on, &memo_on)) {
    return nullptr;
  }
  AttributeReader& reader = drawing_attribute_reader();
  HitMemo& memo = particle_hit_memo();
  const char* layout = AttributeReader::layout();
  const char* versions = HitMemo::versions();
  // Both arguments are checked before either path is switched: with attribute_reader=False and
  // hit_memo=3 the TypeError leaves the reader as it was.
  const int set_reader = setting(reader_on, "attribute_reader", layout != nullptr);
  if (set_reader < 0) {
    return nullptr;
  }
  const int set_memo = setting(memo_on, "hit_memo", versions != nullptr);
  if (set_memo < 0) {
    return nullptr;
  }
  if (set_reader) {
    reader.set_enabled(reader_on == Py_True);
  }
  if (set_memo) {
    memo.set_enabled(memo_on == Py_True);
  }
  Ref state = Ref::steal(PyDict_New());
  // Read after the switches, so the dict shows their effect. The first failing put ends the chain
  // and the partial dict is released. Each "on" flag also requires its path to exist, whatever
  // enabled() answers.
  if (!state ||
      !put(state.get(), "attribute_reader", text_or_none(layout)) ||
      !put(state.get(), "attribute_reader_on",
           PyBool_FromLong(layout != nullptr && reader.enabled())) ||
      !put(state.get(), "fast_reads", PyLong_FromUnsignedLongLong(reader.fast_reads())) ||
      !put(state.get(), "generic_reads", PyLong_FromUnsignedLongLong(reader.generic_reads())) ||
      !put(state.get(), "hit_memo", text_or_none(HitMemo::versions())) ||
      !put(state.get(), "hit_memo_on",
           PyBool_FromLong(HitMemo::versions() != nullptr && memo.enabled())) ||
      !put(state.get(), "memo_hits", PyLong_FromUnsignedLongLong(memo.hits()))) {
    return nullptr;
  }
  return state.release();
}

// Must have static storage, since the function object keeps a pointer to this entry.
PyMethodDef fastpaths_def = {
    "__fastpaths__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_fastpaths)),
    METH_VARARGS | METH_KEYWORDS,
    "__fastpaths__($module, /, *, attribute_reader=None, hit_memo=None)\n--\n\n"
    "The drawing loop's attribute reader and the particle cache's hit memo: the layout or "
    "versions each reads on this interpreter (None where it has none), whether each is on, "
    "and the reads and hits so far. True or False turns one on or off."};

}  // namespace

PyObject* fastpaths_function(PyObject* module) {
  return PyCFunction_NewEx(&fastpaths_def, module, nullptr);
}
