// The module functions through which the engine registers its instances and its display,
// starts SDL's video, and the disabled native draw_sprite_ext.
#include "bindings/host/registration.h"

#include <SDL.h>

#include <array>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registry.h"
#include "support/diagnostics.h"
#include "sdl/sdl_compat.h"

namespace {

// Expands each entry of a list to its quoted name; the position in the list becomes the index k
// used at registration.
#define PELAKITE_NAME_STRING(name) #name,
constexpr const char* kTav6Names[] = {PELAKITE_TAV6_ENTRIES(PELAKITE_NAME_STRING)};
constexpr const char* kTavapiNames[] = {PELAKITE_TAVAPI_ENTRIES(PELAKITE_NAME_STRING)};
#undef PELAKITE_NAME_STRING

// Expands the same lists to the addresses of the matching globals, so slot k here is the variable
// for name k above. Both arrays must come from one list, or values would land in the wrong
// globals.
#define PELAKITE_ENTRY_ADDRESS(name) &tav6_##name,
PyObject** const kTav6Entries[] = {PELAKITE_TAV6_ENTRIES(PELAKITE_ENTRY_ADDRESS)};
#undef PELAKITE_ENTRY_ADDRESS
#define PELAKITE_ENTRY_ADDRESS(name) &tavapi_##name,
PyObject** const kTavapiEntries[] = {PELAKITE_TAVAPI_ENTRIES(PELAKITE_ENTRY_ADDRESS)};
#undef PELAKITE_ENTRY_ADDRESS

constexpr size_t kTav6Count = std::size(kTav6Names);
constexpr size_t kTavapiCount = std::size(kTavapiNames);

// Hands the reference held by `value` to the global and leaves `value` empty. Py_XSETREF stores
// the new pointer before dropping the old one, so a destructor run by that drop never finds a
// stale pointer in this entry; a null entry is accepted, as on the first registration.
void replace(PyObject** entry, Ref& value) { Py_XSETREF(*entry, value.release()); }

}  // namespace

PyObject* py_RegisterInstancesDict(PyObject*, PyObject* args) {
  PyObject* objects[4];
  if (!PyArg_ParseTuple(args, "OOOO", &objects[0], &objects[1], &objects[2], &objects[3])) {
    return nullptr;
  }
  // Every lookup is made before anything is stored, so a missing attribute fails the call
  // and leaves the registry exactly as it was.
  std::array<Ref, kTav6Count> tav6_values;
  for (size_t k = 0; k < kTav6Count; ++k) {
    tav6_values[k] = Ref::steal(PyObject_GetAttrString(tav6, kTav6Names[k]));
    if (!tav6_values[k]) {
      return nullptr;
    }
  }
  std::array<Ref, kTavapiCount> tavapi_values;
  for (size_t k = 0; k < kTavapiCount; ++k) {
    tavapi_values[k] = Ref::steal(PyObject_GetAttrString(tavapi, kTavapiNames[k]));
    if (!tavapi_values[k]) {
      return nullptr;
    }
  }
  // pygame is reached as an attribute of tavapi, not imported here.
  Ref pygame = Ref::steal(PyObject_GetAttrString(tavapi, "pygame"));
  if (!pygame) {
    return nullptr;
  }
  Ref draw = Ref::steal(PyObject_GetAttrString(pygame.get(), "draw"));
  // When `draw` is null its lookup error is still set, so passing null on lets the one check below
  // cover both lookups.
  Ref rect = Ref::steal(draw ? PyObject_GetAttrString(draw.get(), "rect") : nullptr);
  if (!rect) {
    return nullptr;
  }
  Ref surface_type = Ref::steal(PyObject_GetAttrString(pygame.get(), "Surface"));
  if (!surface_type) {
    return nullptr;
  }

  PyObject** instance_entries[] = {&g_instances_dict, &g_instance_type_1, &g_instance_type_2,
                                   &g_instance_type_3};
  for (int k = 0; k < 4; ++k) {
    // The parser only lends the arguments, so they are borrowed into a Ref, not stolen, before the
    // global takes them over.
    Ref held = Ref::borrow(objects[k]);
    replace(instance_entries[k], held);
  }
  for (size_t k = 0; k < kTav6Count; ++k) {
    replace(kTav6Entries[k], tav6_values[k]);
  }
  for (size_t k = 0; k < kTavapiCount; ++k) {
    replace(kTavapiEntries[k], tavapi_values[k]);
  }
  replace(&pygame_draw_rect, rect);
  replace(&pygame_Surface, surface_type);
  Py_RETURN_NONE;
}

PyObject* py_set_SDL_screen(PyObject*, PyObject* args) {
  PyObject* surface_object;
  if (!PyArg_ParseTuple(args, "O", &surface_object)) {
    return nullptr;
  }
  SDL_Surface* surface = surface_arg(surface_object, "set_SDL_screen() argument");
  if (surface == nullptr) {
    return nullptr;
  }
  // The global needs a reference of its own, because the argument's lasts only for the call.
  Py_INCREF(surface_object);
  Py_XSETREF(g_screen_surface, surface_object);
  const SDL_PixelFormat* format = surface->format;
  // White has every colour bit set in the screen's own pixel layout: with 5-6-5 masks, 0xF800 |
  // 0x07E0 | 0x001F gives 0xFFFF. The alpha mask is left out.
  COLOR_WHITE = format->Rmask | format->Gmask | format->Bmask;
  Py_RETURN_NONE;
}

PyObject* py_init_subsystems(PyObject*, PyObject*) {
  sdl12::InitSubSystem(SDL_INIT_VIDEO);  // the result is not examined
  Py_RETURN_NONE;
}

PyObject* py_draw_sprite_ext(PyObject*, PyObject*) {
  diag_err(
      "This does not behave properly on Mac, and does not provide the desired speed boost on "
      "Linux.\n");
  return nullptr;  // disabled on purpose: no exception, the interpreter reports SystemError
}
