// The rotation and smoothed zoom kernels for each set, over sprite-sized sources and a large
// one: a turn by 30 degrees, and smoothed zooms by 1.5 and 0.5.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernels/rotozoom.h"

namespace {

// Argument 0 is rotozoom_kernel_sets()[i]: scalar, then the vector forms from the narrowest.
const pixels::RotozoomKernels* pick(benchmark::State& state) {
  const auto sets = pixels::rotozoom_kernel_sets();
  const auto index = static_cast<size_t>(state.range(0));
  if (index >= sets.size()) {
    state.SkipWithError("this processor has no such kernel set");
    return nullptr;
  }
  state.SetLabel(sets[index]->name);
  return sets[index];
}

// A side x side source of random pixels and the plan's result, made `runs` times a loop.
void run(benchmark::State& state, const pixels::RotozoomPlan& plan, bool smooth) {
  const pixels::RotozoomKernels* set = pick(state);
  if (set == nullptr) return;
  const int side = static_cast<int>(state.range(1));
  std::mt19937 rng(3);
  std::vector<uint32_t> source(static_cast<size_t>(side) * side);
  for (auto& p : source) p = rng();
  std::vector<uint32_t> target(static_cast<size_t>(plan.width) * plan.height);
  for (auto _ : state) {
    pixels::rotozoom_with(*set, {source.data(), side, side, side},
                          {target.data(), plan.width, plan.height, plan.width}, plan, smooth);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * plan.width * plan.height);
}

void BM_Turn(benchmark::State& state) {
  const int side = static_cast<int>(state.range(1));
  run(state, pixels::plan_rotozoom(side, side, 30.0, 1.0, 1.0), false);
}
BENCHMARK(BM_Turn)->ArgsProduct({{1, 2}, {16, 32, 64, 256, 1024}});

void BM_SmoothZoom(benchmark::State& state) {
  const int side = static_cast<int>(state.range(1));
  const double factor = static_cast<double>(state.range(2)) / 100.0;
  run(state, pixels::plan_zoom(side, side, factor, factor), true);
}
BENCHMARK(BM_SmoothZoom)->ArgsProduct({{1, 2}, {32, 64, 256, 1024}, {150, 50}});

}  // namespace
