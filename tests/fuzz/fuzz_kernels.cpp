// Every pixel kernel and rotation and zoom kernel of every vector set against the scalar
// reference, on lengths, rows, pitches, alignments and arguments the fuzzer chooses. Buffers end
// exactly where the kernel's last row ends, so a read past it is a sanitizer report, and the
// whole of every buffer (what lies before, between and after the rows, and the inputs) must come
// out as the reference leaves it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kernels/kernels.h"
#include "kernels/rotozoom.h"

namespace {

enum Kernel : uint8_t {
  kMultalpha,
  kBlend,
  kTranslucentRow,
  kTranslucentifyHigh,
  kTranslucentifyLow,
  kSubsPattern,
  kAddsBytes,
  kAddsRows,
  kFillWords,
  kAlphaBlendRows,
  kMirrorRow,
  kGatherSpan,
  kLerpColumns,
  kLerpRows,
  kAffineSpan,
  kKernelCount,
};

const char* const kNames[] = {
    "multalpha_span", "blend_span",  "translucent_row", "translucentify_high", "translucentify_low",
    "subs_pattern",   "adds_bytes",  "adds_rows",       "fill_words",          "alpha_blend_rows",
    "mirror_row",     "gather_span", "lerp_columns",    "lerp_rows",           "affine_span"};

// What a kernel writes and reads: word and byte buffers, each allocated to its exact end.
struct Buffers {
  std::vector<uint32_t> w[3];
  std::vector<uint8_t> b[2];
  bool operator==(const Buffers&) const = default;
};

// Everything else a call takes, chosen once and given to every set alike.
struct Call {
  Kernel kernel = kMultalpha;
  size_t n = 0, rows = 1;
  size_t off[3] = {0, 0, 0};  // where each buffer's data starts: words or bytes
  size_t pitch[2] = {0, 0};   // of dst and src, in the kernel's own unit
  int alias = 0;              // 1: dst is the first input, 2: the second
  uint32_t u = 0, v = 0, amask = 0, rgbmask = 0;
  int32_t weight = 0;
  std::vector<int32_t> col0, col1;
  std::vector<uint32_t> weights;
  pixels::AffineSpan span{};
};

// Rows of `width` units `pitch` apart after `offset` units: the length that ends at the last row.
size_t extent(size_t offset, size_t rows, size_t pitch, size_t width) {
  return rows == 0 ? offset : offset + (rows - 1) * pitch + width;
}

void choose(fuzz::Input& in, Call& c, Buffers& buf) {
  c.kernel = static_cast<Kernel>(in.byte() % kKernelCount);
  c.n = static_cast<size_t>(in.range(0, in.flag() ? 2100 : 70));
  for (size_t& o : c.off) o = static_cast<size_t>(in.range(0, 15));
  // Never empty: a kernel may step its pointers by a row even where it reads nothing.
  auto words = [&](int i, size_t count) {
    buf.w[i].resize(std::max<size_t>(count, 1));
    in.fill(buf.w[i]);
  };
  auto bytes = [&](int i, size_t count) {
    buf.b[i].resize(std::max<size_t>(count, 1));
    in.fill(buf.b[i]);
  };
  switch (c.kernel) {
    case kMultalpha:
    case kTranslucentRow:
    case kFillWords:
      c.u = static_cast<uint32_t>(in.range(0, 256));
      c.v = in.take<uint32_t>();
      c.alias = in.byte() % 2;
      words(0, c.off[0] + c.n);
      words(1, c.off[1] + c.n);
      break;
    case kBlend:
      c.weight = in.flag() ? static_cast<int32_t>(in.range(0, 256)) : in.take<int32_t>();
      c.alias = in.byte() % 3;
      for (int i = 0; i < 3; ++i) words(i, c.off[i] + c.n);
      break;
    case kTranslucentifyHigh:
    case kTranslucentifyLow: {
      // The alpha field: a run of bits starting at bit 24 or above for the high form, lower
      // for the low one; the colour mask any bits.
      const bool high = c.kernel == kTranslucentifyHigh;
      const int shift = static_cast<int>(high ? in.range(24, 31) : in.range(0, 23));
      const int width = static_cast<int>(in.range(0, 32 - shift));
      c.amask = width == 0 ? 0 : static_cast<uint32_t>(((uint64_t{1} << width) - 1) << shift);
      c.rgbmask = in.flag() ? ~c.amask : in.take<uint32_t>();
      c.u = in.byte();
      words(0, c.off[0] + c.n);
      break;
    }
    case kSubsPattern:
    case kAddsBytes:
    case kMirrorRow: {
      c.u = in.take<uint32_t>();
      const size_t units = c.kernel == kMirrorRow ? 4 * c.n : c.n;
      bytes(0, c.off[0] + units);
      bytes(1, c.off[1] + units);
      break;
    }
    case kAddsRows:
      c.rows = static_cast<size_t>(in.range(0, 9));
      c.pitch[0] = c.n + static_cast<size_t>(in.range(0, 67));
      c.pitch[1] = c.n + static_cast<size_t>(in.range(0, 67));
      bytes(0, extent(c.off[0], c.rows, c.pitch[0], c.n));
      bytes(1, extent(c.off[1], c.rows, c.pitch[1], c.n));
      break;
    case kAlphaBlendRows: {
      c.rows = static_cast<size_t>(in.range(0, 9));
      c.pitch[0] = c.n + static_cast<size_t>(in.range(0, 19));
      c.pitch[1] = c.n + static_cast<size_t>(in.range(0, 19));
      c.u = 8 * static_cast<uint32_t>(in.range(0, 3));
      c.v = static_cast<uint32_t>(in.range(0, 1));  // the alpha byte's form: scaled or kept
      words(0, extent(c.off[0], c.rows, c.pitch[0], c.n));
      words(1, extent(c.off[1], c.rows, c.pitch[1], c.n));
      // Alpha 0 and 255, the two shortcuts, as often as anything between.
      const uint32_t amask = 0xFFu << c.u;
      for (uint32_t& p : buf.w[1]) {
        const uint8_t pick = in.byte() % 3;
        p = pick == 0 ? p & ~amask : pick == 1 ? p | amask : p;
      }
      break;
    }
    case kGatherSpan:
    case kLerpColumns: {
      const int length = static_cast<int>(in.range(1, 700));
      c.col0.resize(c.n);
      c.col1.resize(c.n);
      c.weights.resize(c.n);
      for (size_t i = 0; i < c.n; ++i) {
        c.col0[i] = static_cast<int32_t>(in.range(0, length - 1));
        c.col1[i] = in.flag() ? c.col0[i] : static_cast<int32_t>(in.range(0, length - 1));
        c.weights[i] = in.take<uint16_t>() * 0x10001u;
      }
      words(0, c.off[0] + c.n);
      words(1, c.off[1] + static_cast<size_t>(length));
      break;
    }
    case kLerpRows:
      c.u = in.take<uint16_t>();
      for (int i = 0; i < 3; ++i) words(i, c.off[i] + c.n);
      break;
    case kAffineSpan: {
      // A source of w x h pixels and a straight line of positions inside it: the span is cut
      // where either coordinate would leave the source.
      const int32_t w = static_cast<int32_t>(in.range(1, 300));
      const int32_t h = static_cast<int32_t>(in.range(1, 300));
      c.pitch[1] = static_cast<size_t>(w + in.range(0, 9));
      pixels::AffineSpan& s = c.span;
      s.x = static_cast<int32_t>(in.range(0, int64_t{w} * 65536 - 1));
      s.y = static_cast<int32_t>(in.range(0, int64_t{h} * 65536 - 1));
      s.dx = in.flag() ? in.take<int32_t>() : static_cast<int32_t>(in.range(-200000, 200000));
      s.dy = in.flag() ? in.take<int32_t>() : static_cast<int32_t>(in.range(-200000, 200000));
      s.last_col = w - 1;
      s.last_row = h - 1;
      s.mirror_x = in.flag();
      s.mirror_y = in.flag();
      auto cut = [&](int64_t start, int64_t step, int64_t limit) {
        if (step > 0)
          c.n = std::min<size_t>(c.n, static_cast<size_t>((limit - 1 - start) / step + 1));
        if (step < 0) c.n = std::min<size_t>(c.n, static_cast<size_t>(start / -step + 1));
      };
      cut(s.x, s.dx, int64_t{w} * 65536);
      cut(s.y, s.dy, int64_t{h} * 65536);
      words(0, c.off[0] + c.n);
      words(1, extent(c.off[1], static_cast<size_t>(h), c.pitch[1], static_cast<size_t>(w)));
      break;
    }
    case kKernelCount:
      break;
  }
}

void run(const pixels::KernelSet& k, const pixels::RotozoomKernels& rk, const Call& c,
         Buffers& buf) {
  auto at = [&](auto& v, size_t offset) { return v.empty() ? nullptr : v.data() + offset; };
  uint32_t* w0 = at(buf.w[0], c.off[0]);
  uint32_t* w1 = at(buf.w[1], c.off[1]);
  uint32_t* w2 = at(buf.w[2], c.off[2]);
  uint8_t* b0 = at(buf.b[0], c.off[0]);
  uint8_t* b1 = at(buf.b[1], c.off[1]);
  switch (c.kernel) {
    case kMultalpha:
      k.multalpha_span(c.alias ? w1 : w0, w1, c.n, c.u);
      break;
    case kBlend:
      k.blend_span(c.alias == 1 ? w1 : c.alias == 2 ? w2 : w0, w1, w2, c.n, c.weight);
      break;
    case kTranslucentRow:
      k.translucent_row(w0, c.n, c.v, c.u);
      break;
    case kTranslucentifyHigh:
      k.translucentify_high(w0, c.n, c.u, c.amask, c.rgbmask);
      break;
    case kTranslucentifyLow:
      k.translucentify_low(w0, c.n, c.u, c.amask, c.rgbmask);
      break;
    case kSubsPattern:
      k.subs_pattern(b0, c.n, c.u);
      break;
    case kAddsBytes:
      k.adds_bytes(b0, b1, c.n);
      break;
    case kAddsRows:
      k.adds_rows(b0, c.pitch[0], b1, c.pitch[1], c.n, c.rows);
      break;
    case kFillWords:
      k.fill_words(w0, c.n, c.v);
      break;
    case kAlphaBlendRows:
      k.alpha_blend_rows({w0, c.pitch[0]}, {w1, c.pitch[1]}, {c.n, c.rows}, c.u,
                         c.v ? pixels::AlphaByte::kKept : pixels::AlphaByte::kScaled);
      break;
    case kMirrorRow:
      k.mirror_row(b0, b1, c.n);
      break;
    case kGatherSpan:
      rk.gather_span(w0, c.n, w1, c.col0.data());
      break;
    case kLerpColumns:
      rk.lerp_columns(w0, c.n, w1, c.col0.data(), c.col1.data(), c.weights.data());
      break;
    case kLerpRows:
      rk.lerp_rows(w0, c.n, w1, w2, c.u);
      break;
    case kAffineSpan:
      rk.affine_span(w0, c.n, w1, static_cast<ptrdiff_t>(c.pitch[1]), c.span);
      break;
    case kKernelCount:
      break;
  }
}

// Where two runs first differ, for the report.
std::string first_difference(const Buffers& a, const Buffers& b) {
  for (int i = 0; i < 3; ++i) {
    for (size_t j = 0; j < a.w[i].size(); ++j) {
      if (a.w[i][j] != b.w[i][j]) {
        return "word buffer " + std::to_string(i) + " at " + std::to_string(j) + ": " +
               std::to_string(b.w[i][j]) + " where the reference has " + std::to_string(a.w[i][j]);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (size_t j = 0; j < a.b[i].size(); ++j) {
      if (a.b[i][j] != b.b[i][j]) {
        return "byte buffer " + std::to_string(i) + " at " + std::to_string(j) + ": " +
               std::to_string(b.b[i][j]) + " where the reference has " + std::to_string(a.b[i][j]);
      }
    }
  }
  return "";
}

// The reference's run of the call against every vector set's.
void compare(const Call& call, const Buffers& start) {
  Buffers expected = start;
  run(pixels::scalar_kernels(), pixels::scalar_rotozoom_kernels(), call, expected);
  const auto sets = pixels::kernel_sets();
  const auto rotozoom_sets = pixels::rotozoom_kernel_sets();
  for (size_t i = 1; i < std::max(sets.size(), rotozoom_sets.size()); ++i) {
    const auto& k = *sets[std::min(i, sets.size() - 1)];
    const auto& rk = *rotozoom_sets[std::min(i, rotozoom_sets.size() - 1)];
    Buffers got = start;
    run(k, rk, call, got);
    if (!(got == expected)) {
      fuzz::fail(kNames[call.kernel], " of ", call.kernel < kGatherSpan ? k.name : rk.name,
                 " n=", call.n, " rows=", call.rows, " offsets=", call.off[0], ",", call.off[1],
                 ",", call.off[2], " pitches=", call.pitch[0], ",", call.pitch[1],
                 " alias=", call.alias, " u=", call.u, ": ", first_difference(expected, got));
    }
  }
}

}  // namespace

PELAKITE_FUZZ_TARGET(fuzz_kernels) {
  fuzz::Input in(data, size);
  Call call;
  Buffers start;
  choose(in, call, start);
  compare(call, start);
  if (call.kernel == kAlphaBlendRows) {  // each alpha lane has its own loop: all on every input
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      if (shift != call.u) {
        Call other = call;
        other.u = shift;
        compare(other, start);
      }
    }
  }
  return 0;
}
