// The attribute reader and the dict stamps run inside an interpreter that has no pygame (one of
// pyenv's): each case's reads are held against getattr before and after a change, and the
// cases that should be read through the places are. Exits 0 when all hold.
#include <Python.h>

#include <cstdio>

#include "bindings/host/attribute_reader.h"
#include "bindings/particles/dictstamps.h"

namespace {

// make() gives an instance, change(obj) changes it or its class, fast says whether the reads
// after the change are all through the places.
const char kCases[] = R"(
class Plain:
    def __init__(self):
        self.a, self.b, self.c = 1, 2.5, "c"

def sub(**members):
    return type("Case", (Plain,), members)

def counted(obj):
    for _ in range(1100):
        type(obj).made = getattr(type(obj), "made", 0) + 1

def bases(obj):
    type(obj).__bases__ = (type("WithB", (Plain,), {"b": property(lambda self: -1)}),)

class Slotted:
    __slots__ = ("a", "b", "c")
    def __init__(self):
        self.a, self.b, self.c = 1, 2, 3

def moved(obj):
    obj.__dict__ = dict(vars(obj))

CASES = [
    ("plain", lambda: sub()(), lambda o: setattr(o, "a", 7), True),
    ("counted a thousand times", lambda: sub()(), counted, True),
    ("property added", lambda: sub()(), lambda o: setattr(type(o), "b", property(lambda s: 9)),
     False),
    ("bases assigned", lambda: sub()(), bases, False),
    ("class default under a deleted value", lambda: sub(c=5)(), lambda o: delattr(o, "c"), False),
    ("dictionary made and written", lambda: sub()(), lambda o: vars(o).update(a=8), None),
    ("values moved into a dictionary", lambda: sub()(), moved, False),
    ("slots", Slotted, lambda o: setattr(o, "a", 4), False),
]
)";

// Counts mismatches rather than stopping at the first, so one run reports every failing case; main
// turns it into the exit status.
int failures = 0;

void fail(const char* what, const char* name) {
  std::fprintf(stderr, "FAILED: %s: %s\n", name, what);
  ++failures;
}

// The reader's three values of obj against getattr's, by identity.
bool reads_as_getattr(AttributeReader& reader, PyObject* obj, PyObject* const* names) {
  // Identity is a fair test even for the computed properties: they return 9 and -1, small integers
  // that CPython keeps as single objects, so two calls give the same one.
  Ref got[3];
  if (!reader.read(obj, 0, 3, got)) {
    // Printing also clears the exception, so the next case does not start with one pending.
    PyErr_Print();
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    Ref expected = Ref::steal(PyObject_GetAttr(obj, names[k]));
    // A getattr that raises counts as a mismatch too.
    if (!expected || expected.get() != got[k].get()) {
      PyErr_Clear();
      return false;
    }
  }
  return true;
}

// One reader serves all the cases, so whatever it keeps from one class is still there when the
// next is read.
void check_cases(PyObject* cases, PyObject* const* names) {
  AttributeReader reader(names, 3);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases); ++i) {
    PyObject* c = PyList_GET_ITEM(cases, i);
    const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(c, 0));
    Ref obj = Ref::steal(PyObject_CallNoArgs(PyTuple_GET_ITEM(c, 1)));
    // These reads come before the change on purpose: anything the reader remembers about the class
    // is in place by then, and would show as a wrong value afterwards if it went stale.
    if (!obj || !reads_as_getattr(reader, obj.get(), names)) {
      fail("the first reads", name);
      continue;
    }
    Ref changed = Ref::steal(PyObject_CallOneArg(PyTuple_GET_ITEM(c, 2), obj.get()));
    if (!changed) {
      PyErr_Print();
      fail("the change", name);
      continue;
    }
    // Taken after the first reads, so that the differences below cover only the three reads that
    // follow the change.
    const uint64_t fast = reader.fast_reads(), generic = reader.generic_reads();
    if (!reads_as_getattr(reader, obj.get(), names)) {
      fail("the reads after the change", name);
    }
    PyObject* expect_fast = PyTuple_GET_ITEM(c, 3);
    // True for 3 more fast reads and no generic one; 2 fast and 1 generic give false.
    const bool all_fast = reader.fast_reads() - fast == 3 && reader.generic_reads() == generic;
    // None leaves the route open and checks the values only. False is met by a single generic
    // read, as when just b has become a property.
    if (expect_fast != Py_None && all_fast != (expect_fast == Py_True)) {
      fail(all_fast ? "read through the places" : "read generically", name);
    }
  }
}

// A dict's stamp after each kind of change, `own` saying whether only the module's own insert
// of a new key was made since the stamp before (which then stays).
void check_stamp_changes(DictStamps& stamps, PyObject* dict, uint32_t slot) {
  Ref key = Ref::steal(Py_BuildValue("(ii)", 1, 2));
  Ref other_key = Ref::steal(Py_BuildValue("(ii)", 3, 4));
  // The order matters, as all the changes act on one dict: the first inserts key, which the
  // deletion later removes, and the third needs other_key to be still absent. The lambdas capture
  // nothing, so that they convert to plain function pointers.
  const struct {
    const char* what;
    bool own;
    void (*change)(PyObject* dict, PyObject* key, PyObject* other_key);
  } changes[] = {
      {"the module's own insert of a new key", true,
       [](PyObject* d, PyObject* k, PyObject*) { cache_dict_stamps().insert_new(d, k, Py_None); }},
      {"an insert from elsewhere", false,
       [](PyObject* d, PyObject*, PyObject*) { PyDict_SetItemString(d, "k", Py_None); }},
      {"a change, then the module's own insert", false,
       [](PyObject* d, PyObject*, PyObject* k) {
         // Overwrites the None stored by the previous change. The insert after it must not hide
         // this write by keeping the old stamp.
         PyDict_SetItemString(d, "k", Py_True);
         cache_dict_stamps().insert_new(d, k, Py_None);
       }},
      {"a deletion", false, [](PyObject* d, PyObject* k, PyObject*) { PyDict_DelItem(d, k); }},
      {"a clear", false, [](PyObject* d, PyObject*, PyObject*) { PyDict_Clear(d); }},
  };
  for (const auto& c : changes) {
    const uint64_t before = stamps.stamp(slot, dict);
    c.change(dict, key.get(), other_key.get());
    // The stamp must be equal exactly when own is true, so a needless change after the module's
    // own insert fails as well as a missed one.
    if (PyErr_Occurred() || (stamps.stamp(slot, dict) == before) != c.own) {
      PyErr_Clear();
      fail(c.own ? "the stamp is kept" : "the stamp changes", c.what);
    }
    stamps.slot_of(dict);  // the dict's stamp as it is now, to compare the next change with
    // Above, a stamp of 0 passes as a changed one; once the slot has been asked for again, 0 is a
    // failure.
    if (stamps.stamp(slot, dict) == 0 || (stamps.stamp(slot, dict) == before) != c.own) {
      fail("the slot asked for again gives the stamp", c.what);
    }
  }
}

void check_stamps() {
  DictStamps& stamps = cache_dict_stamps();
  Ref dict = Ref::steal(PyDict_New());
  const uint32_t slot = stamps.slot_of(dict.get());
  // Asking twice for the same dict must give the same slot, as the checks below keep using this
  // number.
  if (slot == DictStamps::kNoSlot || stamps.slot_of(dict.get()) != slot) {
    fail("a dict is given one slot", "stamps");
    return;
  }
  check_stamp_changes(stamps, dict.get(), slot);
#if PELAKITE_DICT_WATCHERS
  // Read without a dict, since the same call is repeated once the dict is gone.
  const uint64_t before_free = stamps.stamp(slot, nullptr);
  // Drops the reference held here; the next check expects the dict to be freed at this point.
  dict = Ref();
  if (stamps.stamp(slot, nullptr) == before_free) {
    fail("a freed dict leaves a new stamp", "stamps");
  }
  Ref other = Ref::steal(PyDict_New());
  const uint32_t again = stamps.slot_of(other.get());
  // The new dict may even lie at the freed one's address, so only a different stamp tells the two
  // apart.
  if (again != slot || stamps.stamp(again, other.get()) == before_free) {
    fail("a freed slot is given again with a new stamp", "stamps");
  }
#endif
}

}  // namespace

int main() {
  Py_Initialize();
  {
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    // One dict is both globals and locals, so the functions and lambdas in the cases find Plain,
    // sub and the others when they are called later.
    Ref ran = Ref::steal(PyRun_String(kCases, Py_file_input, globals.get(), globals.get()));
    if (!ran) {
      PyErr_Print();
      return 1;
    }
    PyObject* names[3] = {PyUnicode_InternFromString("a"), PyUnicode_InternFromString("b"),
                          PyUnicode_InternFromString("c")};
    // Without a known layout the expectations about fast reads cannot hold, so only the stamps are
    // checked.
    if (AttributeReader::layout() != nullptr) {
      check_cases(PyDict_GetItemString(globals.get(), "CASES"), names);
    }
    check_stamps();
    std::printf("reader (%s) and stamps on CPython %s: %d failures\n",
                AttributeReader::layout() ? AttributeReader::layout() : "generic only",
                PY_VERSION, failures);
  }
  // The count itself is not returned: an exit status keeps only its low 8 bits, so 256 failures
  // would read as success.
  return failures == 0 ? 0 : 1;
}
