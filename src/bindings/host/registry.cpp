// The host registry's globals, and the checked ways of reading the engine entries and the
// display.
#include "bindings/host/registry.h"

#include "bindings/host/pygame_bridge.h"

// The object globals start null, which registry_entry reads as not registered yet.
PyObject* tav6 = nullptr;
PyObject* tavapi = nullptr;
PyObject* tavapi__dict__ = nullptr;
PyObject* g_handle_type = nullptr;

PyObject* g_screen_surface = nullptr;
uint32_t COLOR_WHITE = 0xFFFFFF;

PyObject* g_instances_dict = nullptr;
PyObject* g_instance_type_1 = nullptr;
PyObject* g_instance_type_2 = nullptr;
PyObject* g_instance_type_3 = nullptr;
// The list macro expands to one definition per name, so X(EV_DRAW) becomes tav6_EV_DRAW, matching
// the extern the header makes from the same list.
#define PELAKITE_DEFINE_ENTRY(name) PyObject* tav6_##name = nullptr;
PELAKITE_TAV6_ENTRIES(PELAKITE_DEFINE_ENTRY)
#undef PELAKITE_DEFINE_ENTRY
#define PELAKITE_DEFINE_ENTRY(name) PyObject* tavapi_##name = nullptr;
PELAKITE_TAVAPI_ENTRIES(PELAKITE_DEFINE_ENTRY)
#undef PELAKITE_DEFINE_ENTRY
PyObject* pygame_draw_rect = nullptr;
PyObject* pygame_Surface = nullptr;

// While slot 0 is null, is_pygame_surface answers false for every object.
void* pygame_api_slots[8] = {};
void* rooms_pygame_api_slots[8] = {};

// Adds no reference: the caller borrows the registry's own.
PyObject* registry_entry(PyObject* entry, const char* name) {
  if (entry == nullptr) {
    PyErr_Format(PyExc_RuntimeError,
                 "pelakite: %s is not registered yet (call RegisterInstancesDict first)", name);
  }
  return entry;
}

// pixels_of_surface casts without a type check, so g_screen_surface must be null or a pygame
// Surface.
SDL_Surface* current_screen() {
  return g_screen_surface != nullptr ? pixels_of_surface(g_screen_surface) : nullptr;
}

SDL_Surface* registry_screen() {
  SDL_Surface* screen = current_screen();
  if (screen == nullptr) {
    // current_screen returns null for both causes, so the global is tested again to pick the
    // message.
    PyErr_SetString(PyExc_RuntimeError,
                    g_screen_surface == nullptr
                        ? "pelakite: no display surface registered yet (call set_SDL_screen first)"
                        : "pelakite: the registered display surface is gone (display quit)");
  }
  return screen;
}
