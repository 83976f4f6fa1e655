// SSE2 and AVX2 kernels. SSE2 is always there on x86-64; the AVX2 functions are compiled for
// that instruction set alone and only run when the processor reports it. Each loop does whole
// vectors and leaves the last few elements to the scalar reference, so odd widths agree.
#include "pixels/kernels.h"
#include "pixels/kernels_impl.h"

#if PELAKITE_X86
#include <immintrin.h>

namespace pixels {
namespace {

// ---- SSE2: four pixels (sixteen bytes) at a time ----

inline __m128i mult_packed_128(__m128i v, __m128i w16) {
  const __m128i even_mask = _mm_set1_epi32(0x00FF00FF);
  const __m128i middle_mask = _mm_set1_epi32(0x0000FF00);
  // Every field sits alone in a 16-bit lane, so field * weight (<= 255 * 256) cannot carry.
  __m128i even = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, even_mask), w16), 8);
  __m128i middle = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(v, 8), w16), middle_mask);
  return _mm_or_si128(even, middle);
}

void sse2_multalpha_span(uint32_t* dst, const uint32_t* src, size_t n, uint32_t weight) {
  if (weight > 256) {
    return scalar::multalpha_span(dst, src, n, weight);
  }
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(weight));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), mult_packed_128(v, w16));
  }
  scalar::multalpha_span(dst + i, src + i, n - i, weight);
}

void sse2_blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2, size_t n,
                     int32_t weight) {
  if (weight < 0 || weight > 256) {
    return scalar::blend_span(dst, c1, c2, n, weight);
  }
  const __m128i t16 = _mm_set1_epi16(static_cast<short>(weight));
  const __m128i u16 = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i even_mask = _mm_set1_epi32(0x00FF00FF);
  const __m128i middle_mask = _mm_set1_epi32(0x0000FF00);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i));
    __m128i even = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, even_mask), t16),
                                 _mm_mullo_epi16(_mm_and_si128(b, even_mask), u16));
    __m128i middle = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(a, 8), t16),
                                   _mm_mullo_epi16(_mm_srli_epi16(b, 8), u16));
    __m128i r = _mm_or_si128(_mm_srli_epi16(even, 8), _mm_and_si128(middle, middle_mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
  }
  scalar::blend_span(dst + i, c1 + i, c2 + i, n - i, weight);
}

void sse2_translucent_row(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight) {
  if (old_weight > 256) {
    return scalar::translucent_row(row, n, pre, old_weight);
  }
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(old_weight));
  const __m128i pre4 = _mm_set1_epi32(static_cast<int>(pre));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(row + i);
    __m128i v0 = _mm_loadu_si128(p);
    __m128i v1 = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, _mm_add_epi32(pre4, mult_packed_128(v0, w16)));
    _mm_storeu_si128(p + 1, _mm_add_epi32(pre4, mult_packed_128(v1, w16)));
  }
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(p, _mm_add_epi32(pre4, mult_packed_128(_mm_loadu_si128(p), w16)));
  }
  scalar::translucent_row(row + i, n - i, pre, old_weight);
}

// The low 32 bits of each lane's product; SSE2 multiplies only the even lanes at once.
inline __m128i mullo_epi32_sse2(__m128i a, __m128i b) {
  __m128i even = _mm_mul_epu32(a, b);
  __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

void sse2_translucentify_high(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                              uint32_t rgbmask) {
  const __m128i a4 = _mm_set1_epi32(static_cast<int>(alpha));
  const __m128i am = _mm_set1_epi32(static_cast<int>(amask));
  const __m128i cm = _mm_set1_epi32(static_cast<int>(rgbmask));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(words + i);
    __m128i v = _mm_loadu_si128(p);
    __m128i scaled = _mm_and_si128(mullo_epi32_sse2(_mm_srli_epi32(v, 8), a4), am);
    _mm_storeu_si128(p, _mm_or_si128(scaled, _mm_and_si128(v, cm)));
  }
  scalar::translucentify_high(words + i, n - i, alpha, amask, rgbmask);
}

void sse2_translucentify_low(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                             uint32_t rgbmask) {
  const __m128i a4 = _mm_set1_epi32(static_cast<int>(alpha));
  const __m128i am = _mm_set1_epi32(static_cast<int>(amask));
  const __m128i cm = _mm_set1_epi32(static_cast<int>(rgbmask));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(words + i);
    __m128i v = _mm_loadu_si128(p);
    __m128i product = mullo_epi32_sse2(_mm_and_si128(v, am), a4);
    __m128i scaled = _mm_and_si128(_mm_srli_epi32(product, 8), am);
    _mm_storeu_si128(p, _mm_or_si128(scaled, _mm_and_si128(v, cm)));
  }
  scalar::translucentify_low(words + i, n - i, alpha, amask, rgbmask);
}

void sse2_subs_pattern(uint8_t* bytes, size_t n, uint32_t pattern) {
  // set1_epi32 lays the pattern out in memory order, so byte i meets pattern byte i mod 4.
  const __m128i s = _mm_set1_epi32(static_cast<int>(pattern));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m128i* p = reinterpret_cast<__m128i*>(bytes + i);
    __m128i v0 = _mm_loadu_si128(p);
    __m128i v1 = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, _mm_subs_epu8(v0, s));
    _mm_storeu_si128(p + 1, _mm_subs_epu8(v1, s));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(bytes + i);
    _mm_storeu_si128(p, _mm_subs_epu8(_mm_loadu_si128(p), s));
  }
  scalar::subs_pattern(bytes + i, n - i, pattern);  // i is a multiple of 4: same phase
}

void sse2_adds_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), v));
  }
  scalar::adds_bytes(dst + i, src + i, n - i);
}

void sse2_fill_words(uint32_t* dst, size_t n, uint32_t value) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(dst + i);
    _mm_storeu_si128(p, v);
    _mm_storeu_si128(p + 1, v);
    _mm_storeu_si128(p + 2, v);
    _mm_storeu_si128(p + 3, v);
  }
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  }
  scalar::fill_words(dst + i, n - i, value);
}

// ---- AVX2: eight pixels (thirty-two bytes) at a time ----

#define PELAKITE_AVX2 __attribute__((target("avx2")))

PELAKITE_AVX2 inline __m256i mult_packed_256(__m256i v, __m256i w16) {
  const __m256i even_mask = _mm256_set1_epi32(0x00FF00FF);
  const __m256i middle_mask = _mm256_set1_epi32(0x0000FF00);
  __m256i even = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(v, even_mask), w16), 8);
  __m256i middle =
      _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(v, 8), w16), middle_mask);
  return _mm256_or_si256(even, middle);
}

PELAKITE_AVX2 void avx2_multalpha_span(uint32_t* dst, const uint32_t* src, size_t n,
                                       uint32_t weight) {
  if (weight > 256) {
    return scalar::multalpha_span(dst, src, n, weight);
  }
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(weight));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), mult_packed_256(v, w16));
  }
  scalar::multalpha_span(dst + i, src + i, n - i, weight);
}

PELAKITE_AVX2 void avx2_blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2,
                                   size_t n, int32_t weight) {
  if (weight < 0 || weight > 256) {
    return scalar::blend_span(dst, c1, c2, n, weight);
  }
  const __m256i t16 = _mm256_set1_epi16(static_cast<short>(weight));
  const __m256i u16 = _mm256_set1_epi16(static_cast<short>(256 - weight));
  const __m256i even_mask = _mm256_set1_epi32(0x00FF00FF);
  const __m256i middle_mask = _mm256_set1_epi32(0x0000FF00);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1 + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c2 + i));
    __m256i even = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, even_mask), t16),
                                    _mm256_mullo_epi16(_mm256_and_si256(b, even_mask), u16));
    __m256i middle = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), t16),
                                      _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), u16));
    __m256i r =
        _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(middle, middle_mask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  scalar::blend_span(dst + i, c1 + i, c2 + i, n - i, weight);
}

PELAKITE_AVX2 void avx2_translucent_row(uint32_t* row, size_t n, uint32_t pre,
                                        uint32_t old_weight) {
  if (old_weight > 256) {
    return scalar::translucent_row(row, n, pre, old_weight);
  }
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(old_weight));
  const __m256i pre8 = _mm256_set1_epi32(static_cast<int>(pre));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(row + i);
    __m256i v0 = _mm256_loadu_si256(p);
    __m256i v1 = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, _mm256_add_epi32(pre8, mult_packed_256(v0, w16)));
    _mm256_storeu_si256(p + 1, _mm256_add_epi32(pre8, mult_packed_256(v1, w16)));
  }
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(row + i);
    _mm256_storeu_si256(p, _mm256_add_epi32(pre8, mult_packed_256(_mm256_loadu_si256(p), w16)));
  }
  scalar::translucent_row(row + i, n - i, pre, old_weight);
}

PELAKITE_AVX2 void avx2_translucentify_high(uint32_t* words, size_t n, uint32_t alpha,
                                            uint32_t amask, uint32_t rgbmask) {
  const __m256i a8 = _mm256_set1_epi32(static_cast<int>(alpha));
  const __m256i am = _mm256_set1_epi32(static_cast<int>(amask));
  const __m256i cm = _mm256_set1_epi32(static_cast<int>(rgbmask));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(words + i);
    __m256i v = _mm256_loadu_si256(p);
    __m256i scaled = _mm256_and_si256(_mm256_mullo_epi32(_mm256_srli_epi32(v, 8), a8), am);
    _mm256_storeu_si256(p, _mm256_or_si256(scaled, _mm256_and_si256(v, cm)));
  }
  scalar::translucentify_high(words + i, n - i, alpha, amask, rgbmask);
}

PELAKITE_AVX2 void avx2_translucentify_low(uint32_t* words, size_t n, uint32_t alpha,
                                           uint32_t amask, uint32_t rgbmask) {
  const __m256i a8 = _mm256_set1_epi32(static_cast<int>(alpha));
  const __m256i am = _mm256_set1_epi32(static_cast<int>(amask));
  const __m256i cm = _mm256_set1_epi32(static_cast<int>(rgbmask));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(words + i);
    __m256i v = _mm256_loadu_si256(p);
    __m256i product = _mm256_mullo_epi32(_mm256_and_si256(v, am), a8);
    __m256i scaled = _mm256_and_si256(_mm256_srli_epi32(product, 8), am);
    _mm256_storeu_si256(p, _mm256_or_si256(scaled, _mm256_and_si256(v, cm)));
  }
  scalar::translucentify_low(words + i, n - i, alpha, amask, rgbmask);
}

PELAKITE_AVX2 void avx2_subs_pattern(uint8_t* bytes, size_t n, uint32_t pattern) {
  const __m256i s = _mm256_set1_epi32(static_cast<int>(pattern));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    __m256i v0 = _mm256_loadu_si256(p);
    __m256i v1 = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, _mm256_subs_epu8(v0, s));
    _mm256_storeu_si256(p + 1, _mm256_subs_epu8(v1, s));
  }
  for (; i + 32 <= n; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    _mm256_storeu_si256(p, _mm256_subs_epu8(_mm256_loadu_si256(p), s));
  }
  scalar::subs_pattern(bytes + i, n - i, pattern);
}

PELAKITE_AVX2 void avx2_adds_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i* d = reinterpret_cast<__m256i*>(dst + i);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(d, _mm256_adds_epu8(_mm256_loadu_si256(d), v));
  }
  if (i + 16 <= n) {  // sprite rows of four pixels and more stay in vector registers
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), v));
    i += 16;
  }
  scalar::adds_bytes(dst + i, src + i, n - i);
}

PELAKITE_AVX2 void avx2_fill_words(uint32_t* dst, size_t n, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(dst + i);
    _mm256_storeu_si256(p, v);
    _mm256_storeu_si256(p + 1, v);
    _mm256_storeu_si256(p + 2, v);
    _mm256_storeu_si256(p + 3, v);
  }
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  }
  scalar::fill_words(dst + i, n - i, value);
}

#undef PELAKITE_AVX2

}  // namespace

const KernelSet& sse2_kernels() {
  static const KernelSet set = {
      "sse2",
      sse2_multalpha_span,
      sse2_blend_span,
      sse2_translucent_row,
      sse2_translucentify_high,
      sse2_translucentify_low,
      sse2_subs_pattern,
      sse2_adds_bytes,
      sse2_fill_words,
  };
  return set;
}

const KernelSet* avx2_kernels() {
  static const KernelSet set = {
      "avx2",
      avx2_multalpha_span,
      avx2_blend_span,
      avx2_translucent_row,
      avx2_translucentify_high,
      avx2_translucentify_low,
      avx2_subs_pattern,
      avx2_adds_bytes,
      avx2_fill_words,
  };
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &set : nullptr;
}

}  // namespace pixels

#endif  // PELAKITE_X86
