// What the fuzz targets share: a reader that turns the fuzzer's bytes into sizes, factors and
// pixels, the mismatch a target reports, and the entry point each target gets under libFuzzer.
// The same target sources are compiled without libFuzzer for the corpus replay, where a mismatch
// is a thrown FuzzMismatch that the replay test reports with the file it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

struct FuzzMismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws a FuzzMismatch made of the streamed parts.
template <typename... Parts>
[[noreturn]] void fail(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  throw FuzzMismatch(out.str());
}

// Reads the input front to back; once it is used up every value reads as 0, so that any prefix
// of an input is an input too (the fuzzer's shrinking relies on it).
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  template <typename T>
  T take() {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (auto& b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // An integer in [lo, hi].
  int64_t range(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t raw = span <= 256 ? byte() : span <= 65536 ? take<uint16_t>() : take<uint32_t>();
    return lo + static_cast<int64_t>(raw % span);
  }

  bool flag() { return byte() & 1; }

  // A factor or an angle: mostly small multiples of 1/64, sometimes any double (huge, tiny,
  // NaN and infinities included), sometimes one of the values where the rules change.
  double real(double scale) {
    switch (byte() % 8) {
      case 0:
        return take<double>();
      case 1: {
        static constexpr double kSpecial[] = {0.0,
                                              -0.0,
                                              0.001,
                                              -0.001,
                                              0.0005,
                                              1e-9,
                                              1e9,
                                              -1e9,
                                              90.0,
                                              180.0,
                                              -270.0,
                                              360.0,
                                              1.0,
                                              -1.0,
                                              0.5,
                                              2.0,
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN()};
        return kSpecial[byte() % (sizeof kSpecial / sizeof kSpecial[0])];
      }
      default:
        return static_cast<double>(take<int16_t>()) / 64.0 * scale;
    }
  }

  // Pixel bytes: the rest of the input, repeated, or a fixed stream when none is left.
  void fill(uint8_t* out, size_t n) {
    const size_t left = size_ - pos_;
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(size_);
    for (size_t i = 0; i < n; ++i) {
      if (left > 0) {
        out[i] = data_[pos_ + i % left];
      } else {
        state = state * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(state >> 24);
      }
    }
  }
  template <typename T>
  void fill(std::vector<T>& v) {
    fill(reinterpret_cast<uint8_t*>(v.data()), v.size() * sizeof(T));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz

// One target: `int name(const uint8_t*, size_t)`, and under libFuzzer its entry point, which
// turns a mismatch into the crash that libFuzzer keeps as an artifact.
#if defined(PELAKITE_LIBFUZZER)
#define PELAKITE_FUZZ_TARGET(name)                                          \
  int name(const uint8_t* data, size_t size);                               \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    try {                                                                   \
      return name(data, size);                                              \
    } catch (const fuzz::FuzzMismatch& m) {                                 \
      std::fprintf(stderr, "mismatch: %s\n", m.what());                     \
      std::abort();                                                         \
    }                                                                       \
  }                                                                         \
  int name(const uint8_t* data, size_t size)
#else
#define PELAKITE_FUZZ_TARGET(name) int name(const uint8_t* data, size_t size)
#endif
