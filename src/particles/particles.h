// Particle types, particles and their counters. Records travel behind PyCapsule handles whose
// names keep the two kinds apart.
#pragma once

#include <Python.h>

#include <cstdint>

#include "module/export.h"

inline constexpr const char* kParticleTypeCapsule = "pelakite.CParticleType";
inline constexpr const char* kParticleCapsule = "pelakite.CParticle";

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
