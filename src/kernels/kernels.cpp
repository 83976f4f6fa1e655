// The scalar reference kernels and the choice of the set this processor runs.
#include "kernels/kernels.h"

#include "kernels/kernels_impl.h"

#include <cstring>

namespace pixels {
namespace scalar {

// Plain loops over pixels and bytes whose results are the bits that the vector forms must match.
// scalar_kernels() gathers them in one table of function pointers, kernel_sets() lists that table
// first, and kernels() hands callers the last table of the list. No loop keeps state between
// calls, and a count of zero touches no memory.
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

void translucent_row(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight) {
  for (size_t i = 0; i < n; ++i) {
    row[i] = pre + mult_packed(row[i], old_weight);
  }
}

void translucentify_high(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                         uint32_t rgbmask) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = words[i];
    // Shifting first keeps the product within 32 bits. The colour bits below the alpha take part
    // and can carry into it: with amask 0xFF000000 and alpha 85, 0x03FFFFFF gets alpha 1 but
    // 0x03000000 gets 0.
    words[i] = (((p >> 8) * alpha) & amask) | (p & rgbmask);
  }
}

void translucentify_low(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                        uint32_t rgbmask) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = words[i];
    // Masking first keeps lower fields from carrying into the alpha, unlike the high form.
    words[i] = ((((p & amask) * alpha) >> 8) & amask) | (p & rgbmask);
  }
}

void subs_pattern(uint8_t* bytes, size_t n, uint32_t pattern) {
  for (size_t i = 0; i < n; ++i) {
    // Pattern 0x00102030 takes 0x30, 0x20, 0x10 and 0 from bytes 0 to 3, then repeats.
    const uint8_t s = static_cast<uint8_t>(pattern >> (8 * (i & 3)));
    bytes[i] = bytes[i] > s ? static_cast<uint8_t>(bytes[i] - s) : 0;
  }
}

void adds_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned sum = unsigned{dst[i]} + src[i];
    dst[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  }
}

void adds_rows(uint8_t* dst, size_t dst_pitch, const uint8_t* src, size_t src_pitch,
               size_t row_bytes, size_t rows) {
  for (size_t r = 0; r < rows; ++r, dst += dst_pitch, src += src_pitch) {
    adds_bytes(dst, src, row_bytes);
  }
}

void fill_words(uint32_t* dst, size_t n, uint32_t value) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = value;
  }
}

void alpha_blend_rows(Rows<uint32_t> dst_rows, Rows<const uint32_t> src_rows, RowsSize size,
                      uint32_t alpha_shift, AlphaByte alpha_byte) {
  const uint32_t kept = alpha_byte == AlphaByte::kKept ? 1 : 0;
  uint32_t* dst = dst_rows.first;
  const uint32_t* src = src_rows.first;
  for (size_t y = 0; y < size.rows; ++y, dst += dst_rows.stride, src += src_rows.stride) {
    for (size_t i = 0; i < size.width; ++i) {
      const uint32_t s = src[i], d = dst[i];
      const uint32_t a = (s >> alpha_shift) & 0xFFu;
      if (a == 0) {
        continue;
      }
      // Needed for exactness, not only speed: the general formula would turn a 255 lane into 255 *
      // 255 >> 8 = 254.
      if (a == 255) {
        dst[i] = s;
        continue;
      }
      uint32_t r = 0;
      for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t m = shift == alpha_shift ? 255u : a;
        // With a = 128, colours 200 over 100 give 100 + 49 = 149; alpha over 255 gives 127 + 126 =
        // 253, or 254 when kept. A lane cannot pass 255, so nothing carries into its neighbour.
        const uint32_t lane = ((((s >> shift) & 0xFFu) * m) >> 8) +
                              ((((d >> shift) & 0xFFu) * (255u - a)) >> 8) +
                              (shift == alpha_shift ? kept : 0);
        r |= lane << shift;
      }
      dst[i] = r;
    }
  }
}

void mirror_row(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(dst + 4 * i, src + 4 * (n - 1 - i), 4);
  }
}

}  // namespace scalar

const KernelSet& scalar_kernels() {
  // Entries are matched by position. translucentify_high and translucentify_low share a signature,
  // so swapping them would still compile.
  static const KernelSet set = {
      "scalar",
      scalar::multalpha_span,
      scalar::blend_span,
      scalar::translucent_row,
      scalar::translucentify_high,
      scalar::translucentify_low,
      scalar::subs_pattern,
      scalar::adds_bytes,
      scalar::adds_rows,
      scalar::fill_words,
      scalar::alpha_blend_rows,
      scalar::mirror_row,
  };
  return set;
}

const KernelSet& kernels() {
  static const KernelSet& chosen = *kernel_sets().back();
  return chosen;
}

}  // namespace pixels
