// SSE2 and AVX2 forms of the rotation and zoom kernels. The interpolations work on 16-bit
// lanes, one per colour byte; the position lookups need AVX2's gather, so the SSE2 set keeps
// the scalar ones. Whole vectors first; the last few pixels by masked AVX2 lookups, or else by
// the next narrower form.
#include "pixels/kernels_impl.h"
#include "pixels/rotozoom_impl.h"

#if PELAKITE_X86
#include <immintrin.h>

#include <climits>

namespace pixels {
namespace {

// a + (((b - a) * e) >> 16) in every 16-bit lane, for bytes a, b and 0 <= e < 65536. The
// signed high product takes e as e - 65536 when e >= 32768; adding (b - a) back undoes that.
inline __m128i lerp_lanes_128(__m128i a, __m128i b, __m128i e) {
  const __m128i d = _mm_sub_epi16(b, a);
  const __m128i m = _mm_add_epi16(_mm_mulhi_epi16(d, e), _mm_and_si128(d, _mm_srai_epi16(e, 15)));
  return _mm_add_epi16(m, a);
}

// Four pixels of a and b, each weighted by the 16-bit weight repeated in w's 32-bit lanes.
inline __m128i lerp_pixels_128(__m128i a, __m128i b, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = lerp_lanes_128(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                    _mm_unpacklo_epi32(w, w));
  const __m128i hi = lerp_lanes_128(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                    _mm_unpackhi_epi32(w, w));
  return _mm_packus_epi16(lo, hi);
}

void sse2_lerp_columns(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* col0,
                       const int32_t* col1, const uint32_t* weights) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_set_epi32(static_cast<int>(row[col0[i + 3]]), static_cast<int>(row[col0[i + 2]]),
                                    static_cast<int>(row[col0[i + 1]]), static_cast<int>(row[col0[i]]));
    const __m128i b = _mm_set_epi32(static_cast<int>(row[col1[i + 3]]), static_cast<int>(row[col1[i + 2]]),
                                    static_cast<int>(row[col1[i + 1]]), static_cast<int>(row[col1[i]]));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), lerp_pixels_128(a, b, w));
  }
  scalar::lerp_columns(dst + i, n - i, row, col0 + i, col1 + i, weights + i);
}

void sse2_lerp_rows(uint32_t* dst, size_t n, const uint32_t* top, const uint32_t* bottom,
                    uint32_t weight) {
  const __m128i w = _mm_set1_epi32(static_cast<int>(weight * 0x10001u));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), lerp_pixels_128(a, b, w));
  }
  scalar::lerp_rows(dst + i, n - i, top + i, bottom + i, weight);
}

#define PELAKITE_AVX2 __attribute__((target("avx2")))

PELAKITE_AVX2 inline __m256i lerp_lanes_256(__m256i a, __m256i b, __m256i e) {
  const __m256i d = _mm256_sub_epi16(b, a);
  const __m256i m =
      _mm256_add_epi16(_mm256_mulhi_epi16(d, e), _mm256_and_si256(d, _mm256_srai_epi16(e, 15)));
  return _mm256_add_epi16(m, a);
}

// Eight pixels; the unpacks and the pack work within each 128-bit half, so the order holds.
PELAKITE_AVX2 inline __m256i lerp_pixels_256(__m256i a, __m256i b, __m256i w) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = lerp_lanes_256(_mm256_unpacklo_epi8(a, zero),
                                    _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi32(w, w));
  const __m256i hi = lerp_lanes_256(_mm256_unpackhi_epi8(a, zero),
                                    _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi32(w, w));
  return _mm256_packus_epi16(lo, hi);
}

PELAKITE_AVX2 inline __m256i gather(const uint32_t* base, __m256i index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
}

// The lanes of the last `count` (< 8) pixels of a row: masked loads, gathers and stores touch
// no memory past the row's end.
PELAKITE_AVX2 inline __m256i tail_mask(size_t count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

PELAKITE_AVX2 void avx2_lerp_columns(uint32_t* dst, size_t n, const uint32_t* row,
                                     const int32_t* col0, const int32_t* col1,
                                     const uint32_t* weights) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a = gather(row, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col0 + i)));
    const __m256i b = gather(row, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col1 + i)));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), lerp_pixels_256(a, b, w));
  }
  sse2_lerp_columns(dst + i, n - i, row, col0 + i, col1 + i, weights + i);
}

PELAKITE_AVX2 void avx2_lerp_rows(uint32_t* dst, size_t n, const uint32_t* top,
                                  const uint32_t* bottom, uint32_t weight) {
  const __m256i w = _mm256_set1_epi32(static_cast<int>(weight * 0x10001u));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), lerp_pixels_256(a, b, w));
  }
  sse2_lerp_rows(dst + i, n - i, top + i, bottom + i, weight);
}

PELAKITE_AVX2 void avx2_gather_span(uint32_t* dst, size_t n, const uint32_t* row,
                                    const int32_t* cols) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), gather(row, c));
  }
  if (i < n) {
    const __m256i mask = tail_mask(n - i);
    const __m256i c = _mm256_maskload_epi32(reinterpret_cast<const int*>(cols + i), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask,
                           _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                       reinterpret_cast<const int*>(row), c,
                                                       mask, 4));
  }
}

// The fixed-point positions of eight pixels become pixel indexes: a mirrored coordinate c is
// last - c, computed as (c ^ -1) + last + 1.
PELAKITE_AVX2 inline __m256i position(__m256i fixed, __m256i flip, __m256i add) {
  return _mm256_add_epi32(_mm256_xor_si256(_mm256_srai_epi32(fixed, 16), flip), add);
}

PELAKITE_AVX2 inline __m256i pixel_index(__m256i col, __m256i row, __m256i pitch) {
  return _mm256_add_epi32(_mm256_mullo_epi32(row, pitch), col);
}

PELAKITE_AVX2 void avx2_affine_span(uint32_t* dst, size_t n, const uint32_t* src,
                                    ptrdiff_t stride, const AffineSpan& span) {
  // Gather indexes are 32-bit: larger sources keep the scalar loop.
  if (static_cast<int64_t>(stride) * (int64_t{span.last_row} + 1) > INT_MAX || stride < 0) {
    return scalar::affine_span(dst, n, src, stride, span);
  }
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i x = _mm256_add_epi32(_mm256_set1_epi32(span.x),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(span.dx)));
  __m256i y = _mm256_add_epi32(_mm256_set1_epi32(span.y),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(span.dy)));
  // Sums for pixels past the span wrap harmlessly in vector lanes.
  const __m256i step_x = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(span.dx) * 8u));
  const __m256i step_y = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(span.dy) * 8u));
  const __m256i flip_x = _mm256_set1_epi32(span.mirror_x ? -1 : 0);
  const __m256i flip_y = _mm256_set1_epi32(span.mirror_y ? -1 : 0);
  const __m256i add_x = _mm256_set1_epi32(span.mirror_x ? span.last_col + 1 : 0);
  const __m256i add_y = _mm256_set1_epi32(span.mirror_y ? span.last_row + 1 : 0);
  const __m256i pitch = _mm256_set1_epi32(static_cast<int>(stride));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i index =
        pixel_index(position(x, flip_x, add_x), position(y, flip_y, add_y), pitch);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), gather(src, index));
    x = _mm256_add_epi32(x, step_x);
    y = _mm256_add_epi32(y, step_y);
  }
  if (i < n) {
    const __m256i mask = tail_mask(n - i);
    const __m256i index =
        pixel_index(position(x, flip_x, add_x), position(y, flip_y, add_y), pitch);
    const __m256i pixels = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int*>(src), index, mask, 4);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, pixels);
  }
}

#undef PELAKITE_AVX2

}  // namespace

const RotozoomKernels& sse2_rotozoom_kernels() {
  static const RotozoomKernels set = {"sse2", scalar::affine_span, scalar::gather_span,
                                      sse2_lerp_columns, sse2_lerp_rows};
  return set;
}

const RotozoomKernels* avx2_rotozoom_kernels() {
  static const RotozoomKernels set = {"avx2", avx2_affine_span, avx2_gather_span,
                                      avx2_lerp_columns, avx2_lerp_rows};
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &set : nullptr;
}

}  // namespace pixels

#endif  // PELAKITE_X86
