// The batch path's per-particle work spread over the band workers: each particle is stepped and
// its look found there, and the calling thread queues the blits in order, as the loop would.
#pragma once

#include <Python.h>

#include <cstdint>

class DrawList;

// How many times a type record has been handed out to be read or changed: every change of a
// type goes through CParticle_type_lookup, which counts here, so that a prepared particle can
// tell that its type may have changed since.
inline uint64_t g_type_lookups = 0;

// Whether a frame of n particles is spread over the workers: at least as many as the threshold
// (0, the default, spreads none), and more than one thread.
bool spread_pays(Py_ssize_t n);
Py_ssize_t spread_min_particles();
void set_spread_min_particles(Py_ssize_t n);
// Steps and draws every particle of `items` as the loop of CParticle_dec_ttl_and_render does,
// appending the live ones to `alive`: the same records, screen, caches, counters and random
// draws. False with the error of the first bad handle, the particles before it done.
bool render_spread(PyObject* items, int xoff, int yoff, PyObject* alive, DrawList& list);
