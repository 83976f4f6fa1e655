// The module functions through which the engine registers itself and its display.
#pragma once

#include <Python.h>

#include <cstdint>

PyObject* py_RegisterInstancesDict(PyObject* self, PyObject* args);
PyObject* py_set_SDL_screen(PyObject* self, PyObject* args);
PyObject* py_init_subsystems(PyObject* self, PyObject* args);
PyObject* py_draw_sprite_ext(PyObject* self, PyObject* args);

// The generator's seed from the /dev/urandom word and the process ids, in 32 bits.
constexpr uint32_t pelakite_seed(uint32_t word, uint32_t pid, uint32_t ppid) {
  return (ppid << 16) ^ (word ^ pid);
}
