// Module start-up: the function table, the published types, pygame's surface interface, the
// random seed and the engine modules.
#include <Python.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "bindings/host/held_error.h"
#include "bindings/host/pygame_bridge.h"
#include "bindings/host/ref.h"
#include "bindings/host/registration.h"
#include "bindings/host/registry.h"
#include "bindings/host/signature.h"
#include "bindings/particles/particles.h"
#include "bindings/pixels/rectangles.h"
#include "bindings/resources/sprites.h"
#include "bindings/room/sprites_api.h"
#include "bindings/resources/transforms.h"
#include "bindings/room/frame.h"
#include "bindings/room/instancelist.h"
#include "bindings/room/tavroom.h"
#include "bindings/room/tiles.h"
#include "bindings/values/floatlist8.h"
#include "bindings/values/tavvar.h"
#include "module/fastpaths.h"
#include "support/diagnostics.h"
#include "support/export.h"

namespace {

// Calling breakable() from Python reaches a breakpoint set here at a moment the script chooses;
// beyond the debug line it changes nothing and returns None.
PyObject* py_breakable(PyObject*, PyObject*) {
  debug("breakable\n");
  Py_RETURN_NONE;
}

// Builds one table entry for a function that takes its positional arguments as a tuple. The name
// is given once and serves both the entry and the signature, so the two cannot drift apart. The
// signature and the doc are joined as adjacent string literals, so both must be literals. A
// function with another calling convention needs its entry written out, as
// CParticle_dec_ttl_and_render has for METH_FASTCALL.
#define PELAKITE_FUNCTION(name, impl, parameters, doc) \
  {name, (PyCFunction)(impl), METH_VARARGS, PELAKITE_SIGNATURE(name, parameters) doc}

// Every function visible to Python, in the order in which the engine documents them.
PyMethodDef pelakite_functions[] = {
    PELAKITE_FUNCTION("breakable", py_breakable,
                      "$module, /",
                      "A hook for GDB."),
    PELAKITE_FUNCTION("fast_draw_gradient_v", py_fast_draw_gradient_v,
                      "$module, surface, x1, y1, x2, y2, top, bottom, alpha, /",
                      "Draw a vertical gradient, with alpha blending."),
    PELAKITE_FUNCTION("fast_draw_gradients_vc", py_fast_draw_gradients_vc,
                      "$module, surface, x1, y1, x2, y2, top, bottom, gradient_alpha, color, "
                      "color_alpha, /",
                      "Draw a vertical translucent gradient, then fill translucently."),
    PELAKITE_FUNCTION("fast_draw_gradients_vv", py_fast_draw_gradients_vv,
                      "$module, surface, x1, y1, x2, y2, top1, bottom1, alpha1, top2, bottom2, "
                      "alpha2, /",
                      "Draw two vertical translucent gradients."),
    PELAKITE_FUNCTION("fast_draw_gradients_vcv", py_fast_draw_gradients_vcv,
                      "$module, surface, x1, y1, x2, y2, top1, bottom1, alpha1, color, "
                      "color_alpha, top2, bottom2, alpha2, /",
                      "Draw a vertical gradient, a constant, and another vgrad, each alphablent."),
    PELAKITE_FUNCTION("fast_draw_gradients_vcvvc", py_fast_draw_gradients_vcvvc,
                      "$module, surface, x1, y1, x2, y2, top1, bottom1, alpha1, color1, "
                      "color_alpha1, top2, bottom2, alpha2, top3, bottom3, alpha3, color2, "
                      "color_alpha2, /",
                      "More complex gradients."),
    PELAKITE_FUNCTION("fast_draw_rectangle_color", py_fast_draw_rectangle_color,
                      "$module, x1, y1, x2, y2, c1, c2, c3, c4, alpha, outline, /",
                      "Draw a rectangle with a colour at each corner, filled or outlined."),
    PELAKITE_FUNCTION("draw_rectangle", py_draw_rectangle,
                      "$module, x1, y1, x2, y2, outline=0.0, /",
                      "Draw a rectangle."),
    PELAKITE_FUNCTION("fill_translucent", py_fill_translucent,
                      "$module, surface, x1, y1, x2, y2, color, alpha, /",
                      "Draw a rectangle, possibly with alpha blending."),
    PELAKITE_FUNCTION("init_subsystems", py_init_subsystems,
                      "$module, /",
                      "Initialize the subsystem variables."),
    PELAKITE_FUNCTION("CParticle_new", py_CParticle_new,
                      "$module, ptype, x, y, /",
                      "Create a new particle."),
    PELAKITE_FUNCTION("CParticle_new_size_color", py_CParticle_new_size_color,
                      "$module, ptype, x, y, size, color, /",
                      "Create a new particle of a given size and color."),
    PELAKITE_FUNCTION("CParticle_step", py_CParticle_step,
                      "$module, particle, /",
                      "Per-particle step function."),
    PELAKITE_FUNCTION("CParticle_dec_ttl", py_CParticle_dec_ttl,
                      "$module, particle, /",
                      "Decrement the particle TTL and return the new value."),
    {"CParticle_dec_ttl_and_render",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_CParticle_dec_ttl_and_render)),
     METH_FASTCALL,
     PELAKITE_SIGNATURE("CParticle_dec_ttl_and_render", "$module, particle, xoffset, yoffset, /")
     "Decrement the particle TTL and render if the particle still should exist."},
    PELAKITE_FUNCTION("CParticle_attach_beancounter", py_CParticle_attach_beancounter,
                      "$module, particle, beancounter, /",
                      "Attach a beancounter to the particle.  The beancounter will be increased.  "
                      "Destroying the particle will decrease it.  If there is a preexisting "
                      "beancounter, it will be decreased."),
    PELAKITE_FUNCTION("CParticle_type_cache_clear", py_CParticle_type_cache_clear,
                      "$module, ptype, /",
                      "Remove cache of prerendered particle surfaces for this type."),
    PELAKITE_FUNCTION("flip_vh", py_flip_vh,
                      "$module, surface, /",
                      "Flip a surface."),
    PELAKITE_FUNCTION("flip_v", py_flip_v,
                      "$module, surface, /",
                      "Flip a surface."),
    PELAKITE_FUNCTION("flip_h", py_flip_h,
                      "$module, surface, /",
                      "Flip a surface."),
    PELAKITE_FUNCTION("part_type_alpha2", py_part_type_alpha2,
                      "$module, ptype, alpha1, alpha2, /",
                      "Set start and end alphas, linear interpolation."),
    PELAKITE_FUNCTION("part_type_alpha3", py_part_type_alpha3,
                      "$module, ptype, alpha1, alpha2, alpha3, /",
                      "Set start/half/end alphas."),
    PELAKITE_FUNCTION("part_type_blend", py_part_type_blend,
                      "$module, ptype, additive, /",
                      "Set particle blend mode flag."),
    PELAKITE_FUNCTION("part_type_color3", py_part_type_color3,
                      "$module, ptype, color1, color2, color3, /",
                      "Lowlevel color3 implementation.  Expects ints."),
    PELAKITE_FUNCTION("part_type_create", py_part_type_create,
                      "$module, /",
                      "Create a new particle type and return its handle."),
    PELAKITE_FUNCTION("part_type_direction", py_part_type_direction,
                      "$module, ptype, dir_min, dir_max, dir_incr, dir_wiggle, /",
                      "Set the direction min/max/incr/wiggle."),
    PELAKITE_FUNCTION("part_type_gravity", py_part_type_gravity,
                      "$module, ptype, grav_amount, grav_dir, /",
                      "Set the gravity strength and angle."),
    PELAKITE_FUNCTION("part_type_life", py_part_type_life,
                      "$module, ptype, life_min, life_max, /",
                      "Set the particle minimum and maximum lifespan in frames."),
    PELAKITE_FUNCTION("part_type_orientation", py_part_type_orientation,
                      "$module, ptype, ang_min, ang_max, ang_incr, ang_wiggle, ang_relative, /",
                      "Set the orientation min/max/incr/wiggle/relativity for this particle type."),
    PELAKITE_FUNCTION("part_type_scale", py_part_type_scale,
                      "$module, ptype, xscale, yscale, /",
                      "Set the x and y scale factors for the particle type."),
    PELAKITE_FUNCTION("part_type_shape", py_part_type_shape,
                      "$module, ptype, shape, /",
                      "Set the shape of a particle type."),
    PELAKITE_FUNCTION("part_type_size", py_part_type_size,
                      "$module, ptype, size_min, size_max, size_incr, size_wiggle, /",
                      "Set min/max/incr/wiggle for particle size."),
    PELAKITE_FUNCTION("part_type_speed", py_part_type_speed,
                      "$module, ptype, speed_min, speed_max, speed_incr, speed_wiggle, /",
                      "Set min/max/incr/wiggle por particle speed."),
    PELAKITE_FUNCTION("part_type_sprite", py_part_type_sprite,
                      "$module, ptype, sprite, animat, stretch, random, /",
                      "Set particle type to use a sprite/animated/stretched/random"),
    PELAKITE_FUNCTION("rotoscale", py_rotoscale,
                      "$module, surface, xscale, yscale, angle, /",
                      "Rotate and scale a Pygame surface; return a new Pygame surface."),
    PELAKITE_FUNCTION("scale", py_scale,
                      "$module, surface, xscale, yscale, /",
                      "Scale a Pygame surface."),
    PELAKITE_FUNCTION("set_SDL_screen", py_set_SDL_screen,
                      "$module, surface, /",
                      "Register the pygame Surface of the display as the drawing target."),
    PELAKITE_FUNCTION("RegisterInstancesDict", py_RegisterInstancesDict,
                      "$module, instances, type1, type2, type3, /",
                      "Store data for InstanceList."),
    PELAKITE_FUNCTION("TavSprite_from_surface", py_TavSprite_from_surface,
                      "$module, surface, name=None, /",
                      "Create a new TavSprite from a Pygame surface."),
    PELAKITE_FUNCTION("Room_Draw", py_Room_Draw,
                      "$module, room, screen, /",
                      "Draw the current room."),
    PELAKITE_FUNCTION("draw_sprite_ext", py_draw_sprite_ext,
                      "$module, /, *args",
                      "Draw a sprite."),
    {nullptr, nullptr, 0, nullptr},
};

#undef PELAKITE_FUNCTION

// One row of the table that publish_types walks. The base comes last and has a default, so rows
// that need none leave it out; InstanceList is the only row that sets it, to the list type.
struct PublishedType {
  // The attribute name on the module; a null name marks the end of the table.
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
    {"Beancounter", &Beancounter_Type, "Beancounter_Type not ready.\n"},
    {nullptr, nullptr, nullptr},
};

// The size of -1 tells CPython that the module keeps its state in globals, so it has no per-module
// storage and cannot be set up separately for each sub-interpreter. PyModule_Create adds the
// functions of the table, reading up to its null entry.
PyModuleDef pelakite_module = {
    PyModuleDef_HEAD_INIT, "pelakite", nullptr, -1, pelakite_functions,
    nullptr, nullptr, nullptr, nullptr,
};

// Reports failure only through the pending Python error, which the caller has to collect. Types
// published before the failure stay on the module and later ones are not tried: if BackgroundData
// fails, TavVar and TavSprite are present, while RoomTileData and all after it are missing.
void publish_types(PyObject* module) {
  for (const PublishedType* entry = published_types; entry->name != nullptr; ++entry) {
    // The base has to be in place before PyType_Ready, which inherits slots and builds the method
    // resolution order from it. The type keeps the reference taken here.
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
    // PyModule_AddObject takes over a reference only when it succeeds. One is therefore taken
    // beforehand for the module, and given back here by hand if the call fails.
    Py_INCREF(entry->type);
    if (PyModule_AddObject(module, entry->name, reinterpret_cast<PyObject*>(entry->type)) < 0) {
      Py_DECREF(entry->type);
      return;
    }
  }
}

// Reads four random bytes for the seed. Failure is not a Python error: the result is then 0, and
// the caller still has the process ids to feed into the seed.
uint32_t read_urandom_word() {
  uint32_t word = 0;
  int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    // The signed comparison covers both an error (-1) and a short count such as 2. A short read
    // may already have filled part of the word, hence the reset.
    if (read(fd, &word, sizeof word) != static_cast<ssize_t>(sizeof word)) {
      word = 0;  // a short read gives no usable word
    }
    close(fd);
  }
  return word;
}

// Learns the type of particle handles from one made and released at once.
void learn_handle_type() {
  // The create function is called directly rather than through Python, so it needs the argument
  // tuple the interpreter would have passed, here an empty one.
  Ref no_args = Ref::steal(PyTuple_New(0));
  if (!no_args) {
    return;
  }
  // On failure g_handle_type is left untouched and the error stays pending for the caller to
  // absorb. On success the handle itself lives only until this function returns.
  Ref handle = Ref::steal(py_part_type_create(nullptr, no_args.get()));
  if (handle) {
    // Py_TYPE gives a borrowed reference, so the global takes its own and does not depend on the
    // handle that is about to be released.
    g_handle_type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(handle.get())));
  }
}

// PyImport_AddModule does not import: it returns the entry in sys.modules, or puts a new empty
// module there. Either module may therefore still be empty at this point, and nothing should be
// looked up in it yet. The result is borrowed, so each global takes a reference, and the X form
// lets a null through.
void find_engine_modules() {
  tav6 = Py_XNewRef(PyImport_AddModule("tav6"));
  tavapi = Py_XNewRef(PyImport_AddModule("tavapi"));
  if (tavapi != nullptr) {
    // This is the module's live dict and not a copy, so names that tavapi gains later can be found
    // through it. The global owns the reference.
    tavapi__dict__ = PyObject_GetAttrString(tavapi, "__dict__");
  }
}

}  // namespace

// Runs in two phases. Until the version is set, a failure returns at once. After that each step
// runs even if an earlier one failed, and absorb() follows the steps that can raise, so that the
// next one starts with no error pending. A new step that can raise needs its own absorb() after
// it, or its error would be pending during the step that follows.
PyMODINIT_FUNC PyInit_pelakite(void) {
  Ref module = Ref::steal(PyModule_Create(&pelakite_module));
  if (!module) {
    return nullptr;
  }
  if (PyModule_AddStringConstant(module.get(), "__version__", PELAKITE_VERSION) < 0) {
    return nullptr;
  }
  // Keeps the first failure of start-up while the remaining steps run, as the engine expects
  // every step to have been attempted; the import then fails with that error.
  HeldError failure;
  // Set before publish_types readies the type, because PyType_Ready is what exposes tp_new to
  // Python as __new__.
  TavVar_Type.tp_new = TavVar_new;
  publish_types(module.get());
  failure.absorb();
  bind_pygame_api(pygame_api_slots);
  failure.absorb();
  pelakite_init_rooms();
  failure.absorb();
  // Needs no absorb() after it, since it makes no Python calls and signals failure by returning 0.
  uint32_t word = read_urandom_word();
  learn_handle_type();
  failure.absorb();
  // Seeds the drand48 family, whose state is shared by the whole process. The process id and its
  // parent's go in beside the random word, so the seed has varying input even when that word is 0.
  // The casts turn the signed ids into the unsigned 32-bit values passed on.
  srand48(pelakite_seed(word, static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getppid())));
  find_engine_modules();
  failure.absorb();
  // PyModule_AddObjectRef takes its own reference, unlike PyModule_AddObject above, so the Ref
  // releases this one normally. The result of the add is not tested here because a failure leaves
  // an error pending, which the absorb() below collects. The two blocks that follow work the same
  // way.
  Ref batch_api = Ref::steal(batch_api_capsule());
  if (batch_api) {
    PyModule_AddObjectRef(module.get(), "__batch_api__", batch_api.get());
  }
  failure.absorb();
  Ref sprites_api = Ref::steal(sprites_api_capsule());
  if (sprites_api) {
    PyModule_AddObjectRef(module.get(), "__sprites_api__", sprites_api.get());
  }
  failure.absorb();
  Ref fastpaths = Ref::steal(fastpaths_function(module.get()));
  if (fastpaths) {
    PyModule_AddObjectRef(module.get(), "__fastpaths__", fastpaths.get());
  }
  failure.absorb();
  // Decides the import only after every step has run. On failure the later Refs are destroyed
  // first, then the holder puts its error back, and last the module is released. Globals set along
  // the way, such as g_handle_type and tav6, are not undone.
  if (failure.any()) {
    return nullptr;  // with the first error, restored as the holder ends
  }
  // Hands the only reference held here to the interpreter, so the Ref does not drop it on return.
  return module.release();
}
