// Module start-up: the function table, the published types, pygame's surface interface, the
// random seed and the engine modules.
#include <Python.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "module/diagnostics.h"
#include "module/export.h"
#include "module/pygame_bridge.h"
#include "module/ref.h"
#include "module/registration.h"
#include "module/registry.h"
#include "pixels/rectangles.h"
#include "resources/sprites.h"
#include "resources/transforms.h"
#include "room/frame.h"
#include "room/instancelist.h"
#include "room/tavroom.h"
#include "room/tiles.h"
#include "values/floatlist8.h"
#include "values/tavvar.h"

namespace {

#define PELAKITE_FUNCTION(name, impl, doc) {name, (PyCFunction)(impl), METH_VARARGS, doc}

// Every function visible to Python, in the order in which the engine documents them.
PyMethodDef pelakite_functions[] = {
    PELAKITE_FUNCTION("breakable", py_breakable, "A hook for GDB."),
    PELAKITE_FUNCTION("fast_draw_gradient_v", py_fast_draw_gradient_v,
                      "Draw a vertical gradient, with alpha blending."),
    PELAKITE_FUNCTION("fast_draw_gradients_vc", py_fast_draw_gradients_vc,
                      "Draw a vertical translucent gradient, then fill translucently."),
    PELAKITE_FUNCTION("fast_draw_gradients_vv", py_fast_draw_gradients_vv,
                      "Draw two vertical translucent gradients."),
    PELAKITE_FUNCTION("fast_draw_gradients_vcv", py_fast_draw_gradients_vcv,
                      "Draw a vertical gradient, a constant, and another vgrad, each alphablent."),
    PELAKITE_FUNCTION("fast_draw_gradients_vcvvc", py_fast_draw_gradients_vcvvc,
                      "More complex gradients."),
    PELAKITE_FUNCTION("fast_draw_rectangle_color", py_fast_draw_rectangle_color,
                      "Draw a rectangle with a colour at each corner, filled or outlined."),
    PELAKITE_FUNCTION("draw_rectangle", py_draw_rectangle, "Draw a rectangle."),
    PELAKITE_FUNCTION("fill_translucent", py_fill_translucent,
                      "Draw a rectangle, possibly with alpha blending."),
    PELAKITE_FUNCTION("init_subsystems", py_init_subsystems, "Initialize the subsystem variables."),
    PELAKITE_FUNCTION("flip_vh", py_flip_vh, "Flip a surface."),
    PELAKITE_FUNCTION("flip_v", py_flip_v, "Flip a surface."),
    PELAKITE_FUNCTION("flip_h", py_flip_h, "Flip a surface."),
    PELAKITE_FUNCTION("rotoscale", py_rotoscale,
                      "Rotate and scale a Pygame surface; return a new Pygame surface."),
    PELAKITE_FUNCTION("scale", py_scale, "Scale a Pygame surface."),
    PELAKITE_FUNCTION("set_SDL_screen", py_set_SDL_screen,
                      "Register the pygame Surface of the display as the drawing target."),
    PELAKITE_FUNCTION("RegisterInstancesDict", py_RegisterInstancesDict, "Store data for InstanceList."),
    PELAKITE_FUNCTION("TavSprite_from_surface", py_TavSprite_from_surface,
                      "Create a new TavSprite from a Pygame surface."),
    PELAKITE_FUNCTION("Room_Draw", py_Room_Draw, "Draw the current room."),
    PELAKITE_FUNCTION("draw_sprite_ext", py_draw_sprite_ext, "Draw a sprite."),
    {nullptr, nullptr, 0, nullptr},
};

#undef PELAKITE_FUNCTION

struct PublishedType {
  const char* name;
  PyTypeObject* type;
  const char* not_ready;  // the line written when readying fails, or null for none
  PyTypeObject* base = nullptr;  // the base type set just before readying, if any
};

// Readied and published in this order; the first that fails to become ready ends the list.
const PublishedType published_types[] = {
    {"TavVar", &TavVar_Type, nullptr},
    {"TavSprite", &TavSprite_Type, "TavSprite_Type not ready.\n"},
    {"BackgroundData", &BackgroundData_Type, "BackgroundData_Type not ready.\n"},
    {"RoomTileData", &RoomTileData_Type, "RoomTileData_Type not ready.\n"},
    {"InstanceList", &InstanceList_Type, nullptr, &PyList_Type},
    {"TavRoom", &TavRoom_Type, "TavRoom_Type not ready.\n"},
    {"Floatlist8", &Floatlist8_Type, "Floatlist8_Type not ready.\n"},
    {nullptr, nullptr, nullptr},
};

PyModuleDef pelakite_module = {
    PyModuleDef_HEAD_INIT, "pelakite", nullptr, -1, pelakite_functions,
    nullptr, nullptr, nullptr, nullptr,
};

// Keeps the first failure of start-up while the remaining steps run, as the engine expects
// every step to have been attempted; the import then fails with that error.
class FirstError {
 public:
  void keep() {
    if (PyErr_Occurred()) {
      if (type_ == nullptr) {
        PyErr_Fetch(&type_, &value_, &traceback_);
      } else {
        PyErr_Clear();
      }
    }
  }
  bool any() const { return type_ != nullptr; }
  void restore() { PyErr_Restore(type_, value_, traceback_); }

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

void publish_types(PyObject* module) {
  for (const PublishedType* entry = published_types; entry->name != nullptr; ++entry) {
    if (entry->base != nullptr) {
      entry->type->tp_base = reinterpret_cast<PyTypeObject*>(
          Py_NewRef(reinterpret_cast<PyObject*>(entry->base)));
    }
    if (PyType_Ready(entry->type) < 0) {
      if (entry->not_ready != nullptr) {
        diag_err("%s", entry->not_ready);
      }
      return;
    }
    Py_INCREF(entry->type);
    if (PyModule_AddObject(module, entry->name, reinterpret_cast<PyObject*>(entry->type)) < 0) {
      Py_DECREF(entry->type);
      return;
    }
  }
}

uint32_t read_urandom_word() {
  uint32_t word = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    if (read(fd, &word, sizeof word) != static_cast<ssize_t>(sizeof word)) {
      word = 0;  // a short read gives no usable word
    }
    close(fd);
  }
  return word;
}

// Learns the type of particle handles from one made and released at once.
void learn_handle_type() {
  static char record;
  Ref handle = Ref::steal(PyCapsule_New(&record, "pelakite.CParticleType", nullptr));
  if (handle) {
    g_handle_type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(handle.get())));
  }
}

void find_engine_modules() {
  tav6 = Py_XNewRef(PyImport_AddModule("tav6"));
  tavapi = Py_XNewRef(PyImport_AddModule("tavapi"));
  if (tavapi != nullptr) {
    tavapi__dict__ = PyObject_GetAttrString(tavapi, "__dict__");
  }
}

}  // namespace

PyMODINIT_FUNC PyInit_pelakite(void) {
  Ref module = Ref::steal(PyModule_Create(&pelakite_module));
  if (!module) {
    return nullptr;
  }
  FirstError failure;
  TavVar_Type.tp_new = TavVar_new;
  publish_types(module.get());
  failure.keep();
  bind_pygame_api(pygame_api_slots);
  failure.keep();
  pelakite_init_rooms();
  failure.keep();
  uint32_t word = read_urandom_word();
  learn_handle_type();
  failure.keep();
  srand48(pelakite_seed(word, static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getppid())));
  find_engine_modules();
  failure.keep();
  if (failure.any()) {
    failure.restore();
    return nullptr;
  }
  return module.release();
}
