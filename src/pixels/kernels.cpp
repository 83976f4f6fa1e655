// The scalar reference kernels and the choice of the set this processor runs.
#include "pixels/kernels.h"

#include "pixels/kernels_impl.h"

namespace pixels {
namespace scalar {

void multalpha_span(uint32_t* dst, const uint32_t* src, size_t n, uint32_t weight) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = mult_packed(src[i], weight);
  }
}

void blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2, size_t n, int32_t weight) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = blend_packed(c1[i], c2[i], weight);
  }
}

// The addition is on whole 32-bit words, so a byte sum above 255 carries into the next channel;
// pre and old_weight must together rule that out.
void translucent_row(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight) {
  for (size_t i = 0; i < n; ++i) {
    row[i] = pre + mult_packed(row[i], old_weight);
  }
}

void translucentify_high(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                         uint32_t rgbmask) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = words[i];
    // Shifting first keeps the product within 32 bits for alpha in the top byte. Colour bits join
    // the product and can carry into alpha: 0x03ffffff at alpha 85 gives 1, where 3 * 85 >> 8 is
    // 0.
    words[i] = (((p >> 8) * alpha) & amask) | (p & rgbmask);
  }
}

void translucentify_low(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                        uint32_t rgbmask) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = words[i];
    // Masking before the product keeps higher channels out of it; an alpha mask in the top byte
    // would overflow here.
    words[i] = ((((p & amask) * alpha) >> 8) & amask) | (p & rgbmask);
  }
}

void subs_pattern(uint8_t* bytes, size_t n, uint32_t pattern) {
  for (size_t i = 0; i < n; ++i) {
    // The pattern's lowest byte applies to bytes[0] and restarts with every call, so split runs
    // must break at multiples of four.
    const uint8_t s = static_cast<uint8_t>(pattern >> (8 * (i & 3)));
    bytes[i] = bytes[i] > s ? static_cast<uint8_t>(bytes[i] - s) : 0;
  }
}

void adds_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Widened so that 200 + 100 is seen as 300 and clamped, not wrapped to 44.
    const unsigned sum = unsigned{dst[i]} + src[i];
    dst[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  }
}

void fill_words(uint32_t* dst, size_t n, uint32_t value) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = value;
  }
}

}  // namespace scalar

const KernelSet& scalar_kernels() {
  static const KernelSet set = {
      "scalar",
      scalar::multalpha_span,
      scalar::blend_span,
      scalar::translucent_row,
      scalar::translucentify_high,
      scalar::translucentify_low,
      scalar::subs_pattern,
      scalar::adds_bytes,
      scalar::fill_words,
  };
  return set;
}

#if !PELAKITE_X86
const KernelSet& sse2_kernels() { return scalar_kernels(); }
const KernelSet* avx2_kernels() { return nullptr; }
#endif

const KernelSet& kernels() {
  // Chosen once, on the first call; a null AVX2 set falls back to sse2_kernels().
  static const KernelSet& chosen = avx2_kernels() ? *avx2_kernels() : sse2_kernels();
  return chosen;
}

}  // namespace pixels
