// The pelakite_batch module: pelakite's batch functions under a module of their own. The
// functions live in pelakite itself, which publishes their table as __batch_api__, so both
// modules share one registry, screen, type records, caches and counters.
#include "module/capsule_module.h"

namespace {

PyModuleDef batch_module = capsule_module_def(
    "pelakite_batch",
    "Particles stepped and drawn a whole list at a time, byte for byte as one call per particle.");

}  // namespace

PyMODINIT_FUNC PyInit_pelakite_batch(void) {
  return create_from_capsule(batch_module, "pelakite.__batch_api__");
}
