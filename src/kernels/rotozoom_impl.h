// Shared between the rotation and zoom kernel sources: the scalar loops, which the vector forms
// fall back to where their 32-bit indexes cannot reach.
#pragma once

#include "kernels/rotozoom.h"

namespace pixels::scalar {

void affine_span(uint32_t* dst, size_t n, const uint32_t* src, ptrdiff_t stride,
                 const AffineSpan& span);
void gather_span(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* cols);
void lerp_columns(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* col0,
                  const int32_t* col1, const uint32_t* weights);
void lerp_rows(uint32_t* dst, size_t n, const uint32_t* top, const uint32_t* bottom,
               uint32_t weight);

}  // namespace pixels::scalar
