// Every file of each fuzz target's corpus run through the target, as an ordinary native test:
// the inputs that reached new code when they were found, and those that once showed a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

int fuzz_blit(const uint8_t* data, size_t size);
int fuzz_kernels(const uint8_t* data, size_t size);
int fuzz_rotozoom(const uint8_t* data, size_t size);

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

constexpr Target kTargets[] = {
    {"blit", fuzz_blit}, {"kernels", fuzz_kernels}, {"rotozoom", fuzz_rotozoom}};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputPasses) {
  const std::filesystem::path folder =
      std::filesystem::path(PELAKITE_FUZZ_CORPUS) / GetParam().name;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
    try {
      GetParam().run(bytes.data(), bytes.size());
    } catch (const fuzz::FuzzMismatch& m) {
      ADD_FAILURE() << file.filename().string() << ": " << m.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
