// The vector forms of the kernels: kernels_vector.inc and rotozoom_vector.inc compiled once for
// each target this processor family has, and the lists of the forms this processor runs. Builds
// with GCC and Clang.
#include <array>
#include <climits>

#include "kernels/kernels.h"
#include "kernels/kernels_impl.h"
#include "kernels/rotozoom.h"
#include "kernels/rotozoom_impl.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace pixels {
namespace sse2 {
namespace {
#include "kernels/kernels_vector.inc"
#include "kernels/rotozoom_vector.inc"
}  // namespace
}  // namespace sse2

// Only these functions are compiled for AVX2; they run only once the processor has reported it.
// Clang has no target pragma: its attribute pragma gives each function here the same target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define PELAKITE_SIMD_AVX2 1
namespace avx2 {
namespace {
#include "kernels/kernels_vector.inc"
#include "kernels/rotozoom_vector.inc"
}  // namespace
}  // namespace avx2
#undef PELAKITE_SIMD_AVX2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// How many of the sets scalar, SSE2, AVX2 this processor runs.
size_t x86_sets() {
  static const size_t count = [] {
    __builtin_cpu_init();  // in case this runs before the constructors that would do it
    return __builtin_cpu_supports("avx2") ? 3 : 2;
  }();
  return count;
}

}  // namespace

std::span<const KernelSet* const> kernel_sets() {
  static const std::array<const KernelSet*, 3> sets = {&scalar_kernels(), &sse2::kKernels,
                                                       &avx2::kKernels};
  return {sets.data(), x86_sets()};
}

std::span<const RotozoomKernels* const> rotozoom_kernel_sets() {
  static const std::array<const RotozoomKernels*, 3> sets = {
      &scalar_rotozoom_kernels(), &sse2::kRotozoomKernels, &avx2::kRotozoomKernels};
  return {sets.data(), x86_sets()};
}

}  // namespace pixels

#elif defined(__aarch64__)
#include <arm_neon.h>

namespace pixels {
#define PELAKITE_SIMD_NEON 1
namespace neon {
namespace {
#include "kernels/kernels_vector.inc"
#include "kernels/rotozoom_vector.inc"
}  // namespace
}  // namespace neon
#undef PELAKITE_SIMD_NEON

// Advanced SIMD is part of every arm64 processor: no run-time check.
std::span<const KernelSet* const> kernel_sets() {
  static const std::array<const KernelSet*, 2> sets = {&scalar_kernels(), &neon::kKernels};
  return sets;
}

std::span<const RotozoomKernels* const> rotozoom_kernel_sets() {
  static const std::array<const RotozoomKernels*, 2> sets = {&scalar_rotozoom_kernels(),
                                                             &neon::kRotozoomKernels};
  return sets;
}

}  // namespace pixels

#else

namespace pixels {

std::span<const KernelSet* const> kernel_sets() {
  static const std::array<const KernelSet*, 1> sets = {&scalar_kernels()};
  return sets;
}

std::span<const RotozoomKernels* const> rotozoom_kernel_sets() {
  static const std::array<const RotozoomKernels*, 1> sets = {&scalar_rotozoom_kernels()};
  return sets;
}

}  // namespace pixels

#endif
