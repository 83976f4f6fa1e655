// Growing a vector where running out of memory must not throw.
#pragma once

#include <new>
#include <vector>

// Room for one more element, so that the push that follows cannot throw; false when there is
// no memory for it.
template <typename T>
bool room_for_one_more(std::vector<T>& v) {
  if (v.size() < v.capacity()) {
    return true;
  }
  try {
    v.reserve(2 * v.capacity() + 64);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
