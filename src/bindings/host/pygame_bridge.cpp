// pygame's native surface interface: the bound slots, Surface wrapping and the SDL surface
// inside a Surface argument.
#include "bindings/host/pygame_bridge.h"

#include <cstring>
#include <utility>

#include "bindings/host/ref.h"
#include "bindings/host/registry.h"

namespace {

// Entry 3 of pygame.surface's interface: attaches an SDL surface to a Surface object.
using SurfaceSet = int (*)(PgSurfaceObject*, SDL_Surface*, int owner);
SurfaceSet g_surface_set = nullptr;

// Copies `count` entries of the module's interface into slots[first...]; returns the whole
// interface, or null when the module or its capsule is missing.
void** copy_slots(const char* module_name, void* slots[8], int first, int count) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) {
    return nullptr;
  }
  PyObject* dict = PyModule_GetDict(module.get());
  PyObject* capsule = dict ? PyDict_GetItemString(dict, "_PYGAME_C_API") : nullptr;
  if (capsule == nullptr || !PyCapsule_CheckExact(capsule)) {
    return nullptr;
  }
  void** api = static_cast<void**>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
  if (api == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  memcpy(slots + first, api, sizeof(void*) * count);
  return api;
}

PyObject* wrap(void* const slots[8], SurfacePtr surface) {
  if (surface == nullptr) {
    PyErr_Format(PyExc_RuntimeError, "pelakite: no surface to wrap (SDL: %s)", SDL_GetError());
    return nullptr;
  }
  auto* type = static_cast<PyTypeObject*>(slots[0]);
  if (type == nullptr || g_surface_set == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "pelakite: pygame's surface interface is not bound");
    return nullptr;
  }
  // What entry 1 does, with the check it lacks: pygame 2.1.2 attaches the surface to the new
  // object without looking whether one was made, and crashes when the allocation fails.
  Ref wrapped = Ref::steal(type->tp_new(type, nullptr, nullptr));
  if (!wrapped ||
      g_surface_set(reinterpret_cast<PgSurfaceObject*>(wrapped.get()), surface.get(), 1) != 0) {
    return nullptr;
  }
  surface.release();  // the Surface owns it now
  return wrapped.release();
}

}  // namespace

void bind_pygame_api(void* slots[8]) {
  void** surface_api = copy_slots("pygame.surface", slots, 0, 3);
  if (PyErr_Occurred()) {
    return;
  }
  if (surface_api != nullptr) {
    g_surface_set = reinterpret_cast<SurfaceSet>(surface_api[3]);
  }
  copy_slots("pygame.surflock", slots, 3, 5);
}

void pelakite_init_rooms() { bind_pygame_api(rooms_pygame_api_slots); }

PyObject* PySurface_FromSurface(SurfacePtr surface) {
  return wrap(pygame_api_slots, std::move(surface));
}

PyObject* rooms_PySurface_FromSurface(SurfacePtr surface) {
  return wrap(rooms_pygame_api_slots, std::move(surface));
}

PyTypeObject* pygame_surface_type() { return static_cast<PyTypeObject*>(pygame_api_slots[0]); }

SDL_Surface* surface_arg(PyObject* obj, const char* what) {
  if (!is_pygame_surface(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be a pygame Surface, not %.200s", what,
                 Py_TYPE(obj)->tp_name);
    return nullptr;
  }
  SDL_Surface* surface = pixels_of_surface(obj);
  if (surface == nullptr) {
    PyErr_Format(PyExc_ValueError, "%s is a Surface without pixels (display quit?)", what);
  }
  return surface;
}

SDL_Surface* pixels_of_surface(PyObject* surface) {
  return reinterpret_cast<PgSurfaceObject*>(surface)->surf;
}
