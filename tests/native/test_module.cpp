// Module start-up arithmetic: the random seed from its three words.
#include <gtest/gtest.h>

#include "bindings/host/registration.h"

TEST(Seed, CombinesWordPidAndParentPid) {
  struct Case {
    uint32_t word, pid, ppid, seed;
  };
  const Case cases[] = {
      {0, 0x1234, 1, 0x00011234},
      {0, 0, 0, 0},
      {0xFFFFFFFF, 0, 0, 0xFFFFFFFF},
      {0x00001234, 0x1234, 0, 0},
      {0, 0, 0x12345, 0x23450000},  // the parent id is shifted within 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pelakite_seed(c.word, c.pid, c.ppid), c.seed)
        << std::hex << c.word << " " << c.pid << " " << c.ppid;
  }
}
