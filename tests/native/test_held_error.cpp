// The held error: the first error raised is the pending one when the holder ends, whatever was
// raised after it, and the very exception object comes back.
#include <Python.h>
#include <gtest/gtest.h>

#include <vector>

#include "bindings/host/held_error.h"

namespace {

// The pending error's exception object, taken (a new reference), or null when none is pending.
PyObject* take_pending() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

PyObject* raise_new(PyObject* kind) {
  PyObject* error = PyObject_CallFunction(kind, "s", "raised");
  PyErr_SetObject(kind, error);
  return error;
}

struct Case {
  const char* name;
  bool raised_before;  // an error is pending when the holder is made
  int raised_while_held;
  bool absorb_each;    // absorb() after each error raised while held
  bool restore_early;  // restore(), then one more error raised and absorbed
};

class HeldErrorCases : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized()) {
      Py_Initialize();
    }
  }
};

TEST_P(HeldErrorCases, TheFirstErrorRaisedIsPendingAtTheEnd) {
  const Case& c = GetParam();
  PyObject* kinds[] = {PyExc_ValueError, PyExc_KeyError, PyExc_TypeError, PyExc_OSError};
  std::vector<PyObject*> raised;
  if (c.raised_before) {
    raised.push_back(raise_new(kinds[0]));
  }
  PyObject* expected = c.raised_before ? raised[0] : nullptr;
  {
    HeldError held;
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(held.any(), c.raised_before);
    for (int k = 0; k < c.raised_while_held; ++k) {
      raised.push_back(raise_new(kinds[1 + k % 2]));
      if (c.absorb_each) {
        held.absorb();
        EXPECT_FALSE(PyErr_Occurred());
      }
      expected = expected ? expected : raised.back();
    }
    if (c.absorb_each) {
      EXPECT_EQ(held.any(), expected != nullptr);
    }
    if (c.restore_early) {
      held.restore();
      Py_XDECREF(take_pending());
      raised.push_back(raise_new(kinds[3]));
      held.absorb();
      expected = raised.back();
    }
  }
  PyObject* pending = take_pending();
  EXPECT_EQ(pending, expected);
  Py_XDECREF(pending);
  for (PyObject* error : raised) {
    Py_DECREF(error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holder, HeldErrorCases,
    ::testing::Values(Case{"NoneRaised", false, 0, false, false},
                      Case{"PendingWhenMade", true, 0, false, false},
                      Case{"RaisedWhileHeld", false, 1, true, false},
                      Case{"LaterOnesDropped", true, 2, true, false},
                      Case{"FirstWhileHeldKept", false, 3, true, false},
                      Case{"LeftPendingIsReplaced", true, 1, false, false},
                      Case{"KeptAnewAfterRestore", true, 1, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
