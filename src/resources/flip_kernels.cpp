#include "resources/flip_kernels.h"

#include <algorithm>
#include <cstring>

#include "pixels/kernels.h"

namespace flip_kernels {

void flip_rows(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
               int height, size_t row_bytes) {
  for (int r = 0; r < height; ++r) {
    memcpy(dst + r * dst_pitch, src + (height - 1 - r) * src_pitch, row_bytes);
  }
}

void clear_row_padding(uint8_t* dst, ptrdiff_t pitch, int height, size_t row_bytes) {
  if (static_cast<size_t>(pitch) <= row_bytes) {
    return;
  }
  for (int r = 0; r < height; ++r) {
    memset(dst + r * pitch + row_bytes, 0, pitch - row_bytes);
  }
}

void mirror32(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
              int width, int height, bool upside_down) {
  if (width <= 0) {
    return;
  }
  const auto mirror_row = pixels::kernels().mirror_row;
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = src + (upside_down ? height - 1 - r : r) * src_pitch;
    mirror_row(dst + r * dst_pitch, row, static_cast<size_t>(width));
  }
}

void mirror8_in_place(uint8_t* pixels, ptrdiff_t pitch, int width, int height, bool horizontal,
                      bool vertical) {
  if (horizontal) {
    for (int r = 0; r < height; ++r) {
      std::reverse(pixels + r * pitch, pixels + r * pitch + width);
    }
  }
  for (int r = 0; vertical && r < height / 2; ++r) {
    std::swap_ranges(pixels + r * pitch, pixels + r * pitch + width,
                     pixels + (height - 1 - r) * pitch);
  }
}

}  // namespace flip_kernels
