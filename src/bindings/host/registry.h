// The host registry: everything the module needs from the engine and the display, as named
// globals. Initialisation fills the module entries; RegisterInstancesDict and set_SDL_screen
// fill the rest. Object entries hold one reference each for the life of the process.
#pragma once

#include <Python.h>
#include <SDL.h>

#include <cstdint>

// Engine callables cached by RegisterInstancesDict, in lookup order, and EV_DRAW, the number
// of the draw event among an object's events: registry entry tav6_<name> holds tav6.<name>.
#define PELAKITE_TAV6_ENTRIES(X)                                                           \
  X(SpriteData_load_images) X(BackgroundData_load_images) X(Room_Compile) X(Room_Create)   \
  X(Room_InitializeBackgrounds) X(Room_AddInstance) X(Room_AddDrawnInstance)                \
  X(Room_ResortDrawnObjects) X(Room_SetBackgroundIndex) X(Room_StepAlarms)                  \
  X(Room_MoveInstances) X(Room_HandleCollisions) X(Room_StepEvents) X(Room_DrawBackgrounds) \
  X(Room_RenderBackground) X(Room_Leave) X(Room_MouseButtonDown) X(Room_MouseButtonUp)      \
  X(Room_HandleKeyrelease) X(Room_HandleKeypress) X(EV_DRAW)

// Registry entry tavapi_<name> holds tavapi.<name>.
#define PELAKITE_TAVAPI_ENTRIES(X) \
  X(draw_sprite_ext) X(py_ParticleSystem) X(py_draw_props) X(py_self_stack)

// Module references, set at initialisation.
extern PyObject* tav6;
extern PyObject* tavapi;
extern PyObject* tavapi__dict__;
extern PyObject* g_handle_type;

// The display's pygame Surface, set by set_SDL_screen. Its SDL surface is read at each use
// (current_screen): pygame points the same Surface at a new SDL surface when the display mode
// changes and frees the old one, so a copy of the pointer would outlive its pixels.
extern PyObject* g_screen_surface;
extern uint32_t COLOR_WHITE;

// Set by RegisterInstancesDict.
extern PyObject* g_instances_dict;
extern PyObject* g_instance_type_1;
extern PyObject* g_instance_type_2;
extern PyObject* g_instance_type_3;
#define PELAKITE_DECLARE_ENTRY(name) extern PyObject* tav6_##name;
PELAKITE_TAV6_ENTRIES(PELAKITE_DECLARE_ENTRY)
#undef PELAKITE_DECLARE_ENTRY
#define PELAKITE_DECLARE_ENTRY(name) extern PyObject* tavapi_##name;
PELAKITE_TAVAPI_ENTRIES(PELAKITE_DECLARE_ENTRY)
#undef PELAKITE_DECLARE_ENTRY
extern PyObject* pygame_draw_rect;
extern PyObject* pygame_Surface;

// pygame's exported surface interface: entries 0-2 from pygame.surface, 3-7 from
// pygame.surflock. The module core and the room drawing each keep a copy.
extern void* pygame_api_slots[8];
extern void* rooms_pygame_api_slots[8];

// Returns the entry, or null with a RuntimeError naming what the engine has not registered yet.
PyObject* registry_entry(PyObject* entry, const char* name);
// The display's SDL surface now, or null (no error) before set_SDL_screen or once the display
// has quit. Not to be kept across anything that can run Python code.
SDL_Surface* current_screen();
// The same, or null with a RuntimeError naming which of the two it is.
SDL_Surface* registry_screen();
