// Frame drawing: the whole room once a frame, straight or through up to eight views.
#pragma once

#include <Python.h>

class AttributeReader;

// Room_Draw(room, screen): the module function the engine calls once per frame.
PyObject* py_Room_Draw(PyObject* self, PyObject* args);

// Draws one view of the room from the frame's snapshot of drawn instances. 1 when every draw
// succeeded, 0 otherwise; an error pending on entry stays pending, and one raised inside is
// left pending on return.
int Room_DrawView(PyObject* room, PyObject* screen, int view, PyObject* snapshot);

// Resolves and caches the instance's draw event in `py_Draw`, running the draw code once on
// the way. 1 on success, 0 on failure (the error, if any, left pending).
int ResolveDrawEvent(PyObject* instance);

// The reader of the drawing attributes of every drawn instance.
AttributeReader& drawing_attribute_reader();
