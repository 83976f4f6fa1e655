/*
 * Copies rows of pixels upside down, mirrors rows of 32-bit or one-byte pixels, and zeroes row
 * padding. The 32-bit mirrors form a chain: the AVX2 loop passes its leftover pixels to the SSE2
 * one, which passes its own to the scalar one, so every width is covered. mirror_row32 chooses
 * where to enter that chain once and mirror32 calls it row by row. Except in mirror8_in_place,
 * source and destination must not overlap, because rows are written while others are still to be
 * read.
 */
#include "resources/flip_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace flip_kernels {

void flip_rows(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
               int height, size_t row_bytes) {
  for (int r = 0; r < height; ++r) {
    // Only row_bytes are copied, so the destination's padding keeps its old contents until
    // clear_row_padding runs.
    memcpy(dst + r * dst_pitch, src + (height - 1 - r) * src_pitch, row_bytes);
  }
}

void clear_row_padding(uint8_t* dst, ptrdiff_t pitch, int height, size_t row_bytes) {
  // The subtraction below is unsigned: a pitch of 10 with 12 row bytes would wrap to a huge
  // length.
  if (static_cast<size_t>(pitch) <= row_bytes) {
    return;
  }
  for (int r = 0; r < height; ++r) {
    memset(dst + r * pitch + row_bytes, 0, pitch - row_bytes);
  }
}

void mirror_row32_scalar(const uint8_t* src, uint8_t* dst, int width) {
  for (int i = 0; i < width; ++i) {
    uint32_t pixel;
    // memcpy lets the byte pointers have any alignment.
    memcpy(&pixel, src + 4 * static_cast<ptrdiff_t>(width - 1 - i), 4);
    memcpy(dst + 4 * static_cast<ptrdiff_t>(i), &pixel, 4);
  }
}

void mirror_row32_sse2(const uint8_t* src, uint8_t* dst, int width) {
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    // Pixels width-4-i .. width-1-i of the source, reversed, are pixels i .. i+3.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * (width - 4 - i)));
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), v);
  }
  // For width 10, the loop has filled 0 to 7 from 9 down to 2; the scalar call fills 8 and 9 from
  // 1 and 0.
  mirror_row32_scalar(src, dst + 4 * i, width - i);  // the first width-i source pixels remain
}

__attribute__((target("avx2"))) void mirror_row32_avx2(const uint8_t* src, uint8_t* dst,
                                                       int width) {
  // The arguments run from the highest lane down, so lane 0 takes source lane 7; the permute can
  // cross the 128-bit halves.
  const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * (width - 8 - i)));
    v = _mm256_permutevar8x32_epi32(v, reverse);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), v);
  }
  mirror_row32_sse2(src, dst + 4 * i, width - i);
}

namespace {

using RowMirror = void (*)(const uint8_t*, uint8_t*, int);

RowMirror best_row_mirror() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? mirror_row32_avx2 : mirror_row32_sse2;
}

}  // namespace

void mirror_row32(const uint8_t* src, uint8_t* dst, int width) {
  // Initialised on the first call only, even when threads race to it.
  static const RowMirror mirror = best_row_mirror();
  mirror(src, dst, width);
}

void mirror32(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
              int width, int height, bool upside_down) {
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = src + (upside_down ? height - 1 - r : r) * src_pitch;
    mirror_row32(row, dst + r * dst_pitch, width);
  }
}

void mirror8_in_place(uint8_t* pixels, ptrdiff_t pitch, int width, int height, bool horizontal,
                      bool vertical) {
  if (horizontal) {
    for (int r = 0; r < height; ++r) {
      std::reverse(pixels + r * pitch, pixels + r * pitch + width);
    }
  }
  // An odd height leaves the middle row where it is: height 5 swaps rows 0 and 4, then 1 and 3.
  for (int r = 0; vertical && r < height / 2; ++r) {
    std::swap_ranges(pixels + r * pitch, pixels + r * pitch + width,
                     pixels + (height - 1 - r) * pitch);
  }
}

}  // namespace flip_kernels
