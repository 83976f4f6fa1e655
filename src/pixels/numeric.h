// Conversions toward zero as the processor does them: a value that does not fit (or is not a
// number) gives the lowest integer, where a plain C++ cast would be undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace pixels {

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

}  // namespace pixels
