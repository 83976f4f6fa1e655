// Particle types: the record behind a "pelakite.CParticleType" capsule, its setters and its cache.
#include <Python.h>

#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "bindings/host/registry.h"
#include "bindings/particles/particles.h"
#include "bindings/particles/spread.h"
#include "bindings/values/tavvar.h"
#include "support/diagnostics.h"
#include "support/numeric.h"

namespace {

// Drops the record's own references before its memory goes: Py_CLEAR accepts a null shape, which a
// type has until a setter gives it one. Plain free matches the calloc in py_part_type_create.
void CParticle_type_free(CParticleType* type) {
  Py_CLEAR(type->shape);
  Py_CLEAR(type->cache);
  free(type);
}

// Runs when the last reference to the handle goes, so the record lives exactly as long as its
// capsule. A pointer from CParticle_type_lookup must not be kept past the handle it came from.
void type_capsule_destructor(PyObject* capsule) {
  auto* type = static_cast<CParticleType*>(capsule_record(capsule, kParticleTypeCapsule));
  if (type != nullptr) {
    CParticle_type_free(type);
  }
}

// The record behind obj when it is a particle-type handle, else null (no error set).
CParticleType* type_record(PyObject* obj) {
  // An exact type match, made before the object is read as a capsule: an unrelated object gives
  // null here.
  if (!Py_IS_TYPE(obj, reinterpret_cast<PyTypeObject*>(g_handle_type))) {
    return nullptr;
  }
  return static_cast<CParticleType*>(capsule_record(obj, kParticleTypeCapsule));
}

// Parses the arguments, then resolves the handle in the first one; null on either failure.
template <typename... Out>
CParticleType* parse_type_args(PyObject* args, const char* format, PyObject** ptype, Out*... out) {
  // "O" stores a borrowed reference, kept alive by args. The lookup comes only after a successful
  // parse, so a call with bad arguments leaves g_type_lookups alone.
  if (!PyArg_ParseTuple(args, format, ptype, out...)) {
    return nullptr;
  }
  return CParticle_type_lookup(*ptype);
}

// Speed and direction share one setting shape: min, max, incr and wiggle as given, and the range.
using Field = float CParticleType::*;
// The fields are template arguments, so one body serves both settings. The range is signed: min 2
// and max 5 give 3, while min 5 and max 2 give -3, and the ends are not swapped.
template <Field Min, Field Max, Field Range, Field Incr, Field Wiggle>
PyObject* set_min_max_incr_wiggle(PyObject* args) {
  PyObject* ptype;
  float min, max, incr, wiggle;
  CParticleType* type = parse_type_args(args, "Offff", &ptype, &min, &max, &incr, &wiggle);
  if (type == nullptr) {
    return nullptr;
  }
  type->*Min = min;
  type->*Max = max;
  type->*Range = static_cast<float>(static_cast<double>(max) - min);
  type->*Incr = incr;
  type->*Wiggle = wiggle;
  Py_RETURN_NONE;
}

// Settings stored as given: one argument after the handle for each field, read by `format`.
template <typename T, T CParticleType::*... Fields, size_t... I>
PyObject* set_as_given(PyObject* args, const char* format, std::index_sequence<I...>) {
  // The format needs "O" and then one code for each field, of the C type T. PyArg_ParseTuple
  // writes through untyped pointers, so a mismatch compiles and corrupts the stack.
  PyObject* ptype;
  T values[sizeof...(Fields)];
  CParticleType* type = parse_type_args(args, format, &ptype, &values[I]...);
  if (type == nullptr) {
    return nullptr;
  }
  ((type->*Fields = values[I]), ...);
  Py_RETURN_NONE;
}

// Builds the indices that pair values with fields: two fields give 0 and 1, so the parser fills
// values[0] and values[1] in the order the fields are listed.
template <typename T, T CParticleType::*... Fields>
PyObject* set_as_given(PyObject* args, const char* format) {
  return set_as_given<T, Fields...>(args, format, std::index_sequence_for<decltype(Fields)...>{});
}

}  // namespace

// The capsule carries the record twice, as its pointer and as its context. On null the record
// still belongs to the caller, which has to free it.
PyObject* record_capsule(void* record, const char* name, PyCapsule_Destructor destructor) {
  PyObject* capsule = PyCapsule_New(record, name, destructor);
  if (capsule != nullptr) {
    PyCapsule_SetContext(capsule, record);  // fails only for an invalid capsule
  }
  return capsule;
}

// The result is borrowed from the handle. The count rises before obj is examined, so a failed
// lookup counts too; that can only make a prepared particle look out of date, never hide a change.
CParticleType* CParticle_type_lookup(PyObject* obj) {
  ++g_type_lookups;
  if (g_handle_type == nullptr) {
    return nullptr;  // only while start-up creates its first handle
  }
  // A TavVar is unwrapped one level and its value checked as a handle. Failure on this path is
  // silent, unlike the message printed below for a direct object.
  if (TavVar_CheckExact(obj)) {
    PyObject* value = tavvar_unwrap(obj);
    return value != nullptr ? type_record(value) : nullptr;
  }
  CParticleType* type = type_record(obj);
  if (type == nullptr) {
    diag_out("Returning NULL!\n");
  }
  return type;
}

// calloc leaves every field at zero, so shape is null and the ranges, increments and wiggles are
// 0. Only defaults other than zero are set here; equal minimum and maximum agree with the zero
// ranges.
PyObject* py_part_type_create(PyObject*, PyObject*) {
  auto* type = static_cast<CParticleType*>(calloc(1, sizeof(CParticleType)));
  if (type == nullptr) {
    return PyErr_NoMemory();
  }
  type->size_min = type->size_max = 1.0f;
  type->xscale = type->yscale = 1.0f;
  type->color1 = type->color2 = type->color3 = static_cast<int32_t>(COLOR_WHITE);
  type->alpha1 = type->alpha2 = type->alpha3 = 1.0f;
  type->life_min = type->life_max = 30;
  type->cache = PyDict_New();
  if (type->cache == nullptr) {
    free(type);
    return nullptr;
  }
  PyObject* handle = record_capsule(type, kParticleTypeCapsule, type_capsule_destructor);
  // No capsule exists to own the record, so it is released here together with its cache.
  if (handle == nullptr) {
    CParticle_type_free(type);
  }
  return handle;
}

PyObject* py_part_type_shape(PyObject*, PyObject* args) {
  PyObject* ptype;
  PyObject* surface;
  if (!PyArg_ParseTuple(args, "OO", &ptype, &surface)) {
    return nullptr;
  }
  // Subclasses of the pygame Surface are refused, and so is everything while pygame_Surface is
  // null.
  auto* surface_type = reinterpret_cast<PyTypeObject*>(pygame_Surface);
  if (surface_type == nullptr || !Py_IS_TYPE(surface, surface_type)) {
    diag_err("part_type_shape: A pygame Surface is required.\n");
    return nullptr;  // no exception of its own: the interpreter reports SystemError
  }
  CParticleType* type = CParticle_type_lookup(ptype);
  if (type == nullptr) {
    return nullptr;
  }
  // The record takes its own reference, since the parsed one is borrowed. Py_XSETREF stores the
  // new shape before releasing the old one, so code run by that release never finds a dangling
  // pointer.
  Py_XSETREF(type->shape, Py_NewRef(surface));
  Py_RETURN_NONE;
}

PyObject* py_part_type_sprite(PyObject*, PyObject* args) {
  PyObject* ptype;
  PyObject* sprite;
  float animated, stretch, random;
  CParticleType* type =
      parse_type_args(args, "OOfff", &ptype, &sprite, &animated, &stretch, &random);
  if (type == nullptr) {
    return nullptr;
  }
  // Any object is accepted as the sprite; it replaces whatever shape the type had, a Surface
  // included.
  Py_XSETREF(type->shape, Py_NewRef(sprite));
  if (animated != 0.0f) {  // NaN included
    type->animated = 1;
    type->stretch = numeric::saturate_i32(stretch);
  } else {
    // Without animation the stretch argument is dropped, whatever its value.
    type->animated = 0;
    type->stretch = 0;
    if (random != 0.0f) {
      diag_out("XXX need to select a random subimage.\n");
    }
  }
  Py_RETURN_NONE;
}

PyObject* py_part_type_size(PyObject*, PyObject* args) {
  PyObject* ptype;
  float min, max, incr, wiggle;
  CParticleType* type = parse_type_args(args, "Offff", &ptype, &min, &max, &incr, &wiggle);
  if (type == nullptr) {
    return nullptr;
  }
  double range = static_cast<double>(max) - min;
  type->size_min = min;
  type->size_max = max;
  type->size_range = static_cast<float>(range);
  // The increment and wiggle arrive as fractions of the range: min 1, max 3, incr 0.1 and wiggle
  // 0.25 give a range of 2, a growth of 0.2 a step and a random shift within 0.5 either way. With
  // min equal to max both become 0, and step_particle then leaves the size untouched.
  type->size_incr = static_cast<float>(incr * static_cast<double>(type->size_range));
  type->size_wiggle = static_cast<float>(wiggle * static_cast<double>(type->size_range));
  Py_RETURN_NONE;
}

PyObject* py_part_type_scale(PyObject*, PyObject* args) {
  return set_as_given<float, &CParticleType::xscale, &CParticleType::yscale>(args, "Off");
}

PyObject* py_part_type_orientation(PyObject*, PyObject* args) {
  PyObject* ptype;
  float min, max, incr, wiggle, relative;
  CParticleType* type =
      parse_type_args(args, "Offfff", &ptype, &min, &max, &incr, &wiggle, &relative);
  if (type == nullptr) {
    return nullptr;
  }
  type->orient_min = min;
  type->orient_max = max;
  // Unlike the size's, these are stored unscaled: step_particle adds them to the angle directly,
  // then clamps it to orient_min..orient_max.
  type->orient_incr = incr;
  type->orient_wiggle = wiggle;
  // Drops the fraction, so 0.9 counts as 0.
  type->orient_relative = std::trunc(relative);
  Py_RETURN_NONE;
}

// "i" writes a C int through the pointer it is given, and the compiler cannot check that against
// the field type.
static_assert(std::is_same_v<int32_t, int>, "the colours are read as C ints");

PyObject* py_part_type_color3(PyObject*, PyObject* args) {
  // "i" raises OverflowError above 2147483647, so a colour with its top bit set has to come as a
  // negative number: 0xFFFFFFFF as -1.
  return set_as_given<int32_t, &CParticleType::color1, &CParticleType::color2,
                      &CParticleType::color3>(args, "Oiii");
}

PyObject* py_part_type_alpha2(PyObject*, PyObject* args) {
  PyObject* ptype;
  float start, end;
  CParticleType* type = parse_type_args(args, "Off", &ptype, &start, &end);
  if (type == nullptr) {
    return nullptr;
  }
  type->alpha1 = start;
  // The middle alpha is the mean of the ends, so 1 and 0 give 0.5 and the three values lie on a
  // straight line.
  type->alpha2 = static_cast<float>((static_cast<double>(start) + end) * 0.5);
  type->alpha3 = end;
  Py_RETURN_NONE;
}

PyObject* py_part_type_alpha3(PyObject*, PyObject* args) {
  return set_as_given<float, &CParticleType::alpha1, &CParticleType::alpha2,
                      &CParticleType::alpha3>(args, "Offf");
}

PyObject* py_part_type_speed(PyObject*, PyObject* args) {
  // The template takes the range third, though Python passes no range. All five fields have one
  // type, so a swapped pair would still compile.
  return set_min_max_incr_wiggle<&CParticleType::speed_min, &CParticleType::speed_max,
                                 &CParticleType::speed_range, &CParticleType::speed_incr,
                                 &CParticleType::speed_wiggle>(args);
}

PyObject* py_part_type_direction(PyObject*, PyObject* args) {
  return set_min_max_incr_wiggle<&CParticleType::dir_min, &CParticleType::dir_max,
                                 &CParticleType::dir_range, &CParticleType::dir_incr,
                                 &CParticleType::dir_wiggle>(args);
}

PyObject* py_part_type_gravity(PyObject*, PyObject* args) {
  return set_as_given<float, &CParticleType::gravity_amount, &CParticleType::gravity_dir>(args,
                                                                                       "Off");
}

PyObject* py_part_type_life(PyObject*, PyObject* args) {
  PyObject* ptype;
  float min, max;
  CParticleType* type = parse_type_args(args, "Off", &ptype, &min, &max);
  if (type == nullptr) {
    return nullptr;
  }
  // The range is taken from the stored integers, not the floats, so it agrees with them: 10 and 25
  // give 15. The extremes -2147483648 and 2147483647 wrap to -1.
  type->life_min = numeric::saturate_i32(min);
  type->life_max = numeric::saturate_i32(max);
  // Wraps like 32-bit arithmetic instead of overflowing.
  type->life_range = static_cast<int32_t>(static_cast<uint32_t>(type->life_max) -
                                          static_cast<uint32_t>(type->life_min));
  Py_RETURN_NONE;
}

PyObject* py_part_type_blend(PyObject*, PyObject* args) {
  PyObject* ptype;
  float additive;
  CParticleType* type = parse_type_args(args, "Of", &ptype, &additive);
  if (type == nullptr) {
    return nullptr;
  }
  type->blend = numeric::saturate_i32(additive);
  Py_RETURN_NONE;
}

PyObject* py_CParticle_type_cache_clear(PyObject*, PyObject* args) {
  PyObject* ptype;
  if (!PyArg_ParseTuple(args, "O", &ptype)) {
    return nullptr;
  }
  CParticleType* type = CParticle_type_lookup(ptype);
  if (type == nullptr) {
    return nullptr;
  }
  // Empties the dictionary in place, so the record keeps the same cache object. The lookup above
  // has already counted this as a possible change.
  PyDict_Clear(type->cache);
  Py_RETURN_NONE;
}
