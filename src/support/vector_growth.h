// Growing a vector where running out of memory must not throw.
#pragma once

#include <new>
#include <vector>

// The growth of room_for_one_more, out of line.
template <typename T>
__attribute__((noinline)) bool grow_for_one_more(std::vector<T>& v) {
  try {
    v.reserve(2 * v.capacity() + 64);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Room for one more element, so that the push that follows cannot throw; false when there is
// no memory for it.
template <typename T>
inline bool room_for_one_more(std::vector<T>& v) {
  return v.size() < v.capacity() || grow_for_one_more(v);
}
