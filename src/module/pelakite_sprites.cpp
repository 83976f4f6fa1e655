// The pelakite_sprites module: the sprite natives as Python functions. The functions live in
// pelakite itself, which publishes their table as __sprites_api__, so both modules share one
// registry, screen and sprite type.
#include <Python.h>

#include "bindings/resources/sprites_api.h"

namespace {

PyModuleDef sprites_module = {
    PyModuleDef_HEAD_INIT, "pelakite_sprites",
    "The sprite scale cache's preparation of frames, as a Python function.",
    -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_pelakite_sprites(void) {
  auto* functions = static_cast<PyMethodDef*>(PyCapsule_Import(kSpritesApiCapsule, 0));
  if (functions == nullptr) {
    return nullptr;
  }
  sprites_module.m_methods = functions;
  return PyModule_Create(&sprites_module);
}
