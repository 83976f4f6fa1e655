// Python bindings of the sprite natives that have no function in pelakite's own namespace.
#include "bindings/room/sprites_api.h"

#include <climits>

#include "bindings/host/signature.h"
#include "bindings/resources/scalecache.h"
#include "bindings/resources/sprites.h"
#include "bindings/room/sprite_draw.h"

namespace {

// A pixel value as the native takes it: any 32-bit pattern, written signed or unsigned.
int colour_arg(PyObject* obj, void* out) {
  // PyLong_AsLongLong returns -1 both for a real -1 and for a failure, so the pending error tells
  // them apart; 0 tells the argument parser that conversion failed with the error already set.
  long long value = PyLong_AsLongLong(obj);
  if (value == -1 && PyErr_Occurred()) {
    return 0;
  }
  // Both spellings of a pattern end as the same int: 4294967295 and -1 each pass this range and
  // become 0xFFFFFFFF, stored as -1.
  if (value < INT_MIN || value > static_cast<long long>(UINT_MAX)) {
    PyErr_SetString(PyExc_OverflowError, "scalecache_add() colour must be a 32-bit pixel value");
    return 0;
  }
  *static_cast<int*>(out) = static_cast<int>(static_cast<unsigned int>(value));
  return 1;
}

PyObject* py_scalecache_add(PyObject*, PyObject* args) {
  PyObject* sprite = nullptr;
  PyObject* key = nullptr;
  int subimage, width, height, angle, reserved, colour, alpha, rebuild;
  // The O! and O& units each consume two C arguments, so the format and the argument list must
  // change together. The sprite and key come back as borrowed references.
  if (!PyArg_ParseTuple(args, "O!OiiiiiO&ii:scalecache_add", &TavSprite_Type, &sprite, &key,
                        &subimage, &width, &height, &angle, &reserved, colour_arg, &colour,
                        &alpha, &rebuild)) {
    return nullptr;
  }
  PyObject* image = sprite_scalecache_add(reinterpret_cast<TavSprite*>(sprite), key, subimage,
                                          width, height, angle, reserved, colour, alpha, rebuild);
  // A null result without an exception would surface as a SystemError from the interpreter, so one
  // is set here.
  if (image == nullptr && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_RuntimeError, "sprite_scalecache_add could not prepare the frame");
  }
  return image;
}

PyObject* py_sprite_draw_ext(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  // sprite_draw_ext indexes values[0] to values[8] without knowing the count, so this check is
  // what keeps its reads inside the array.
  if (nargs != 9) {
    PyErr_Format(PyExc_TypeError, "draw_sprite_ext() takes exactly 9 arguments (%zd given)",
                 nargs);
    return nullptr;
  }
  return sprite_draw_ext(args);
}

// Needs static storage: the capsule and the function objects built from an entry keep pointers
// into the table, not copies.
PyMethodDef sprites_functions[] = {
    {"scalecache_add", py_scalecache_add, METH_VARARGS,
     PELAKITE_SIGNATURE("scalecache_add",
                        "sprite, key, subimage, width, height, angle, reserved, colour, alpha, "
                        "rebuild, /")
     "Prepares frame `subimage` of the sprite mirrored and sized to width x height (negative: "
     "mirrored), turned by `angle` degrees, tinted by `colour` (the display's white leaves it) "
     "and faded to `alpha`, or rebuilt on a fresh surface when `rebuild` is true; stores it in "
     "the sprite's scalecache under `key` and returns it."},
    {"draw_sprite_ext", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_sprite_draw_ext)), METH_FASTCALL,
     PELAKITE_SIGNATURE("draw_sprite_ext",
                        "sprite, subimage, x, y, xscale, yscale, angle, blend, alpha, /")
     "Draws frame `subimage` of `sprite` with its origin at room position (x, y) through "
     "tavapi.room's current view onto tavapi.screen, scaled, turned by `angle` degrees "
     "counter-clockwise, tinted by `blend` and faded to `alpha`, its transformed frames kept in "
     "the sprite's scale cache within tavapi.SCALECACHE_BUDGET; a sprite None draws nothing."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool is_native_sprite_draw(PyObject* callable) {
  // Compares the C entry point rather than a name, so an alias still matches and a Python
  // replacement does not. The type check must come first because PyCFunction_GET_FUNCTION casts
  // unchecked.
  return callable != nullptr && PyCFunction_Check(callable) &&
         PyCFunction_GET_FUNCTION(callable) == reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_sprite_draw_ext));
}

PyObject* sprites_api_capsule() {
  // PyCapsule_New keeps the name pointer without copying it, and PyCapsule_GetPointer must be
  // given an equal name. No destructor is needed for a static table.
  return PyCapsule_New(sprites_functions, kSpritesApiCapsule, nullptr);
}
