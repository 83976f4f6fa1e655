// Pixel kernels: the loops behind the colour arithmetic, over spans of 32-bit pixels or bytes.
// No Python, no SDL. Every kernel has a scalar reference; the vector forms (SSE2 and AVX2 on
// x86-64, NEON on arm64) give the same bits for every input, and kernels() picks the fastest
// one this processor runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixels {

// The packed-channel scaling of multalpha with a weight of 0 to 256: fields 0 and 2 in one
// multiplication under 0x00FF00FF, field 1 alone; the top byte becomes 0.
constexpr uint32_t mult_packed(uint32_t c, uint32_t w) {
  return ((((c & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu) +
         ((((c & 0x0000FF00u) * w) >> 8) & 0x0000FF00u);
}

// blend(c1, c2, t) in 32-bit int arithmetic exactly as its fields are defined, for any t
// (products wrap, shifts are arithmetic); for 0 <= t <= 256 each field is the floored mix.
constexpr uint32_t blend_packed(uint32_t c1, uint32_t c2, int32_t t) {
  const uint32_t ut = static_cast<uint32_t>(t);
  const uint32_t uu = 256u - ut;
  const int32_t low = static_cast<int32_t>((c1 & 0xFFu) * ut + (c2 & 0xFFu) * uu) >> 8;
  const int32_t middle = ((static_cast<int32_t>((c2 & 0xFF00u) * uu) >> 8) +
                          (static_cast<int32_t>((c1 & 0xFF00u) * ut) >> 8)) &
                         0xFF00;
  const int32_t high =
      (static_cast<int32_t>((c2 & 0xFF0000u) * uu + (c1 & 0xFF0000u) * ut) >> 8) & 0xFF0000;
  return static_cast<uint32_t>(low) + static_cast<uint32_t>(middle) +
         static_cast<uint32_t>(high);
}

// How the plain blit forms a blended pixel's own alpha byte sA over dA, a = sA: scaled like
// the colours, (sA * 255 >> 8) + (dA * (255 - a) >> 8), as SDL blends before 2.28, or kept,
// sA + (dA * (255 - a) >> 8), as it blends from 2.28 on (one more wherever 0 < a < 255).
enum class AlphaByte : uint8_t { kScaled, kKept };

// Rows of pixels: the first row's first pixel, and the rows `stride` pixels apart. With
// RowsSize, 16 bytes each: passed in two registers, as their fields would be.
template <typename Pixel>
struct Rows {
  Pixel* first;
  size_t stride;
};
struct RowsSize {
  size_t width;  // pixels in each row
  size_t rows;
};

struct KernelSet {
  const char* name;
  // dst[i] = mult_packed(src[i], weight); dst may equal src.
  void (*multalpha_span)(uint32_t* dst, const uint32_t* src, size_t n, uint32_t weight);
  // dst[i] = blend_packed(c1[i], c2[i], weight); dst may equal either input.
  void (*blend_span)(uint32_t* dst, const uint32_t* c1, const uint32_t* c2, size_t n,
                     int32_t weight);
  // The translucent row: row[i] = pre + mult_packed(row[i], old_weight), a 32-bit sum.
  void (*translucent_row)(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight);
  // Alpha scaling of Translucentify when the alpha field starts at bit 24 or above:
  // p = (((p >> 8) * alpha) & amask) | (p & rgbmask).
  void (*translucentify_high)(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                              uint32_t rgbmask);
  // ... and when it lies lower: p = ((((p & amask) * alpha) >> 8) & amask) | (p & rgbmask).
  void (*translucentify_low)(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                             uint32_t rgbmask);
  // Saturated subtraction of a repeated 4-byte pattern: byte i loses byte (i mod 4) of the
  // pattern in memory order (byte 0 the pattern's low byte), stopping at 0.
  void (*subs_pattern)(uint8_t* bytes, size_t n, uint32_t pattern);
  // Saturated addition: dst[i] = min(255, dst[i] + src[i]).
  void (*adds_bytes)(uint8_t* dst, const uint8_t* src, size_t n);
  // adds_bytes over `rows` rows of `row_bytes` bytes, rows the pitches apart.
  void (*adds_rows)(uint8_t* dst, size_t dst_pitch, const uint8_t* src, size_t src_pitch,
                    size_t row_bytes, size_t rows);
  // dst[i] = value: opaque rows.
  void (*fill_words)(uint32_t* dst, size_t n, uint32_t value);
  // The per-pixel alpha blend of a plain blit, byte for byte as SDL blends 32-bit pixels with
  // 8-bit channels: with a the byte of src[i] at alpha_shift (0, 8, 16 or 24), dst[i] is kept
  // for a = 0 and becomes src[i] for a = 255; otherwise every byte lane becomes
  // (s * m >> 8) + (d * (255 - a) >> 8), where m is a, and in the alpha lane itself as
  // alpha_byte says. Over `size` of the rows of each.
  void (*alpha_blend_rows)(Rows<uint32_t> dst, Rows<const uint32_t> src, RowsSize size,
                           uint32_t alpha_shift, AlphaByte alpha_byte);
  // dst pixel i = src pixel n-1-i, for n pixels of 4 bytes at any alignment; no overlap.
  void (*mirror_row)(uint8_t* dst, const uint8_t* src, size_t n);
};

const KernelSet& scalar_kernels();
// Every set this build holds that this processor runs: the scalar reference first, then the
// vector forms from the narrowest to the widest.
std::span<const KernelSet* const> kernel_sets();
const KernelSet& kernels();  // the last of kernel_sets(), chosen once

}  // namespace pixels
