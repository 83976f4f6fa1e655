// Rotation and zoom: the plans, the scalar reference kernels and the row drivers that call
// whichever kernel set this processor runs.
#include "kernels/rotozoom.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kernels/rotozoom_impl.h"

namespace pixels {
namespace {

// Scales, mirrors and turns 32-bit images in two steps: a plan fixes the target's size, mirroring
// and fixed-point steps, then rotozoom_with() fills the target. Without a turn, columns and rows
// are mapped separately through two Axis tables; with one, turn() follows a slanted line through
// the source for each target row. Positions carry 16 fraction bits, and the pixel work goes to the
// kernel set passed down. The target should have the plan's size, because turn() takes the centre
// from the plan but the extent from the target.
constexpr double kValueLimit = 0.001;  // the smallest factor and turn that count

// A double converted to int as the x86 instruction does: out of range and NaN give INT_MIN.
int32_t x86_int(double v) {
  // The range is tested before the cast because an out-of-range cast is undefined in C++; NaN
  // fails both comparisons.
  return v >= -2147483648.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : INT32_MIN;
}

// 32-bit int arithmetic that wraps, as the compiled reference does.
int32_t wrap_add(int32_t a, int32_t b) {
  // The detour through unsigned is what makes wrapping defined; signed overflow is not.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_shl(int32_t a, int s) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// Negative factors mirror; magnitudes below the limit (and not NaN) are raised to it.
double magnitude(double zoom, bool* mirrored) {
  *mirrored = zoom < 0.0;
  if (*mirrored) zoom = -zoom;
  // A factor of 0 becomes 0.001. NaN fails the comparison and passes through, to end as a length
  // of 1 in zoomed_length().
  return zoom < kValueLimit ? kValueLimit : zoom;
}

int zoomed_length(int length, double zoom) {
  // Rounds halves up: 5 pixels at 0.5 give floor(3.0) = 3. A product too large for an int becomes
  // INT32_MIN, so it also ends as 1.
  return std::max(x86_int(std::floor(static_cast<double>(length) * zoom + 0.5)), 1);
}

int64_t floor_div(int64_t a, int64_t b) {
  // Division truncates towards zero, so an inexact quotient of operands with unlike signs is
  // lowered by one: -7 / 2 gives -4. b must not be 0.
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The x range [lo, hi] where low <= start + step * x <= high.
void clip_line(int64_t start, int64_t step, int64_t low, int64_t high, int64_t* lo,
               int64_t* hi) {
  if (step == 0) {
    // A constant position is inside for every x or for none. The empty range 1 to 0 stays empty
    // through a later call, which can only raise lo and lower hi.
    if (start < low || start > high) *lo = 1, *hi = 0;
    return;
  }
  // Dividing by a negative step reverses the inequalities, hence the swap. Start 10, step -3 and
  // bounds 0 to 7 give lo = -floor(3 / -3) = 1 and hi = floor(-10 / -3) = 3, that is positions 7,
  // 4 and 1.
  if (step < 0) {
    std::swap(low, high);
  }
  *lo = std::max(*lo, -floor_div(start - low, step));
  *hi = std::min(*hi, floor_div(high - start, step));
}

uint32_t lerp_pixel(uint32_t a, uint32_t b, int32_t e) {
  uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFFu);
    const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFFu);
    // The shift floors negative products too: from 20 to 10 with e = 1 the step is -1, giving 19.
    // With e from 0 to 65535 the result stays between the two bytes.
    r |= (static_cast<uint32_t>((((cb - ca) * e) >> 16) + ca) & 0xFFu) << shift;
  }
  return r;
}

// The fixed-point source positions of a zoom's columns (or rows): n + 1 of them from 0 by
// `step`, held at the source's last one. The sums are formed in 64 bits: where they fit in an
// int they are the reference's, and where its int sums wrap (sources of 16384 pixels and more;
// past 32768 its limit itself wraps, and it reads outside the source) they go on sampling it.
std::vector<int64_t> positions(int n, int32_t step, int length) {
  std::vector<int64_t> out(static_cast<size_t>(n) + 1);
  const int64_t limit = int64_t{length} * 65536 - 1;
  int64_t p = 0;
  for (auto& slot : out) {
    // The limit keeps the integer part at length - 1 or below: for 4 pixels it is 262143, and
    // 262143 >> 16 is 3. A negative step holds every position at 0.
    slot = std::clamp<int64_t>(p, 0, limit);
    p = std::min(p + step, limit);
  }
  return out;
}

int32_t zoom_step(int source_length, int target_length, bool smooth) {
  // A smooth zoom maps the first and last pixels onto each other, so 4 to 7 pixels steps by 3/6,
  // or 32768. A target of one pixel divides by zero; x86_int() makes that INT32_MIN, and
  // positions() then stays at 0.
  if (smooth) {
    return x86_int(65536.0 * static_cast<float>(source_length - 1) /
                   static_cast<float>(target_length - 1));
  }
  return x86_int(65536.0 * static_cast<float>(source_length) / static_cast<float>(target_length));
}

// Positions run forwards even when mirrored; only the whole-pixel index is flipped, so the
// fraction stays valid as the weight towards next().
struct Axis {
  std::vector<int64_t> pos;  // n + 1 positions
  int last;
  bool mirror;
  int index(int i) const {
    int c = static_cast<int>(pos[i] >> 16);
    return mirror ? last - c : c;
  }
  int next(int i) const {  // the neighbour a smooth zoom blends with
    int c = static_cast<int>(pos[i] >> 16);
    // Mirrored, the following position lies one index lower: with last = 3, c = 1 gives index 2
    // and neighbour 1. At the end the pixel is its own neighbour, which avoids a read outside the
    // source.
    return c < last ? index(i) + (mirror ? -1 : 1) : index(i);
  }
  uint32_t weight(int i) const { return static_cast<uint32_t>(pos[i] & 0xFFFF); }
};

Axis axis(int source_length, int target_length, bool smooth, bool mirror) {
  return {positions(target_length, zoom_step(source_length, target_length, smooth),
                    source_length),
          source_length - 1, mirror};
}

void zoom_plain(const RotozoomKernels& k, const SourceImage& s, const TargetImage& t,
                const Axis& ax, const Axis& ay) {
  // The column indices are the same for every row, so they are worked out once.
  std::vector<int32_t> cols(t.width);
  for (int x = 0; x < t.width; ++x) cols[x] = ax.index(x);
  for (int y = 0; y < t.height; ++y) {
    k.gather_span(t.pixels + y * t.stride, t.width, s.pixels + ay.index(y) * s.stride,
                  cols.data());
  }
}

void zoom_smooth(const RotozoomKernels& k, const SourceImage& s, const TargetImage& t,
                 const Axis& ax, const Axis& ay) {
  const size_t w = t.width;
  std::vector<int32_t> col0(w), col1(w);
  std::vector<uint32_t> weights(w);
  for (int x = 0; x < t.width; ++x) {
    col0[x] = ax.index(x);
    col1[x] = ax.next(x);
    // Repeats the 16-bit weight in both halves of the word, 0x8000 becoming 0x80008000; the scalar
    // lerp_columns() masks the upper half off.
    weights[x] = ax.weight(x) * 0x10001u;
  }
  // Source rows interpolated across, two at a time: an enlarging zoom reuses them.
  std::vector<uint32_t> lines(2 * w);
  // No source row is -1, so both slots start out as misses.
  int line_row[2] = {-1, -1};
  auto line = [&](int row, int keep) -> const uint32_t* {
    for (int slot = 0; slot < 2; ++slot) {
      if (line_row[slot] == row) return &lines[slot * w];
    }
    // Overwrites the slot that does not hold `keep`. Without this, fetching the bottom row could
    // destroy the top row still in use. Going from rows 0 and 1 to rows 1 and 2, row 1 is found in
    // slot 1 and row 2 replaces row 0 in slot 0.
    int slot = line_row[0] == keep ? 1 : 0;
    line_row[slot] = row;
    k.lerp_columns(&lines[slot * w], w, s.pixels + row * s.stride, col0.data(), col1.data(),
                   weights.data());
    return &lines[slot * w];
  };
  for (int y = 0; y < t.height; ++y) {
    const int r0 = ay.index(y), r1 = ay.next(y);
    const uint32_t* top = line(r0, r1);
    const uint32_t* bottom = line(r1, r0);
    k.lerp_rows(t.pixels + y * t.stride, w, top, bottom, ay.weight(y));
  }
}

// A row whose fixed-point sums wrap: the reference's own per-pixel loop.
void turn_row_wrapping(const SourceImage& s, uint32_t* out, int n, int32_t sdx, int32_t sdy,
                       const RotozoomPlan& p) {
  // Once the sums wrap, the pixels inside the source need not form one interval, so each is tested
  // separately.
  for (int x = 0; x < n; ++x) {
    int dx = static_cast<int16_t>(sdx >> 16);
    int dy = static_cast<int16_t>(sdy >> 16);
    if (p.mirror_x) dx = (s.width - 1) - dx;
    if (p.mirror_y) dy = (s.height - 1) - dy;
    out[x] = (dx >= 0 && dy >= 0 && dx < s.width && dy < s.height) ? s.pixels[dy * s.stride + dx]
                                                                    : 0;
    sdx = wrap_add(sdx, p.icos);
    sdy = wrap_add(sdy, p.isin);
  }
}

void turn(const RotozoomKernels& k, const SourceImage& s, const TargetImage& t,
          const RotozoomPlan& p) {
  // Half the size difference in fixed point, which lines up the two centres: source 100 and target
  // 142 give -21 pixels, so target column 71 on the centre row samples source column 50.
  const int32_t xd = wrap_shl(s.width - t.width, 15);
  const int32_t yd = wrap_shl(s.height - t.height, 15);
  const int32_t ax = wrap_sub(wrap_shl(p.cx, 16), wrap_mul(p.icos, p.cx));
  const int32_t ay = wrap_sub(wrap_shl(p.cy, 16), wrap_mul(p.isin, p.cx));
  const int64_t last = t.width - 1;
  for (int y = 0; y < t.height; ++y) {
    uint32_t* out = t.pixels + y * t.stride;
    const int32_t dy = p.cy - y;
    const int32_t sdx = wrap_add(wrap_add(ax, wrap_mul(p.isin, dy)), xd);
    const int32_t sdy = wrap_add(wrap_sub(ay, wrap_mul(p.icos, dy)), yd);
    // The sums are linear in x, so if the first and last fit in an int, all those between do too.
    // The ends are formed in 64 bits to make the test itself exact.
    const int64_t end_x = sdx + int64_t{p.icos} * last, end_y = sdy + int64_t{p.isin} * last;
    if (end_x < INT32_MIN || end_x > INT32_MAX || end_y < INT32_MIN || end_y > INT32_MAX) {
      turn_row_wrapping(s, out, t.width, sdx, sdy, p);
      continue;
    }
    // Without wrapping, column (sdx + icos * x) >> 16 lies inside exactly where the sum lies
    // in [0, width * 65536): one interval of x, and likewise for the row.
    int64_t lo = 0, hi = last;
    clip_line(sdx, p.icos, 0, int64_t{s.width} * 65536 - 1, &lo, &hi);
    clip_line(sdy, p.isin, 0, int64_t{s.height} * 65536 - 1, &lo, &hi);
    // The slanted line misses the source; the row is still written, so no old target pixels show
    // through.
    if (lo > hi) {
      std::fill(out, out + t.width, 0u);
      continue;
    }
    std::fill(out, out + lo, 0u);
    {
      // lo is 64-bit, so these sums cannot overflow, and the end test above ensures that they fit
      // the casts. Clipping matters for memory as well: the scalar affine_span() does no bounds
      // test.
      AffineSpan span{static_cast<int32_t>(sdx + p.icos * lo),
                      static_cast<int32_t>(sdy + p.isin * lo),
                      p.icos,
                      p.isin,
                      s.width - 1,
                      s.height - 1,
                      p.mirror_x,
                      p.mirror_y};
      k.affine_span(out + lo, static_cast<size_t>(hi - lo + 1), s.pixels, s.stride, span);
    }
    std::fill(out + hi + 1, out + t.width, 0u);
  }
}

}  // namespace

RotozoomPlan plan_zoom(int width, int height, double zoomx, double zoomy) {
  RotozoomPlan plan;
  // The sign is removed before the lengths are formed: 100 pixels at -0.5 give 50 and set
  // mirror_x.
  zoomx = magnitude(zoomx, &plan.mirror_x);
  zoomy = magnitude(zoomy, &plan.mirror_y);
  plan.width = zoomed_length(width, zoomx);
  plan.height = zoomed_length(height, zoomy);
  return plan;
}

RotozoomPlan plan_rotozoom(int width, int height, double degrees, double zoomx, double zoomy) {
  // Written as a negation so that a NaN angle also falls back to a plain zoom.
  if (!(std::fabs(degrees) > kValueLimit)) {
    return plan_zoom(width, height, zoomx, zoomy);
  }
  RotozoomPlan plan;
  plan.turn = true;
  zoomx = magnitude(zoomx, &plan.mirror_x);
  zoomy = magnitude(zoomy, &plan.mirror_y);
  // With equal factors z, multiplying by this turns sin * z into 65536 * sin / z, the source step
  // for one target pixel: at z = 2 and 90 degrees, isin is 32768.
  const double zoominv = 65536.0 / (zoomx * zoomx);
  const double radians = degrees * (M_PI / 180.0);
  const double s = std::sin(radians) * zoomx;
  const double c = std::cos(radians) * zoomy;
  const double x = static_cast<double>(width / 2), y = static_cast<double>(height / 2);
  const double cx = c * x, cy = c * y, sx = s * x, sy = s * y;
  // The largest distance of the four turned corners from the centre is half the target's size. A
  // 100 by 100 image at 45 degrees and factor 1 gives 70.7, so cx = 71 and width = 142.
  const double half_w = std::max(std::max(std::fabs(cx + sy), std::fabs(cx - sy)),
                                 std::max(std::fabs(-cx + sy), std::fabs(-cx - sy)));
  const double half_h = std::max(std::max(std::fabs(sx + cy), std::fabs(sx - cy)),
                                 std::max(std::fabs(-sx + cy), std::fabs(-sx - cy)));
  plan.cx = std::max(x86_int(std::ceil(half_w)), 1);
  plan.cy = std::max(x86_int(std::ceil(half_h)), 1);
  // Doubling the centre keeps the size even. A huge centre can wrap to a negative size, and
  // rotozoom_with() draws nothing for a target that size.
  plan.width = wrap_mul(2, plan.cx);
  plan.height = wrap_mul(2, plan.cy);
  plan.isin = x86_int(s * zoominv);
  plan.icos = x86_int(c * zoominv);
  return plan;
}

namespace scalar {

void affine_span(uint32_t* dst, size_t n, const uint32_t* src, ptrdiff_t stride,
                 const AffineSpan& span) {
  int32_t x = span.x, y = span.y;
  for (size_t i = 0; i < n; ++i, x += span.dx, y += span.dy) {
    // x and y run unmirrored; the flip is applied at the read, so the steps need no change of
    // sign.
    const int col = span.mirror_x ? span.last_col - (x >> 16) : x >> 16;
    const int row = span.mirror_y ? span.last_row - (y >> 16) : y >> 16;
    dst[i] = src[row * stride + col];
    if (i + 1 == n) break;  // the sums past the span may wrap
  }
}

void gather_span(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* cols) {
  for (size_t i = 0; i < n; ++i) dst[i] = row[cols[i]];
}

void lerp_columns(uint32_t* dst, size_t n, const uint32_t* row, const int32_t* col0,
                  const int32_t* col1, const uint32_t* weights) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = lerp_pixel(row[col0[i]], row[col1[i]], static_cast<int32_t>(weights[i] & 0xFFFFu));
  }
}

void lerp_rows(uint32_t* dst, size_t n, const uint32_t* top, const uint32_t* bottom,
               uint32_t weight) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = lerp_pixel(top[i], bottom[i], static_cast<int32_t>(weight));
  }
}

}  // namespace scalar

const RotozoomKernels& scalar_rotozoom_kernels() {
  static const RotozoomKernels set = {"scalar", scalar::affine_span, scalar::gather_span,
                                      scalar::lerp_columns, scalar::lerp_rows};
  return set;
}

const RotozoomKernels& rotozoom_kernels() {
  // Relies on the list being ordered from narrowest to widest and never empty.
  static const RotozoomKernels& chosen = *rotozoom_kernel_sets().back();
  return chosen;
}

bool rotozoom_with(const RotozoomKernels& kernels, const SourceImage& source,
                   const TargetImage& target, const RotozoomPlan& plan, bool smooth) {
  // Empty images count as success. The test also protects positions(), whose limit would fall
  // below 0 for an empty source.
  if (target.width <= 0 || target.height <= 0 || source.width <= 0 || source.height <= 0) {
    return true;
  }
  try {
    if (plan.turn) {
      turn(kernels, source, target, plan);
    } else {
      Axis ax = axis(source.width, target.width, smooth, plan.mirror_x);
      Axis ay = axis(source.height, target.height, smooth, plan.mirror_y);
      (smooth ? zoom_smooth : zoom_plain)(kernels, source, target, ax, ay);
    }
  } catch (const std::bad_alloc&) {
    // The zoom paths allocate their tables before writing the first pixel, so a failure there
    // leaves the target untouched.
    return false;
  }
  return true;
}

bool rotozoom(const SourceImage& source, const TargetImage& target, const RotozoomPlan& plan,
              bool smooth) {
  return rotozoom_with(rotozoom_kernels(), source, target, plan, smooth);
}

}  // namespace pixels
