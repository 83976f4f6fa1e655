// Particle types, particles and their counters. Records travel behind PyCapsule handles whose
// names keep the two kinds apart.
#pragma once

#include <Python.h>

#include <cstdint>

#include "support/export.h"

class HitMemo;

// Arrays, so that each name has one address in the module (see capsule_record).
inline constexpr char kParticleTypeCapsule[] = "pelakite.CParticleType";
inline constexpr char kParticleCapsule[] = "pelakite.CParticle";
// The batch module's function table (a null-terminated PyMethodDef array), as pelakite's
// __batch_api__ attribute.
inline constexpr char kBatchApiCapsule[] = "pelakite.__batch_api__";

// A capsule owning `record` under `name` (one of the names above) with `destructor`; the
// record is its context as well.
PyObject* record_capsule(void* record, const char* name, PyCapsule_Destructor destructor);
// The record of a capsule named `name`, or null (no error set) for anything else. A capsule
// made by record_capsule is known by its name's address and read through its context: the
// name's characters are compared only for a capsule made elsewhere.
inline void* capsule_record(PyObject* obj, const char* name) {
  if (!PyCapsule_CheckExact(obj)) {
    return nullptr;
  }
  if (PyCapsule_GetName(obj) == name) {
    return PyCapsule_GetContext(obj);
  }
  return PyCapsule_IsValid(obj, name) ? PyCapsule_GetPointer(obj, name) : nullptr;
}

struct CParticleType {
  PyObject* shape;  // a pygame Surface, or null
  int32_t blend;
  int32_t animated;
  int32_t stretch;
  float size_min;
  float size_max;
  float size_range;
  float size_incr;
  float size_wiggle;
  float xscale;
  float yscale;
  int32_t color1;
  int32_t color2;
  int32_t color3;
  float alpha1;
  float alpha2;
  float alpha3;
  float speed_min;
  float speed_max;
  float speed_range;
  float speed_incr;
  float speed_wiggle;
  float dir_min;
  float dir_max;
  float dir_range;
  float dir_incr;
  float dir_wiggle;
  int32_t life_min;
  int32_t life_max;
  int32_t life_range;
  float gravity_amount;
  float gravity_dir;
  float orient_min;
  float orient_max;
  float orient_incr;
  float orient_wiggle;
  float orient_relative;
  PyObject* cache;  // dict of prepared surfaces
};

struct CParticle {
  float x;
  float y;
  float direction;
  float speed;
  float hspeed;
  float vspeed;
  PyObject* beancounter;  // the attached Beancounter, or null
  PyObject* ptype;        // the particle type's handle, held for the particle's life
  float size;
  int32_t ttl;
  int32_t color1;
  int32_t color2;
  int32_t color3;
  float life;
  float orientation;
};

struct Beancounter {
  PyObject_HEAD
  int32_t count;
};

extern PyTypeObject Beancounter_Type;

// The record behind a particle-type handle, or a particle-type handle held by a TavVar; null
// (with "Returning NULL!" on stdout for anything but a TavVar) otherwise. No exception is set.
CParticleType* CParticle_type_lookup(PyObject* obj);
// The record behind a particle handle, or null with ValueError (the capsule's own error).
CParticle* CParticle_from_handle(PyObject* handle);
// The type record of a live particle (its handle is held for the particle's life).
inline CParticleType* CParticle_type_of(const CParticle* particle) {
  return static_cast<CParticleType*>(capsule_record(particle->ptype, kParticleTypeCapsule));
}

// One frame of motion and change of a particle whose type record is `type`.
void CParticle_step_with(CParticle* particle, const CParticleType* type);
class DrawList;
// Draws a particle of type `type` at its position plus the offsets, or queues its blit on
// `list` (flushing the list first wherever Python code may run). Fails (-1, Python error set)
// only when the cache cannot take a prepared image.
int CParticle_render(CParticle* particle, CParticleType* type, int32_t xoff, int32_t yoff,
                     DrawList* list = nullptr);
// The (handle, x, y) arguments of CParticle_dec_ttl_and_render, with the parser's own errors.
bool parse_render_args(PyObject* const* args, Py_ssize_t nargs, PyObject** handle, int* xoff,
                       int* yoff);

PELAKITE_EXPORT void CParticle_step_low(CParticle* particle);
PELAKITE_EXPORT void CParticle_reset_velocities(CParticle* particle);
PELAKITE_EXPORT void particle_render_low(CParticle* particle, int32_t xoff, int32_t yoff);

// A new capsule of the batch module's function table.
PyObject* batch_api_capsule();
// The memo of the particle cache's hits.
HitMemo& particle_hit_memo();

// Module functions.
PyObject* py_part_type_create(PyObject* self, PyObject* args);
PyObject* py_part_type_shape(PyObject* self, PyObject* args);
PyObject* py_part_type_sprite(PyObject* self, PyObject* args);
PyObject* py_part_type_size(PyObject* self, PyObject* args);
PyObject* py_part_type_scale(PyObject* self, PyObject* args);
PyObject* py_part_type_orientation(PyObject* self, PyObject* args);
PyObject* py_part_type_color3(PyObject* self, PyObject* args);
PyObject* py_part_type_alpha2(PyObject* self, PyObject* args);
PyObject* py_part_type_alpha3(PyObject* self, PyObject* args);
PyObject* py_part_type_speed(PyObject* self, PyObject* args);
PyObject* py_part_type_direction(PyObject* self, PyObject* args);
PyObject* py_part_type_gravity(PyObject* self, PyObject* args);
PyObject* py_part_type_life(PyObject* self, PyObject* args);
PyObject* py_part_type_blend(PyObject* self, PyObject* args);
PyObject* py_CParticle_type_cache_clear(PyObject* self, PyObject* args);

PyObject* py_CParticle_new(PyObject* self, PyObject* args);
PyObject* py_CParticle_new_size_color(PyObject* self, PyObject* args);
PyObject* py_CParticle_step(PyObject* self, PyObject* args);
PyObject* py_CParticle_dec_ttl(PyObject* self, PyObject* args);
PyObject* py_CParticle_attach_beancounter(PyObject* self, PyObject* args);
// Called per live particle per frame, so it takes its arguments without a tuple.
PyObject* py_CParticle_dec_ttl_and_render(PyObject* self, PyObject* const* args, Py_ssize_t nargs);
