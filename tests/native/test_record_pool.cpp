// The record pool: records made in a row lie side by side, and freed ones are reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "support/recordpool.h"

namespace {

constexpr size_t kRecord = 72;

uintptr_t slab_of(const void* p) {
  return reinterpret_cast<uintptr_t>(p) & ~(RecordPool::kSlabBytes - 1);
}

// Fills a record with a pattern of its own, so that overlapping records show.
void stamp(void* p, uint32_t tag) {
  auto* words = static_cast<uint32_t*>(p);
  for (size_t i = 0; i < kRecord / 4; ++i) {
    words[i] = tag * 0x9E3779B9u + static_cast<uint32_t>(i);
  }
}

bool has_stamp(const void* p, uint32_t tag) {
  const auto* words = static_cast<const uint32_t*>(p);
  for (size_t i = 0; i < kRecord / 4; ++i) {
    if (words[i] != tag * 0x9E3779B9u + static_cast<uint32_t>(i)) {
      return false;
    }
  }
  return true;
}

bool zeroed(const void* p) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return std::all_of(bytes, bytes + kRecord, [](unsigned char b) { return b == 0; });
}

}  // namespace

TEST(RecordPool, RecordsAllocatedInARowLieSideBySide) {
  RecordPool pool(kRecord);
  const size_t n = pool.records_per_slab();
  ASSERT_GT(n, 400u);  // a 72-byte record wastes little of a slab
  std::vector<char*> records;
  for (size_t i = 0; i < n + 1; ++i) {
    records.push_back(static_cast<char*>(pool.allocate()));
    ASSERT_NE(records.back(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records.back()) % RecordPool::kAlignment, 0u);
  }
  for (size_t i = 1; i < n; ++i) {
    EXPECT_EQ(records[i] - records[i - 1], static_cast<ptrdiff_t>(kRecord)) << i;
  }
  EXPECT_NE(slab_of(records[n]), slab_of(records[0]));  // the next slab
  EXPECT_EQ(pool.slabs(), 2u);
  for (char* r : records) {
    pool.release(r);
  }
}

// Particles of random lifetimes, born and dying frame after frame: every live record keeps its
// bytes, a new record is zeroed, the births of a frame share few slabs in ascending order, and
// the pool holds little more memory than the live records need.
TEST(RecordPool, RecordsDyingInAnyOrderAreReused) {
  RecordPool pool(kRecord);
  const size_t per_slab = pool.records_per_slab();
  std::mt19937 rng(7);
  struct Live {
    void* record;
    uint32_t tag;
    int ttl;
  };
  std::vector<Live> live;
  uint32_t next_tag = 1;
  for (int frame = 0; frame < 400; ++frame) {
    // Deaths in the order of the list, which is not the order of birth.
    std::shuffle(live.begin(), live.end(), rng);
    std::vector<Live> kept;
    for (Live& l : live) {
      ASSERT_TRUE(has_stamp(l.record, l.tag)) << "frame " << frame;
      if (--l.ttl > 0) {
        kept.push_back(l);
      } else {
        pool.release(l.record);
      }
    }
    live.swap(kept);
    const size_t births = frame < 200 ? 500 : 100;  // then fewer: slabs must empty and go
    std::set<uintptr_t> slabs;
    void* previous = nullptr;
    for (size_t i = 0; i < births; ++i) {
      void* r = pool.allocate();
      ASSERT_NE(r, nullptr);
      if (previous != nullptr && slab_of(previous) == slab_of(r)) {
        ASSERT_GT(r, previous) << "frame " << frame;
      }
      previous = r;
      ASSERT_TRUE(zeroed(r));
      stamp(r, next_tag);
      live.push_back({r, next_tag++, 30 + static_cast<int>(rng() % 30)});
      slabs.insert(slab_of(r));
    }
    // Each slab taken up has at least a quarter of its records free.
    EXPECT_LE(slabs.size(), births / (per_slab / 4) + 2) << "frame " << frame;
    if (frame % 200 >= 100) {  // settled: every record born in this phase
      EXPECT_LE(pool.slabs() * per_slab * 3, live.size() * 4 + 3 * per_slab) << "frame " << frame;
    }
  }
  for (Live& l : live) {
    pool.release(l.record);
  }
  EXPECT_LE(pool.slabs(), 1u);  // the slab being filled is kept
}
