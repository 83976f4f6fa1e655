// Rotation and zoom of 32-bit pixels in 16.16 fixed point: the sizes, source positions and
// bilinear weights of SDL2_gfx's rotozoomSurfaceXY and zoomSurface, reproduced operation for
// operation (double-to-int conversions included) so that every result byte is the same.
// No Python, no SDL: the pixels are plain spans, strides in pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixels {

struct SourceImage {
  const uint32_t* pixels;
  int width, height;
  ptrdiff_t stride;
};

struct TargetImage {
  uint32_t* pixels;
  int width, height;
  ptrdiff_t stride;
};

// What a rotation and zoom makes of a width x height source. The size may be 0 or negative
// when the factors overflow it: then there is no result to allocate.
struct RotozoomPlan {
  int width = 0, height = 0;
  bool turn = false;  // false: a zoom alone
  bool mirror_x = false, mirror_y = false;
  int32_t cx = 0, cy = 0, isin = 0, icos = 0;  // the turn's centre and 16.16 steps
};

// rotozoomSurfaceXY: a turn by `degrees` when its magnitude exceeds 0.001, else a zoom.
RotozoomPlan plan_rotozoom(int width, int height, double degrees, double zoomx, double zoomy);
// zoomSurface.
RotozoomPlan plan_zoom(int width, int height, double zoomx, double zoomy);

// Writes every pixel of `target` (plan.width x plan.height); pixels that no source pixel
// reaches become 0. `smooth` interpolates a zoom bilinearly; turns are never smoothed here.
// False only when working memory runs out.
bool rotozoom(const SourceImage& source, const TargetImage& target, const RotozoomPlan& plan,
              bool smooth);

// One row of source positions moving in a straight line: pixel i reads column
// ((x + i * dx) >> 16) and row ((y + i * dy) >> 16), each mirrored to last - value when
// its mirror is set. Every position of the span lies inside the source and no sum wraps.
struct AffineSpan {
  int32_t x, y, dx, dy;
  int32_t last_col, last_row;
  bool mirror_x, mirror_y;
};

struct RotozoomKernels {
  const char* name;
  // dst[i] = src[row(i) * stride + col(i)] along the span.
  void (*affine_span)(uint32_t* dst, size_t n, const uint32_t* src, ptrdiff_t stride,
                      const AffineSpan& span);
  // dst[i] = row[cols[i]].
  void (*gather_span)(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* cols);
  // Horizontal interpolation: every byte of dst[i] is a + (((b - a) * e) >> 16) for the bytes
  // a of row[col0[i]] and b of row[col1[i]], e the low 16 bits of weights[i] (whose high 16
  // bits repeat them).
  void (*lerp_columns)(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* col0,
                       const int32_t* col1, const uint32_t* weights);
  // Vertical interpolation: every byte of dst[i] is a + (((b - a) * weight) >> 16) for the
  // bytes a of top[i] and b of bottom[i]; weight < 65536.
  void (*lerp_rows)(uint32_t* dst, size_t n, const uint32_t* top, const uint32_t* bottom,
                    uint32_t weight);
};

const RotozoomKernels& scalar_rotozoom_kernels();
// Every set this build holds that this processor runs: the scalar reference first, then the
// vector forms (written once in rotozoom_vector.inc) from the narrowest to the widest.
std::span<const RotozoomKernels* const> rotozoom_kernel_sets();
const RotozoomKernels& rotozoom_kernels();  // the last of rotozoom_kernel_sets(), chosen once

// rotozoom with a given kernel set, for comparing the sets.
bool rotozoom_with(const RotozoomKernels& kernels, const SourceImage& source,
                   const TargetImage& target, const RotozoomPlan& plan, bool smooth);

}  // namespace pixels
