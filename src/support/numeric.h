// Conversions of doubles to integers for values the engine may pass, where a plain C++ cast
// would be undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace numeric {

// Toward zero as the processor does it: a value that does not fit (or is not a number) gives
// the lowest integer.

inline int32_t trunc_i32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

inline int64_t trunc_i64(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(v);
}

// Toward zero, saturating at the int32 range; not a number gives 0.
inline int32_t saturate_i32(double v) {
  if (!(v == v)) {
    return 0;
  }
  if (v >= 2147483647.0) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= -2147483648.0) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

}  // namespace numeric
