// The particles' frame list: the SDL layer's blit queue, and the owners of its sources.
#include "bindings/particles/drawlist.h"

#include <new>

#include "support/vector_growth.h"

void DrawList::reserve(size_t n) {
  queue_.reserve(n);
  try {
    owners_.reserve(owners_.size() + n);
  } catch (const std::bad_alloc&) {
  }
}

void DrawList::flush() {
  queue_.draw();
  // Released after drawing; a surface freed here is freed on this thread, under the GIL.
  for (PyObject* owner : owners_) {
    Py_XDECREF(owner);
  }
  owners_.clear();
  ++flushes_;
}
