// Frame drawing: the whole room once a frame, straight or through up to eight views.
#pragma once

#include <Python.h>

#include <cstdint>

class AttributeReader;
class HeldError;

// Room_Draw(room, screen): the module function the engine calls once per frame.
PyObject* py_Room_Draw(PyObject* self, PyObject* args);

// Room_Draw for a frame drawn in second `now` of the clock that times the frame rate (the
// module function passes the wall clock's).
PyObject* draw_frame(PyObject* room, PyObject* screen, int32_t now);

// Draws one view of the room from the frame's snapshot of drawn instances. 1 when every draw
// succeeded, 0 otherwise. Errors are held in `pending`, the frame's: one held on entry makes
// every checkpoint of the view write its line, and the first error stays held.
int Room_DrawView(PyObject* room, PyObject* screen, int view, PyObject* snapshot,
                  HeldError& pending);

// What resolving an instance's draw event did: an outcome, or a failure.
enum class DrawResolution {
  automatic,       // py_Draw is 1: drawn automatically from the next pass on
  drawn,           // py_Draw is the draw code, which has drawn the instance in this pass
  too_few_events,  // py_Draw is 1, but this pass fails: the object's events stop short of it
  failed,          // an error is left pending
};

// Resolves and caches the instance's draw event in `py_Draw`, running the draw code once on
// the way. An error pending on entry is the one pending on return.
DrawResolution resolve_draw_event(PyObject* instance);
// The same as 1 (automatic or drawn) or 0 (too few events, or a failure, its error left
// pending).
int ResolveDrawEvent(PyObject* instance);

// The reader of the drawing attributes of every drawn instance.
AttributeReader& drawing_attribute_reader();
