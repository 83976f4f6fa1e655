// The engine started once in an interpreter embedded in the test binary, with the binary's own
// copy of the module, so that a test can set and read the module's state directly. The display
// is 40 x 30; `pk`, `screen`, `tav6` and `tavapi` are names of __main__.
#pragma once

#include <Python.h>

#include <cstdlib>
#include <string>

extern "C" PyObject* PyInit_pelakite(void);
extern "C" PyObject* PyInit_pelakite_sprites(void);

// True when the engine runs; false (with the traceback printed) when it could not start, or
// when another test had started an interpreter without the module first.
inline bool start_embedded_engine() {
  static const bool started = [] {
    if (Py_IsInitialized()) {
      return false;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("PYGAME_HIDE_SUPPORT_PROMPT", "1", 1);
    PyImport_AppendInittab("pelakite", PyInit_pelakite);
    PyImport_AppendInittab("pelakite_sprites", PyInit_pelakite_sprites);
    Py_Initialize();
    const std::string start = "import sys\nsys.path.insert(0, '" +
                              std::string(PELAKITE_ENGINE_DIR) +
                              "')\n"
                              "import boot, pygame, tav6, tavapi\n"
                              "pk, screen = boot.start((40, 30))\n";
    return PyRun_SimpleString(start.c_str()) == 0;
  }();
  return started;
}

// Runs Python statements in __main__ that assert what they check; false (with the traceback
// printed) when any assertion fails.
inline bool run_python(const std::string& code) {
  return PyRun_SimpleString(code.c_str()) == 0;
}
