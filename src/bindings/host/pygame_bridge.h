// pygame's native surface interface: binding its exported slots, wrapping SDL surfaces into
// pygame Surfaces, and taking the SDL surface out of a Surface argument.
#pragma once

#include <Python.h>
#include <SDL.h>

#include "bindings/host/registry.h"
#include "sdl/sdl_owner.h"

// Layout of pygame 2's pgSurfaceObject (pygame/include/_pygame.h).
struct PgSurfaceObject {
  PyObject_HEAD SDL_Surface* surf;
};

// Copies pygame.surface's first three and pygame.surflock's five exported entries into
// slots[0..7], and keeps pygame.surface's fourth entry (which attaches an SDL surface to a
// Surface) for wrapping. A module that cannot be imported leaves its entries empty and its error
// pending.
void bind_pygame_api(void* slots[8]);

// Fills rooms_pygame_api_slots; called once by the module's initialisation.
void pelakite_init_rooms();

// A new pygame Surface that owns `surface`. The surface is always handed over: to the new
// Surface, or, when none is made, freed here. A null surface fails with an error naming SDL's
// last error instead of producing a Surface that wraps nothing.
PyObject* PySurface_FromSurface(SurfacePtr surface);
// The same through the room drawing's copy of the interface.
PyObject* rooms_PySurface_FromSurface(SurfacePtr surface);

// pygame's Surface type from the bound interface, or null before binding.
PyTypeObject* pygame_surface_type();
// True when obj is a pygame Surface (or a subclass). Inline, as surface_or_null: the particle
// paths ask it for every particle.
inline bool is_pygame_surface(PyObject* obj) {
  auto* type = static_cast<PyTypeObject*>(pygame_api_slots[0]);
  return type != nullptr && PyObject_TypeCheck(obj, type);
}
// The SDL surface inside a pygame Surface, or null (no error set) for anything else.
inline SDL_Surface* surface_or_null(PyObject* obj) {
  return is_pygame_surface(obj) ? reinterpret_cast<PgSurfaceObject*>(obj)->surf : nullptr;
}
// The SDL surface inside a pygame Surface. Anything else fails with TypeError naming `what`;
// a Surface whose SDL surface is gone (display quit) fails with ValueError.
SDL_Surface* surface_arg(PyObject* obj, const char* what);
// The SDL surface inside an object known to be a pygame Surface, or null once it has none.
SDL_Surface* pixels_of_surface(PyObject* surface);
