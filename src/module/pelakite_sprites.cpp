// The pelakite_sprites module: the sprite natives as Python functions. The functions live in
// pelakite itself, which publishes their table as __sprites_api__, so both modules share one
// registry, screen and sprite type.
#include "bindings/room/sprites_api.h"
#include "module/capsule_module.h"

namespace {

PyModuleDef sprites_module = capsule_module_def(
    "pelakite_sprites",
    "The sprite scale cache's preparation of frames and the engine's sprite drawing, as Python "
    "functions.");

}  // namespace

PyMODINIT_FUNC PyInit_pelakite_sprites(void) {
  return create_from_capsule(sprites_module, kSpritesApiCapsule);
}
