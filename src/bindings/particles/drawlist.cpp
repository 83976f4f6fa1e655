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

bool DrawList::add(SDL_Surface* src, PyObject* owner, SDL_Surface* screen, SDL_Rect rect,
                   int mode, BlendState src_state) {
  const RowBlit blit = queue_.plan(src, screen, rect, mode, src_state);
  if (blit.kind == RowBlit::kNone) {
    return true;
  }
  if (!BlitQueue::takes(blit)) {
    return false;
  }
  if (queue_.must_draw_first(blit)) {
    flush();
  }
  if (!queue_.make_room() || !room_for_one_more(owners_)) {
    flush();  // out of memory: drawn at once by the caller, after what is queued
    return false;
  }
  queue_.push(blit);
  owners_.push_back(Py_XNewRef(owner));
  return true;
}

void DrawList::flush() {
  queue_.draw();
  // Released after drawing; a surface freed here is freed on this thread, under the GIL.
  for (PyObject* owner : owners_) {
    Py_XDECREF(owner);
  }
  owners_.clear();
}
