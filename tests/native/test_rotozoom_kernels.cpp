// Every vector form of the rotation and zoom kernels against the scalar reference, with no SDL:
// random pixels, sources whose rows are padded, mirroring factors, turns, tiny and odd sizes,
// and padding after each target row that must stay untouched. Built for every processor the
// kernels are (the NEON form runs here under emulation).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernels/rotozoom.h"

namespace {

struct Shape {
  int w, h, pad;
};
constexpr Shape kShapes[] = {{1, 1, 0}, {3, 7, 0}, {16, 16, 0}, {17, 9, 3}, {64, 33, 0},
                             {131, 67, 5}};
constexpr double kFactors[][2] = {{1, 1},   {1.5, 1.5}, {0.5, 0.5},  {-1, 1},
                                  {1, -1},  {-2, -0.7}, {0.3, 2.7}};
constexpr double kAngles[] = {0, 30, 90, -137, 12.5};
constexpr int kTargetPad = 3;
constexpr uint32_t kUntouched = 0xDEADBEEF;

// The plan's result by one kernel set, in rows padded with kUntouched.
std::vector<uint32_t> run(const pixels::RotozoomKernels& set, const pixels::SourceImage& source,
                          const pixels::RotozoomPlan& plan, bool smooth) {
  const int stride = plan.width + kTargetPad;
  std::vector<uint32_t> out(static_cast<size_t>(stride) * plan.height, kUntouched);
  EXPECT_TRUE(pixels::rotozoom_with(set, source, {out.data(), plan.width, plan.height, stride},
                                    plan, smooth));
  return out;
}

TEST(RotozoomKernels, EveryFormGivesTheScalarBytes) {
  std::mt19937 rng(5);
  for (const Shape& shape : kShapes) {
    std::vector<uint32_t> pixels(static_cast<size_t>(shape.w + shape.pad) * shape.h);
    for (auto& p : pixels) p = rng();
    const pixels::SourceImage source{pixels.data(), shape.w, shape.h, shape.w + shape.pad};
    for (const auto& f : kFactors) {
      for (double angle : kAngles) {
        for (bool smooth : {false, true}) {
          if (smooth && angle != 0) continue;  // turns are never smoothed
          const pixels::RotozoomPlan plan =
              angle == 0 ? pixels::plan_zoom(shape.w, shape.h, f[0], f[1])
                         : pixels::plan_rotozoom(shape.w, shape.h, angle, f[0], f[1]);
          const std::vector<uint32_t> expected =
              run(pixels::scalar_rotozoom_kernels(), source, plan, smooth);
          for (const auto* set : pixels::rotozoom_kernel_sets()) {
            EXPECT_EQ(run(*set, source, plan, smooth), expected)
                << set->name << ": " << shape.w << "x" << shape.h << "+" << shape.pad
                << " zoom " << f[0] << "," << f[1] << " angle " << angle
                << (smooth ? " smooth" : "");
          }
        }
      }
    }
  }
}

}  // namespace
