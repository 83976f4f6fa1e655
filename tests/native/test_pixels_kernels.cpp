// Every vector kernel against the scalar reference: random pixels, every length up to a few
// vectors (each count of whole vectors with each last piece of 16, 8 and 4 bytes and each odd
// byte tail), offsets that leave the data unaligned, and data after the span that must stay.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/kernels.h"

namespace {

// Every vector form this processor runs, each forced in turn: not only the one kernels() picks.
std::vector<const pixels::KernelSet*> vector_sets() {
  // The scalar set stands first in the list and is the reference itself, so it is skipped. Where
  // it is the only set, the result is empty and the parameterized suite gets no cases.
  const auto sets = pixels::kernel_sets();
  return {sets.begin() + 1, sets.end()};
}

class KernelsMatchScalar : public ::testing::TestWithParam<const pixels::KernelSet*> {
 protected:
  // The seed is fixed and gtest builds a new fixture for each test, so every kernel set meets the
  // same pixels and a failure comes back on the next run.
  std::mt19937 rng{12345};
  std::vector<uint32_t> words(size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& w : v) w = rng();
    return v;
  }
  const pixels::KernelSet& ref = pixels::scalar_kernels();
  const pixels::KernelSet& vec = *GetParam();
};

// Every count of pixels up to five 32-byte vectors, then a few longer spans.
std::vector<size_t> lengths_up_to(size_t last, std::initializer_list<size_t> longer) {
  std::vector<size_t> v;
  for (size_t n = 0; n <= last; ++n) v.push_back(n);
  v.insert(v.end(), longer);
  return v;
}
const std::vector<size_t> kLengths = lengths_up_to(40, {63, 67, 1031});
constexpr size_t kAfter = 4;  // words after each span, which no kernel may write
constexpr pixels::AlphaByte kAlphaBytes[] = {pixels::AlphaByte::kScaled, pixels::AlphaByte::kKept};

TEST_P(KernelsMatchScalar, WordKernels) {
  for (size_t n : kLengths) {
    for (size_t offset : {0, 1, 3}) {
      auto a = words(n + offset + kAfter), b = words(n + offset);
      const uint32_t weights[] = {
          0, 1, 127, 128, 255, 256, 257, 1000, static_cast<uint32_t>(rng() % 257)};
      for (uint32_t w : weights) {
        SCOPED_TRACE(::testing::Message() << "n=" << n << " offset=" << offset << " w=" << w);
        std::vector<uint32_t> x = words(n + kAfter), y = x;
        ref.multalpha_span(x.data(), a.data() + offset, n, w);
        vec.multalpha_span(y.data(), a.data() + offset, n, w);
        EXPECT_EQ(x, y) << "multalpha";

        ref.blend_span(x.data(), a.data() + offset, b.data() + offset, n, static_cast<int>(w));
        vec.blend_span(y.data(), a.data() + offset, b.data() + offset, n, static_cast<int>(w));
        EXPECT_EQ(x, y) << "blend";
        ref.blend_span(x.data(), a.data() + offset, b.data() + offset, n, -static_cast<int>(w));
        vec.blend_span(y.data(), a.data() + offset, b.data() + offset, n, -static_cast<int>(w));
        EXPECT_EQ(x, y) << "blend, negative weight";

        std::vector<uint32_t> r1(a.begin() + offset, a.end()), r2 = r1;
        const uint32_t pre = rng();
        ref.translucent_row(r1.data(), n, pre, w);
        vec.translucent_row(r2.data(), n, pre, w);
        EXPECT_EQ(r1, r2) << "translucent row";

        ref.fill_words(r1.data(), n, pre);
        vec.fill_words(r2.data(), n, pre);
        EXPECT_EQ(r1, r2) << "fill";
      }
    }
  }
}

TEST_P(KernelsMatchScalar, AlphaScaling) {
  struct Masks {
    uint32_t a, rgb;
  };
  const Masks high[] = {
      {0xFF000000, 0x00FFFFFF}, {0xC0000000, 0x3FFFFFFF}, {0xFF000000, 0x00FF00FF}};
  const Masks low[] = {{0x000000FF, 0xFFFFFF00},
                       {0, 0x00FFFFFF},
                       {0xFFFF0000, 0x0000FFFF},
                       {0x0000FF00, 0xFF0000FF}};
  for (size_t n : kLengths) {
    for (uint32_t alpha : {0u, 1u, 128u, 254u, 255u}) {
      auto src = words(n + kAfter);
      for (const Masks& m : high) {
        auto x = src, y = src;
        ref.translucentify_high(x.data(), n, alpha, m.a, m.rgb);
        vec.translucentify_high(y.data(), n, alpha, m.a, m.rgb);
        EXPECT_EQ(x, y) << "high n=" << n << " alpha=" << alpha << " mask=" << std::hex << m.a;
      }
      for (const Masks& m : low) {
        auto x = src, y = src;
        ref.translucentify_low(x.data(), n, alpha, m.a, m.rgb);
        vec.translucentify_low(y.data(), n, alpha, m.a, m.rgb);
        EXPECT_EQ(x, y) << "low n=" << n << " alpha=" << alpha << " mask=" << std::hex << m.a;
      }
    }
  }
}

TEST_P(KernelsMatchScalar, SaturatingBytes) {
  // Every byte count up to five 32-byte vectors: each last piece with each odd tail of 1 to 3.
  for (size_t n : lengths_up_to(160, {4099})) {
    for (size_t offset : {0, 1, 4}) {
      std::vector<uint8_t> a(n + offset + 4 * kAfter), b(n + offset);
      for (auto& v : a) v = static_cast<uint8_t>(rng());
      for (auto& v : b) v = static_cast<uint8_t>(rng());
      const uint32_t pattern = rng();
      auto x = a, y = a;
      ref.subs_pattern(x.data() + offset, n, pattern);
      vec.subs_pattern(y.data() + offset, n, pattern);
      EXPECT_EQ(x, y) << "subs n=" << n << " offset=" << offset;
      x = a, y = a;
      ref.adds_bytes(x.data() + offset, b.data() + offset, n);
      vec.adds_bytes(y.data() + offset, b.data() + offset, n);
      EXPECT_EQ(x, y) << "adds n=" << n << " offset=" << offset;
      if (n >= 12) {  // three rows of n / 4 bytes, n / 3 bytes apart
        x = a, y = a;
        ref.adds_rows(x.data() + offset, n / 3, b.data() + offset, n / 3, n / 4, 3);
        vec.adds_rows(y.data() + offset, n / 3, b.data() + offset, n / 3, n / 4, 3);
        EXPECT_EQ(x, y) << "adds rows n=" << n << " offset=" << offset;
      }
    }
  }
}

// Sprite rows: several rows of every width up to five 32-byte vectors, the pitches a few pixels
// wider than the rows, so that a form that carries anything from one row's last piece into the
// next row, or writes between the rows, differs.
TEST_P(KernelsMatchScalar, AddsRowsOfPixels) {
  for (size_t width = 1; width <= 40; ++width) {
    for (size_t offset : {0, 1, 4}) {
      const size_t row_bytes = 4 * width, pitch = row_bytes + 12, rows = 3;
      std::vector<uint8_t> a(offset + rows * pitch), b(offset + rows * (row_bytes + 4));
      for (auto& v : a) v = static_cast<uint8_t>(rng());
      for (auto& v : b) v = static_cast<uint8_t>(rng());
      auto x = a, y = a;
      ref.adds_rows(x.data() + offset, pitch, b.data() + offset, row_bytes + 4, row_bytes, rows);
      vec.adds_rows(y.data() + offset, pitch, b.data() + offset, row_bytes + 4, row_bytes, rows);
      EXPECT_EQ(x, y) << "width=" << width << " offset=" << offset;
    }
  }
}

TEST_P(KernelsMatchScalar, AlphaBlendRow) {
  for (size_t n : kLengths) {
    for (size_t offset : {0, 1, 3}) {
      for (uint32_t shift : {0u, 8u, 16u, 24u, 4u}) {
        // Pixels after the destination row: a form that writes past the row's last pixel
        // differs there. The source ends with the row, so that a sanitizer sees a read past it.
        auto src = words(n + offset), dst = words(n + offset + kAfter);
        for (auto& w : src) {  // alpha 0 and 255 as often as anything between
          const uint32_t amask = 0xFFu << (shift & 24);
          w = rng() % 3 == 0 ? w & ~amask : rng() % 2 ? w | amask : w;
        }
        for (pixels::AlphaByte form : kAlphaBytes) {
          auto x = dst, y = dst;
          ref.alpha_blend_rows({x.data() + offset, n}, {src.data() + offset, n}, {n, 1}, shift,
                               form);
          vec.alpha_blend_rows({y.data() + offset, n}, {src.data() + offset, n}, {n, 1}, shift,
                               form);
          EXPECT_EQ(x, y) << "n=" << n << " offset=" << offset << " shift=" << shift
                          << " alpha byte " << static_cast<int>(form);
        }
      }
    }
  }
}

// The set's name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Vector, KernelsMatchScalar, ::testing::ValuesIn(vector_sets()),
                         [](const auto& info) { return std::string(info.param->name); });

// A build or a dispatch that loses a form would leave every other test green.
TEST(Kernels, EveryFormThisProcessorRunsIsThereAndTheWidestIsChosen) {
  std::vector<std::string> names;
  for (const pixels::KernelSet* set : pixels::kernel_sets()) names.emplace_back(set->name);
#if defined(__x86_64__)
  std::vector<std::string> expected = {"scalar", "sse2"};
  // SSE2 belongs to every x86-64 processor, but AVX2 has to be asked for at run time. It comes
  // last because the order of the list is compared too.
  if (__builtin_cpu_supports("avx2")) expected.emplace_back("avx2");
#elif defined(__aarch64__)
  const std::vector<std::string> expected = {"scalar", "neon"};
#else
  const std::vector<std::string> expected = {"scalar"};
#endif
  EXPECT_EQ(names, expected);
  EXPECT_EQ(&pixels::kernels(), pixels::kernel_sets().back());
  // vector_sets() relies on this position when it drops the first entry.
  EXPECT_EQ(pixels::kernel_sets().front(), &pixels::scalar_kernels());
}

TEST(Kernels, ScalarReferenceFollowsTheFieldFormulas) {
  // Spot values of the reference itself, independent of any vector code.
  EXPECT_EQ(pixels::mult_packed(0xFFFFFFFF, 255), 0x00FEFEFEu);
  EXPECT_EQ(pixels::mult_packed(0xFFFFFFFF, 256), 0x00FFFFFFu);
  EXPECT_EQ(pixels::blend_packed(0xFF123456, 0xAB000000, 256), 0x00123456u);
  EXPECT_EQ(pixels::blend_packed(0xFF123456, 0xAB654321, 0), 0x00654321u);
  EXPECT_EQ(pixels::blend_packed(0xFFFFFF, 0, 128), 0x7F7F7Fu);
  uint8_t bytes[5] = {10, 10, 10, 10, 10};
  pixels::scalar_kernels().subs_pattern(bytes, 5, 0x0B0A0201);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{9, 8, 0, 0, 9}));
  // Alpha 0 keeps the destination, 255 copies the source, 128 weighs each lane; the alpha
  // byte itself is 127 + 126 scaled, 128 + 126 kept.
  for (auto [form, blended] : {std::pair{pixels::AlphaByte::kScaled, 0xFD7F3F7Eu},
                               std::pair{pixels::AlphaByte::kKept, 0xFE7F3F7Eu}}) {
    uint32_t dst[3] = {0x11223344, 0x11223344, 0xFF0080FF};
    const uint32_t src[3] = {0x00FFFFFF, 0xFF010203, 0x80FF0000};
    pixels::scalar_kernels().alpha_blend_rows({dst, 3}, {src, 3}, {3, 1}, 24, form);
    EXPECT_EQ(dst[0], 0x11223344u);
    EXPECT_EQ(dst[1], 0xFF010203u);
    EXPECT_EQ(dst[2], blended);  // red 127, green 63, blue 126
  }
}

}  // namespace
