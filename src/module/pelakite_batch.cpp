// The pelakite_batch module: pelakite's batch functions under a module of their own. The
// functions live in pelakite itself, which publishes their table as __batch_api__, so both
// modules share one registry, screen, type records, caches and counters.
#include <Python.h>

namespace {

PyModuleDef batch_module = {
    PyModuleDef_HEAD_INIT, "pelakite_batch",
    "Particles stepped and drawn a whole list at a time, byte for byte as one call per particle.",
    -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_pelakite_batch(void) {
  auto* functions =
      static_cast<PyMethodDef*>(PyCapsule_Import("pelakite.__batch_api__", 0));
  if (functions == nullptr) {
    return nullptr;
  }
  batch_module.m_methods = functions;
  return PyModule_Create(&batch_module);
}
