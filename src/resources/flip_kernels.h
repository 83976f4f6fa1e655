// The pixel loops of the flips: plain loops over byte rows and 32-bit pixels, no SDL, no Python.
// Pitches are in bytes so that any row layout (subsurfaces, padded rows) can be walked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flip_kernels {

// Row r of dst := row height-1-r of src, row_bytes bytes each.
void flip_rows(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
               int height, size_t row_bytes);

// Zeroes the bytes after row_bytes in each of `height` rows of `pitch` bytes.
void clear_row_padding(uint8_t* dst, ptrdiff_t pitch, int height, size_t row_bytes);

// dst[i] := src[width-1-i] for one row of 32-bit pixels.
void mirror_row32_scalar(const uint8_t* src, uint8_t* dst, int width);
void mirror_row32_sse2(const uint8_t* src, uint8_t* dst, int width);
void mirror_row32_avx2(const uint8_t* src, uint8_t* dst, int width);
// The fastest of the three that this processor runs.
void mirror_row32(const uint8_t* src, uint8_t* dst, int width);

// Every row mirrored left to right; with upside_down, rows also taken from the bottom up.
void mirror32(const uint8_t* src, ptrdiff_t src_pitch, uint8_t* dst, ptrdiff_t dst_pitch,
              int width, int height, bool upside_down);

// Mirrors rows of one-byte pixels in place: each row left to right, the rows top to bottom.
void mirror8_in_place(uint8_t* pixels, ptrdiff_t pitch, int width, int height, bool horizontal,
                      bool vertical);

}  // namespace flip_kernels
