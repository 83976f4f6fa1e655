// Particles: the record behind a "pelakite.CParticle" capsule, its birth, its per-frame step and
// its Beancounter.
#include <Python.h>

#include <cmath>
#include <cstdlib>

#include "bindings/host/signature.h"
#include "bindings/host/type_object.h"
#include "bindings/particles/particles.h"
#include "bindings/particles/step.h"
#include "bindings/values/tavvar.h"
#include "support/numeric.h"
#include "support/recordpool.h"

namespace {

// The pool aligns its records to kAlignment and no further, so a field added to CParticle with a
// stricter alignment stops the build here instead of giving misaligned records.
static_assert(alignof(CParticle) <= RecordPool::kAlignment);

// Never destroyed: a particle may die while the interpreter finalises, whenever that is.
RecordPool& record_pool() {
  // The static is a pointer, so no destructor runs at exit and particles freed late still find
  // their pool.
  static RecordPool* pool = new RecordPool(sizeof(CParticle));
  return *pool;
}

// Adds in unsigned arithmetic, where overflow wraps instead of being undefined. A delta of -1
// becomes 0xFFFFFFFF, and 5 plus that wraps to 4.
void counter_add(PyObject* counter, int32_t delta) {
  auto* bc = reinterpret_cast<Beancounter*>(counter);
  bc->count = static_cast<int32_t>(static_cast<uint32_t>(bc->count) + static_cast<uint32_t>(delta));
}

// The counter is decremented while the particle's reference still keeps it alive, since that
// reference may be the last. The record goes back to the pool after both of its references are
// dropped, because they are read from it.
void CParticle_free(CParticle* particle) {
  if (particle->beancounter != nullptr) {
    counter_add(particle->beancounter, -1);
    Py_CLEAR(particle->beancounter);
  }
  Py_CLEAR(particle->ptype);
  record_pool().release(particle);
}

void particle_capsule_destructor(PyObject* capsule) {
  auto* particle = static_cast<CParticle*>(capsule_record(capsule, kParticleCapsule));
  if (particle != nullptr) {
    CParticle_free(particle);
  }
}

// Resolves the creation argument (a handle, or a TavVar holding one) to the handle itself.
PyObject* resolve_handle(PyObject* ptype, CParticleType** type) {
  *type = CParticle_type_lookup(ptype);
  if (*type == nullptr) {
    return nullptr;
  }
  // Used as a borrowed reference: the callers never release it, and new_record takes the
  // particle's own.
  return tavvar_unwrap(ptype);
}

// A new record holding the handle, wrapped in its capsule; null (record freed) on failure.
PyObject* wrap_particle(CParticle* particle) {
  PyObject* capsule = record_capsule(particle, kParticleCapsule, particle_capsule_destructor);
  if (capsule == nullptr) {
    CParticle_free(particle);
  }
  return capsule;
}

// Sets only the position and the two object pointers; the caller must fill in the rest before the
// record is used. beancounter has to be null from the start because CParticle_free tests it, even
// when wrapping the particle fails.
CParticle* new_record(PyObject* handle, float x, float y) {
  auto* particle = static_cast<CParticle*>(record_pool().allocate());
  if (particle == nullptr) {
    PyErr_NoMemory();
    return nullptr;
  }
  particle->x = x;
  particle->y = y;
  particle->ptype = Py_NewRef(handle);
  particle->beancounter = nullptr;
  return particle;
}

// With life_min 30 and life_range 10, a draw of 0.5 gives 35; drand48 stays below 1, so the upper
// end is not reached. The result goes through saturate_i32 because a plain cast of an out-of-range
// double is undefined.
int32_t draw_ttl(const CParticleType* type) {
  return numeric::saturate_i32(type->life_min + drand48() * type->life_range);
}

PyObject* ttl_result(const CParticle* particle) { return PyLong_FromLong(particle->ttl); }

// --- Beancounter ---

PyObject* Beancounter_int(PyObject* self) {
  return PyLong_FromLong(reinterpret_cast<Beancounter*>(self)->count);
}

PyNumberMethods make_Beancounter_as_number() {
  PyNumberMethods methods{};
  methods.nb_int = Beancounter_int;
  return methods;
}

// The type keeps a pointer to this table, so it must live as long as the type does.
PyNumberMethods Beancounter_as_number = make_Beancounter_as_number();

}  // namespace

PyTypeObject Beancounter_Type = [] {
  PyTypeObject type =
      static_type("pelakite.Beancounter", sizeof(Beancounter), Py_TPFLAGS_DEFAULT,  // not a base
                  PELAKITE_SIGNATURE("Beancounter", "") "A counter.");
  type.tp_as_number = &Beancounter_as_number;
  // The generic allocation is zero-filled, so a new counter starts at 0 without an initialiser.
  type.tp_new = PyType_GenericNew;
  return type;
}();

// A null result carries the exception set by PyCapsule_GetPointer, so callers can return at once.
CParticle* CParticle_from_handle(PyObject* handle) {
  if (void* record = capsule_record(handle, kParticleCapsule)) {
    return static_cast<CParticle*>(record);
  }
  return static_cast<CParticle*>(PyCapsule_GetPointer(handle, kParticleCapsule));  // its error
}

// Turns degrees into radians and adds a quarter turn: direction 0 gives an hspeed of about 0 and a
// vspeed equal to speed, while direction 90 gives an hspeed of -speed and a vspeed of about 0. It
// must be called again after direction or speed is changed directly.
void CParticle_reset_velocities(CParticle* particle) {
  double theta = particle->direction * 0.017453292519943295 + 1.5707963267948966;
  double s, c;
  sincos(theta, &s, &c);
  particle->hspeed = static_cast<float>(particle->speed * c);
  particle->vspeed = static_cast<float>(particle->speed * s);
}

void CParticle_step_with(CParticle* p, const CParticleType* t) { step_particle(p, t); }

void CParticle_step_low(CParticle* particle) {
  CParticle_step_with(particle, CParticle_type_of(particle));
}

PyObject* py_CParticle_new(PyObject*, PyObject* args) {
  PyObject* ptype;
  float x, y;
  if (!PyArg_ParseTuple(args, "Off", &ptype, &x, &y)) {
    return nullptr;
  }
  CParticleType* t = nullptr;
  PyObject* handle = resolve_handle(ptype, &t);
  if (handle == nullptr) {
    return nullptr;  // no exception of its own
  }
  CParticle* p = new_record(handle, x, y);
  if (p == nullptr) {
    return nullptr;
  }
  // The draws come from one shared drand48 sequence in the order direction, speed, size, ttl,
  // orientation; reordering them changes the particles that a given seed produces.
  p->direction = static_cast<float>(t->dir_min + drand48() * t->dir_range);
  p->speed = static_cast<float>(t->speed_min + drand48() * t->speed_range);
  CParticle_reset_velocities(p);
  p->size = static_cast<float>(t->size_min + drand48() * t->size_range);
  p->ttl = draw_ttl(t);
  p->color1 = t->color1;
  p->color2 = t->color2;
  p->color3 = t->color3;
  // Keeps the starting ttl as the divisor for rendering: born with 40 and now at 30, the particle
  // has 0.75 of its life left.
  p->life = static_cast<float>(p->ttl);
  // With orient_min 10 and orient_max 50, a draw of 0.25 gives 20.
  p->orientation = static_cast<float>(
      t->orient_min + drand48() * (static_cast<double>(t->orient_max) - t->orient_min));
  return wrap_particle(p);
}

PyObject* py_CParticle_new_size_color(PyObject*, PyObject* args) {
  PyObject* ptype;
  float x, y, size;
  int color;
  if (!PyArg_ParseTuple(args, "Offfi", &ptype, &x, &y, &size, &color)) {
    return nullptr;
  }
  CParticleType* t = nullptr;
  PyObject* handle = resolve_handle(ptype, &t);
  if (handle == nullptr) {
    return nullptr;  // no exception of its own
  }
  CParticle* p = new_record(handle, x, y);
  if (p == nullptr) {
    return nullptr;
  }
  p->size = size;
  // Equal colours at all three points leave no colour change over the particle's life. The type's
  // own size and colours are not read here, so size takes no random draw.
  p->color1 = p->color2 = p->color3 = color;
  p->direction = static_cast<float>(t->dir_min + drand48() * t->dir_range);
  p->speed = static_cast<float>(t->speed_min + drand48() * t->speed_range);
  p->orientation = static_cast<float>(
      t->orient_min + drand48() * (static_cast<double>(t->orient_max) - t->orient_min));
  // Reads direction and speed, so it has to follow both draws.
  CParticle_reset_velocities(p);
  p->ttl = draw_ttl(t);
  p->life = static_cast<float>(p->ttl);
  return wrap_particle(p);
}

namespace {

// The record behind the one particle argument, or null with the parse or handle error.
CParticle* particle_arg(PyObject* args) {
  PyObject* handle;
  if (!PyArg_ParseTuple(args, "O", &handle)) {
    return nullptr;
  }
  return CParticle_from_handle(handle);
}

}  // namespace

PyObject* py_CParticle_step(PyObject*, PyObject* args) {
  CParticle* p = particle_arg(args);
  if (p == nullptr) {
    return nullptr;
  }
  CParticle_step_low(p);
  return ttl_result(p);
}

PyObject* py_CParticle_dec_ttl(PyObject*, PyObject* args) {
  CParticle* p = particle_arg(args);
  if (p == nullptr) {
    return nullptr;
  }
  // Only ttl changes: the particle neither moves nor loses its record at zero, and the caller
  // decides what to do from the returned value. The unsigned subtraction wraps at the lowest int32
  // instead of overflowing.
  p->ttl = static_cast<int32_t>(static_cast<uint32_t>(p->ttl) - 1u);
  return ttl_result(p);
}

PyObject* py_CParticle_attach_beancounter(PyObject*, PyObject* args) {
  PyObject* handle;
  PyObject* counter;
  if (!PyArg_ParseTuple(args, "OO", &handle, &counter)) {
    return nullptr;
  }
  CParticle* p = CParticle_from_handle(handle);
  if (p == nullptr) {
    return nullptr;
  }
  // Checked before anything changes, so a rejected argument leaves the old counter attached. The
  // exact type test is enough because Beancounter cannot be subclassed, and counter_add relies on
  // it for its cast.
  if (!Py_IS_TYPE(counter, &Beancounter_Type)) {
    PyErr_Format(PyExc_TypeError, "a Beancounter is required, not %.200s",
                 Py_TYPE(counter)->tp_name);
    return nullptr;
  }
  // Attaching the same counter again is harmless: the argument tuple keeps it alive through the
  // release, and its count goes down by one and back up.
  if (p->beancounter != nullptr) {
    PyObject* old = p->beancounter;
    p->beancounter = nullptr;
    counter_add(old, -1);
    Py_DECREF(old);
  }
  p->beancounter = Py_NewRef(counter);
  counter_add(counter, 1);
  Py_RETURN_NONE;
}
