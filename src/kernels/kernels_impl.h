// Shared between the kernel sources: the scalar loops that the vector loops finish with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"

namespace pixels::scalar {

// Declares the scalar loops of kernels.cpp so that another kernel source can call them directly,
// for instance on the few elements left after its last whole vector, without going through a
// KernelSet.
void multalpha_span(uint32_t* dst, const uint32_t* src, size_t n, uint32_t weight);
void blend_span(uint32_t* dst, const uint32_t* c1, const uint32_t* c2, size_t n, int32_t weight);
void translucent_row(uint32_t* row, size_t n, uint32_t pre, uint32_t old_weight);
void translucentify_high(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                         uint32_t rgbmask);
void translucentify_low(uint32_t* words, size_t n, uint32_t alpha, uint32_t amask,
                        uint32_t rgbmask);
// The pattern restarts at the first byte passed in, so a caller handing over the tail of a longer
// span must cut it at a multiple of 4 bytes.
void subs_pattern(uint8_t* bytes, size_t n, uint32_t pattern);
void adds_bytes(uint8_t* dst, const uint8_t* src, size_t n);
void adds_rows(uint8_t* dst, size_t dst_pitch, const uint8_t* src, size_t src_pitch,
               size_t row_bytes, size_t rows);
void fill_words(uint32_t* dst, size_t n, uint32_t value);
void alpha_blend_rows(Rows<uint32_t> dst, Rows<const uint32_t> src, RowsSize size,
                      uint32_t alpha_shift, AlphaByte alpha_byte);
void mirror_row(uint8_t* dst, const uint8_t* src, size_t n);

}  // namespace pixels::scalar
