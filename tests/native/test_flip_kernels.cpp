// The flips' row loops: every vector mirror against the scalar one on unaligned rows, and the
// whole-surface loops on their own pitches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/flip_kernels.h"
#include "kernels/kernels.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

}  // namespace

TEST(FlipKernels, EveryKernelSetMirrorsRows) {
  for (const pixels::KernelSet* set : pixels::kernel_sets()) {
    // Every width up to five 32-byte vectors: each whole-vector count with each last piece.
    std::vector<int> widths(41);
    for (int w = 0; w <= 40; ++w) widths[w] = w;
    widths.push_back(1920);
    for (int width : widths) {
      // One byte of offset: the kernels must not assume aligned rows.
      std::vector<uint8_t> src = random_bytes(4 * width + 1, width);
      std::vector<uint8_t> expected(4 * width);
      for (int i = 0; i < width; ++i) memcpy(&expected[4 * i], &src[1 + 4 * (width - 1 - i)], 4);
      std::vector<uint8_t> out(4 * width + 1, 0xAB);
      set->mirror_row(out.data(), src.data() + 1, width);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4 * width), expected)
          << set->name << " width " << width;
      EXPECT_EQ(out[4 * width], 0xAB) << set->name << " wrote past the row, width " << width;
    }
  }
}

TEST(FlipKernels, Mirror32AndFlipRowsWalkTheirOwnPitches) {
  const int width = 5, height = 3;
  // 32 and 24 bytes for 20 bytes of pixels, so a pitch used for the wrong buffer misplaces rows.
  const ptrdiff_t src_pitch = 4 * width + 12, dst_pitch = 4 * width + 4;
  std::vector<uint8_t> src = random_bytes(src_pitch * height, 7);
  std::vector<uint8_t> both(dst_pitch * height), rows(dst_pitch * height);
  flip_kernels::mirror32(src.data(), src_pitch, both.data(), dst_pitch, width, height, true);
  flip_kernels::flip_rows(src.data(), src_pitch, rows.data(), dst_pitch, height, 4 * width);
  for (int r = 0; r < height; ++r) {
    for (int i = 0; i < width; ++i) {
      // Output row 0 comes from source row 2, at byte 64, in both results; only mirror32 also
      // reverses the pixels.
      const uint8_t* from = &src[(height - 1 - r) * src_pitch];
      EXPECT_EQ(0, memcmp(&both[r * dst_pitch + 4 * i], from + 4 * (width - 1 - i), 4));
      EXPECT_EQ(0, memcmp(&rows[r * dst_pitch + 4 * i], from + 4 * i, 4));
    }
  }
}
