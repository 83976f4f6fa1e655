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
  // The product's high byte already stands where field 1 belongs, so a mask replaces the shift
  // down and back up: 200 * 128 = 0x6400 keeps 0x64 in byte 1. The mask also drops the product of
  // byte 3, which leaves the top byte 0.
  __m128i middle = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(v, 8), w16), middle_mask);
  return _mm_or_si128(even, middle);
}

void sse2_multalpha_span(uint32_t* dst, const uint32_t* src, size_t n, uint32_t weight) {
  // Above 256 a product can outgrow its 16-bit lane, for example 255 * 258 = 65790, and the bits
  // would no longer match mult_packed. The scalar loop takes the whole span then.
  if (weight > 256) {
    return scalar::multalpha_span(dst, src, n, weight);
  }
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(weight));
  size_t i = 0;
  // The test is written as i + 4 <= n because n - 4 would wrap around for spans shorter than four
  // pixels. Such spans skip the loop and go to the scalar call whole.
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // The four pixels are loaded before they are stored, so dst may be the same pointer as src. A
    // dst shifted by a pixel or two against src would read pixels already scaled.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), mult_packed_128(v, w16));
  }
  scalar::multalpha_span(dst + i, src + i, n - i, weight);
}

void sse2_blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2, size_t n,
                     int32_t weight) {
  // Within 0 to 256 both weights are non-negative and add up to 256, which the 16-bit lanes below
  // rely on. Other weights need the wrapping 32-bit arithmetic of blend_packed, so they go to the
  // scalar loop.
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
    // Both products are added before the shift, so the mix is floored once, as in blend_packed.
    // The sum is at most 255 * 256 = 65280 and fits its lane. For fields 200 and 100 with weight
    // 64 it is 12800 + 19200 = 32000, and 32000 >> 8 = 125.
    __m128i even = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, even_mask), t16),
                                 _mm_mullo_epi16(_mm_and_si128(b, even_mask), u16));
    // Bytes 1 and 3 of each pixel are moved down to the bottom of their lanes here. The sum for
    // byte 1 then has its result in the high byte, already in place, and middle_mask removes byte
    // 3, so the top byte of the result is 0.
    __m128i middle = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(a, 8), t16),
                                   _mm_mullo_epi16(_mm_srli_epi16(b, 8), u16));
    __m128i r = _mm_or_si128(_mm_srli_epi16(even, 8), _mm_and_si128(middle, middle_mask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
  }
  scalar::blend_span(dst + i, c1 + i, c2 + i, n - i, weight);
}

void sse2_translucent_row(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight) {
  // The same limit as in sse2_multalpha_span: mult_packed_128 matches mult_packed for weights up
  // to 256. The weight is unsigned, so a negative number converted by a caller also lands here as
  // a large one.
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
    // The addition is over 32-bit lanes so that carries between bytes happen as in the scalar sum;
    // a byte-wise addition would lose them. With pre 0x80202020 and weight 128, a pixel 0xFF808080
    // scales to 0x00404040 and becomes 0x80606060.
    _mm_storeu_si128(p, _mm_add_epi32(pre4, mult_packed_128(v0, w16)));
    _mm_storeu_si128(p + 1, _mm_add_epi32(pre4, mult_packed_128(v1, w16)));
  }
  // At most seven pixels are left here, so this loop runs once or not at all, and the scalar call
  // gets at most three.
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(p, _mm_add_epi32(pre4, mult_packed_128(_mm_loadu_si128(p), w16)));
  }
  scalar::translucent_row(row + i, n - i, pre, old_weight);
}

// The low 32 bits of each lane's product; SSE2 multiplies only the even lanes at once.
inline __m128i mullo_epi32_sse2(__m128i a, __m128i b) {
  // _mm_mul_epu32 multiplies lanes 0 and 2 into two 64-bit products. The next line shifts lanes 1
  // and 3 down into those positions and multiplies them the same way.
  __m128i even = _mm_mul_epu32(a, b);
  __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  // The shuffles gather the low halves of the products at the bottom: p0, p2 from one register and
  // p1, p3 from the other. Interleaving them restores the order p0, p1, p2, p3. The low 32 bits
  // are the same for signed and unsigned factors, so they equal the wrapping scalar product.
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
    // The whole pixel is shifted and multiplied, colour bits included, and the mask comes last.
    // Masking with am before the multiplication would lose carries that the scalar loop lets into
    // alpha: 0x01FFFF00 with alpha 255 keeps an alpha of 1, but the alpha field alone would give
    // 0.
    __m128i scaled = _mm_and_si128(mullo_epi32_sse2(_mm_srli_epi32(v, 8), a4), am);
    // Bits that are in neither amask nor rgbmask come out as 0, as in the scalar loop.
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
    // The alpha field is isolated first, so lower fields add nothing to the product, and it is
    // shifted down only after the multiplication. The second mask then cuts the fraction bits left
    // below the field. This is the opposite order to sse2_translucentify_high, and the two round
    // differently.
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
    // Unsigned saturation stops at 0, which is the scalar comparison in one instruction: 5 - 9
    // gives 0 and not 252.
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
    // Unsigned saturation stops at 255, so 200 + 100 gives 255 as in the scalar loop. dst is both
    // an input and the output; running the function twice adds src twice.
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), v));
  }
  // Gets at most 15 bytes, and rows shorter than 16 bytes come here whole.
  scalar::adds_bytes(dst + i, src + i, n - i);
}

void sse2_adds_rows(uint8_t* dst, size_t dst_pitch, const uint8_t* src, size_t src_pitch,
                    size_t row_bytes, size_t rows) {
  // Pitches are in bytes and may be larger than row_bytes; the bytes between rows are neither read
  // nor written. The tail is finished inside each row, so a row never runs into the next.
  for (size_t r = 0; r < rows; ++r, dst += dst_pitch, src += src_pitch) {
    sse2_adds_bytes(dst, src, row_bytes);
  }
}

void sse2_fill_words(uint32_t* dst, size_t n, uint32_t value) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  size_t i = 0;
  // Four stores per turn cover 16 pixels. For n = 23 this loop writes 16, the next one 4, and the
  // scalar call the last 3.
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

// The plain blit's alpha blend, four pixels at a time. The bytes are split into the even and
// the odd ones of each 16-bit lane (the 0x00FF00FF trick); multiplying by m << 8 and keeping the
// high half of each 16-bit product gives (x * m) >> 8 in one step. L is alpha's byte lane.
template <int L>
inline __m128i alpha_blend_128(__m128i s, __m128i d) {
  // The shift is done on an unsigned 0xFF because lane 3 reaches the sign bit; the cast then hands
  // the same bits to the intrinsic.
  const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFFu << (8 * L)));
  const __m128i even = _mm_set1_epi32(0x00FF00FF);
  const __m128i inv = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  // The alpha lane's own multiplier is 255: it sits in the even (L = 0, 2) or odd (L = 1, 3)
  // bytes, in the low (L < 2) or high half of each pixel.
  const __m128i keep = _mm_set1_epi32(L < 2 ? static_cast<int>(0xFFFF0000u) : 0x0000FFFF);
  const __m128i full = _mm_set1_epi32(L < 2 ? 0x0000FF00 : static_cast<int>(0xFF000000u));
  const __m128i sa = _mm_and_si128(s, amask);
  // a << 8 and a << 24 in each pixel: the multiplier of both bytes of each 16-bit half.
  __m128i a_hi;
  if constexpr (L == 3) {
    // For lane 3, sa already is a << 24, so one shift by 16 adds the a << 8 copy.
    a_hi = _mm_or_si128(sa, _mm_srli_epi32(sa, 16));
  } else {
    // For the other lanes alpha is first brought down to bits 0 to 7. The mask in sa has cleared
    // the other bytes, so nothing else is copied into the multiplier.
    const __m128i a = L == 0 ? sa : _mm_srli_epi32(sa, 8 * L);
    a_hi = _mm_or_si128(_mm_slli_epi32(a, 8), _mm_slli_epi32(a, 24));
  }
  // Keeps the plain multiplier in the half without alpha and puts 255 << 8 in the half that holds
  // it. Only the even or the odd bytes contain alpha, so a_own goes to one of m_even and m_odd and
  // a_hi to the other.
  const __m128i a_own = _mm_or_si128(_mm_and_si128(a_hi, keep), full);
  const __m128i m_even = L % 2 == 0 ? a_own : a_hi;
  const __m128i m_odd = L % 2 == 0 ? a_hi : a_own;
  // Flipping the bits of a byte gives 255 minus it, so this is (255 - a) << 8 in both halves: a =
  // 128 becomes 127.
  const __m128i w = _mm_xor_si128(a_hi, inv);
  // The multiplication must be the unsigned one, since m << 8 reaches 65280. For x = 200 and m =
  // 128 it is 200 * 32768 >> 16 = 100. Each product is floored on its own before the addition, as
  // in the scalar formula; adding first would sometimes give one more.
  const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(s, even), m_even),
                                   _mm_mulhi_epu16(_mm_and_si128(d, even), w));
  const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_srli_epi16(s, 8), m_odd),
                                   _mm_mulhi_epu16(_mm_srli_epi16(d, 8), w));
  // Each sum stays below 256, so shifting hi into the odd bytes loses nothing and the OR cannot
  // mix neighbours.
  __m128i r = _mm_or_si128(lo, _mm_slli_epi16(hi, 8));
  // The formula is computed for all four pixels and the two special cases are put in afterwards.
  // Without them an opaque source byte of 255 would come out as 254, and a transparent pixel would
  // darken the destination. No pixel can match both masks, because amask is not 0.
  const __m128i opaque = _mm_cmpeq_epi32(sa, amask);
  const __m128i transparent = _mm_cmpeq_epi32(sa, _mm_setzero_si128());
  r = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, r));
  return _mm_or_si128(_mm_and_si128(transparent, d), _mm_andnot_si128(transparent, r));
}

// The last one to three pixels of a row, loaded and stored in pieces so that nothing past the
// row is touched; each pixel is blended on its own, so the bytes are the same as in full.
template <int L>
inline void alpha_blend_tail_128(uint32_t* dst, const uint32_t* src, size_t n) {
  // n must be 1, 2 or 3. The branches below treat anything but 1 as at least two pixels, so n = 0
  // would read and write past the row; callers test for a remainder first.
  __m128i s, d;
  if (n == 1) {
    s = _mm_cvtsi32_si128(static_cast<int>(src[0]));
    d = _mm_cvtsi32_si128(static_cast<int>(dst[0]));
  } else {
    // Loads exactly two pixels and clears the upper half. Lanes without a pixel hold zeros, which
    // blend to zero and are not stored.
    s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst));
    if (n == 3) {
      // Puts the third pixel into lane 2, directly above the two already loaded.
      s = _mm_unpacklo_epi64(s, _mm_cvtsi32_si128(static_cast<int>(src[2])));
      d = _mm_unpacklo_epi64(d, _mm_cvtsi32_si128(static_cast<int>(dst[2])));
    }
  }
  const __m128i r = alpha_blend_128<L>(s, d);
  if (n == 1) {
    dst[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), r);
  if (n == 3) {
    // Moving the register down by 8 bytes brings lane 2 to the bottom, where a single 32-bit value
    // can be taken out.
    dst[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 8)));
  }
}

// Blends row by row, four pixels at a time and then the tail, so a width of 7 is one full vector
// and a tail of 3. The strides count pixels, since they are added to uint32_t pointers. Pixels
// between width and stride stay untouched.
template <int L>
void sse2_alpha_blend_lane(uint32_t* dst, size_t dst_stride, const uint32_t* src,
                           size_t src_stride, size_t width, size_t rows) {
  for (size_t y = 0; y < rows; ++y, dst += dst_stride, src += src_stride) {
    size_t i = 0;
    for (; i + 4 <= width; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(dst + i);
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(p, alpha_blend_128<L>(s, _mm_loadu_si128(p)));
    }
    if (i < width) {
      alpha_blend_tail_128<L>(dst + i, src + i, width - i);
    }
  }
}

void sse2_alpha_blend_rows(uint32_t* dst, size_t dst_stride, const uint32_t* src,
                           size_t src_stride, size_t width, size_t rows, uint32_t alpha_shift) {
  // Turns the run-time shift into a template argument once per call, so masks and shift counts are
  // constants inside the loops. A shift that is not on a byte boundary has no lane number and goes
  // to the scalar loop.
  switch (alpha_shift) {
    case 0:
      return sse2_alpha_blend_lane<0>(dst, dst_stride, src, src_stride, width, rows);
    case 8:
      return sse2_alpha_blend_lane<1>(dst, dst_stride, src, src_stride, width, rows);
    case 16:
      return sse2_alpha_blend_lane<2>(dst, dst_stride, src, src_stride, width, rows);
    case 24:
      return sse2_alpha_blend_lane<3>(dst, dst_stride, src, src_stride, width, rows);
    default:
      return scalar::alpha_blend_rows(dst, dst_stride, src, src_stride, width, rows,
                                      alpha_shift);
  }
}

// ---- AVX2: eight pixels (thirty-two bytes) at a time ----

#define PELAKITE_AVX2 __attribute__((target("avx2")))

// The same steps as mult_packed_128 on eight pixels. Masks, shifts and products stay inside 16-bit
// lanes, so the two 128-bit halves of the register need no special care. The weight must again be
// at most 256.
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
  // The 16-bit lanes are no wider here than in the SSE2 form, so the limit of 256 is the same.
  if (weight > 256) {
    return scalar::multalpha_span(dst, src, n, weight);
  }
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(weight));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), mult_packed_256(v, w16));
  }
  // Receives up to seven pixels, as there is no four-pixel step in between.
  scalar::multalpha_span(dst + i, src + i, n - i, weight);
}

PELAKITE_AVX2 void avx2_blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2,
                                   size_t n, int32_t weight) {
  // Weights outside 0 to 256 would break the 16-bit sums below, so the scalar loop takes them, as
  // in sse2_blend_span.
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
    // The two weights sum to 256, so a lane holds at most 65280 before the shift.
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
    // A 32-bit addition again, so a carry out of one byte reaches the next exactly as in the
    // scalar row.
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
    // AVX2 has a 32-bit low multiplication of its own, so no helper like mullo_epi32_sse2 is
    // needed. Shift, multiply, then mask is the order that keeps the carries from the colour bits.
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
    // Mask, multiply, shift, mask: the order for an alpha field below bit 24, as in
    // sse2_translucentify_low.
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
  // The loops advance by 64 and 32 bytes, so i is a multiple of 4 and the scalar loop starts at
  // pattern byte 0, as it expects.
  scalar::subs_pattern(bytes + i, n - i, pattern);
}

PELAKITE_AVX2 void avx2_adds_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i* d = reinterpret_cast<__m256i*>(dst + i);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(d, _mm256_adds_epu8(_mm256_loadu_si256(d), v));
  }
  // A single test is enough, because the loop above leaves at most 31 bytes. A row of 60 bytes is
  // 32 here, 16 in this step and 12 in the scalar call.
  if (i + 16 <= n) {  // sprite rows of four pixels and more stay in vector registers
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), v));
    i += 16;
  }
  scalar::adds_bytes(dst + i, src + i, n - i);
}

PELAKITE_AVX2 void avx2_adds_rows(uint8_t* dst, size_t dst_pitch, const uint8_t* src,
                                  size_t src_pitch, size_t row_bytes, size_t rows) {
  // Rows are handled one after another from the top, with pitches in bytes, and every row finishes
  // its own tail before the pointers move on.
  for (size_t r = 0; r < rows; ++r, dst += dst_pitch, src += src_pitch) {
    avx2_adds_bytes(dst, src, row_bytes);
  }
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
  // Up to three turns follow the 32-pixel loop: n = 61 is 32 pixels, three times 8, and 5 for the
  // scalar call.
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  }
  scalar::fill_words(dst + i, n - i, value);
}

// The eight-pixel form of alpha_blend_128, with the same products and rounding, so a row may
// change between the two widths without a visible seam. L must be 0 to 3.
template <int L>
PELAKITE_AVX2 inline __m256i alpha_blend_256(__m256i s, __m256i d) {
  const __m256i amask = _mm256_set1_epi32(static_cast<int>(0xFFu << (8 * L)));
  const __m256i even = _mm256_set1_epi32(0x00FF00FF);
  const __m256i inv = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));
  // Has 255 << 8 in both halves of a pixel. The immediate blend below takes it for the alpha half
  // alone, which replaces the keep mask of the SSE2 form.
  const __m256i full = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m256i sa = _mm256_and_si256(s, amask);
  __m256i a_hi;
  if constexpr (L == 3) {
    a_hi = _mm256_or_si256(sa, _mm256_srli_epi32(sa, 16));
  } else {
    const __m256i a = L == 0 ? sa : _mm256_srli_epi32(sa, 8 * L);
    a_hi = _mm256_or_si256(_mm256_slli_epi32(a, 8), _mm256_slli_epi32(a, 24));
  }
  // 255 << 8 in the alpha lane's own 16-bit half: the low one (0x55) or the high one (0xAA).
  const __m256i a_own = _mm256_blend_epi16(a_hi, full, L < 2 ? 0x55 : 0xAA);
  const __m256i m_even = L % 2 == 0 ? a_own : a_hi;
  const __m256i m_odd = L % 2 == 0 ? a_hi : a_own;
  // Gives (255 - a) << 8 in both halves, the destination's weight for even and odd bytes alike;
  // alpha's own lane uses it too.
  const __m256i w = _mm256_xor_si256(a_hi, inv);
  const __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(s, even), m_even),
                                      _mm256_mulhi_epu16(_mm256_and_si256(d, even), w));
  const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(s, 8), m_odd),
                                      _mm256_mulhi_epu16(_mm256_srli_epi16(d, 8), w));
  __m256i r = _mm256_or_si256(lo, _mm256_slli_epi16(hi, 8));
  // The comparison fills a whole 32-bit lane with ones or zeros, so the byte-wise choice takes
  // complete pixels from s. The next line does the same with d where alpha is 0.
  r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(sa, amask));
  return _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(sa, _mm256_setzero_si256()));
}

// Steps down from eight pixels to four and then to the tail, so a width of 15 is handled as 8 + 4
// + 3. The narrower steps reuse the SSE2 functions, whose bytes are the same.
template <int L>
PELAKITE_AVX2 void avx2_alpha_blend_lane(uint32_t* dst, size_t dst_stride, const uint32_t* src,
                                         size_t src_stride, size_t width, size_t rows) {
  for (size_t y = 0; y < rows; ++y, dst += dst_stride, src += src_stride) {
    size_t i = 0;
    for (; i + 8 <= width; i += 8) {
      __m256i* p = reinterpret_cast<__m256i*>(dst + i);
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      _mm256_storeu_si256(p, alpha_blend_256<L>(s, _mm256_loadu_si256(p)));
    }
    // At most seven pixels remain, so one four-pixel step leaves three or fewer, the range
    // alpha_blend_tail_128 accepts.
    if (i + 4 <= width) {
      __m128i* p = reinterpret_cast<__m128i*>(dst + i);
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(p, alpha_blend_128<L>(s, _mm_loadu_si128(p)));
      i += 4;
    }
    if (i < width) {
      alpha_blend_tail_128<L>(dst + i, src + i, width - i);
    }
  }
}

PELAKITE_AVX2 void avx2_alpha_blend_rows(uint32_t* dst, size_t dst_stride, const uint32_t* src,
                                         size_t src_stride, size_t width, size_t rows,
                                         uint32_t alpha_shift) {
  // The same choice as in sse2_alpha_blend_rows: shifts of 0, 8, 16 and 24 become lanes 0 to 3,
  // others use the scalar loop.
  switch (alpha_shift) {
    case 0:
      return avx2_alpha_blend_lane<0>(dst, dst_stride, src, src_stride, width, rows);
    case 8:
      return avx2_alpha_blend_lane<1>(dst, dst_stride, src, src_stride, width, rows);
    case 16:
      return avx2_alpha_blend_lane<2>(dst, dst_stride, src, src_stride, width, rows);
    case 24:
      return avx2_alpha_blend_lane<3>(dst, dst_stride, src, src_stride, width, rows);
    default:
      return scalar::alpha_blend_rows(dst, dst_stride, src, src_stride, width, rows,
                                      alpha_shift);
  }
}

#undef PELAKITE_AVX2

}  // namespace

// Returns a reference, since SSE2 needs no run-time check on x86-64.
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
      sse2_adds_rows,
      sse2_fill_words,
      sse2_alpha_blend_rows,
  };
  return set;
}

// Returns null when the processor does not report AVX2, so callers must test the pointer. Building
// the table only takes addresses and runs none of the functions in it.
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
      avx2_adds_rows,
      avx2_fill_words,
      avx2_alpha_blend_rows,
  };
  // The processor is asked on the first call and the answer is kept for later ones.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &set : nullptr;
}

}  // namespace pixels

#endif  // PELAKITE_X86
