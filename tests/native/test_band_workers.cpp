// The band workers: each band's job runs once a frame, on a thread of its own, while the caller
// goes on; frames follow one another; stop() joins the threads and a later start makes new ones.
// A signal's change wakes every thread asleep on it, though it calls the kernel once.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/band_workers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);  // a loaded machine under the sanitizers

// The threads of this process, as the kernel lists them.
int live_threads() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return -1;
  }
  int n = 0;
  while (const dirent* entry = readdir(dir)) {
    n += entry->d_name[0] != '.';
  }
  closedir(dir);
  return n;
}

// A joined thread leaves the kernel's list a moment after join returns.
bool live_threads_reach(int expected) {
  const auto deadline = Clock::now() + kDeadline;
  while (live_threads() != expected && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  return live_threads() == expected;
}

struct Frame {
  explicit Frame(int bands) : runs(static_cast<size_t>(bands), 0) {}

  std::atomic<bool> started{false};  // start() has returned to the caller
  std::mutex mutex;
  std::vector<int> runs;  // of each band's job
  std::set<std::thread::id> threads;
  int late = 0;         // jobs that never saw start() return
  int wrong_count = 0;  // jobs told another number of bands
};

void job(void* context, int band, int bands) {
  auto* frame = static_cast<Frame*>(context);
  // A start() that ran the jobs itself would not return before they end: the deadline tells.
  const auto deadline = Clock::now() + kDeadline;
  while (!frame->started.load() && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  std::lock_guard<std::mutex> lock(frame->mutex);
  ++frame->runs[static_cast<size_t>(band)];
  frame->threads.insert(std::this_thread::get_id());
  frame->late += !frame->started.load();
  frame->wrong_count += bands != static_cast<int>(frame->runs.size());
}

// Runs one frame in `bands` bands and checks that each band ran once, on a worker of its own.
void run_frame(int bands) {
  Frame frame(bands);
  ASSERT_TRUE(band_workers::start(bands, job, &frame));
  frame.started.store(true);
  band_workers::finish();
  std::lock_guard<std::mutex> lock(frame.mutex);
  EXPECT_EQ(frame.runs, std::vector<int>(static_cast<size_t>(bands), 1));
  EXPECT_EQ(frame.threads.size(), static_cast<size_t>(bands));
  EXPECT_EQ(frame.threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(frame.late, 0);
  EXPECT_EQ(frame.wrong_count, 0);
}

TEST(BandWorkers, EachBandRunsOnceOnAThreadOfItsOwnFrameAfterFrame) {
  // More bands, then fewer than there are workers (the idle ones must sit the frame out).
  for (int bands : {4, 2, 4, 1, 6, 3}) {
    SCOPED_TRACE(bands);
    run_frame(bands);
  }
}

TEST(BandWorkers, StopJoinsEveryThreadAndTheNextStartMakesThemAgain) {
  band_workers::stop();
  const int before = live_threads();
  ASSERT_GT(before, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run_frame(4);
    EXPECT_EQ(live_threads(), before + 4);
    band_workers::stop();
    EXPECT_TRUE(live_threads_reach(before));
  }
  band_workers::stop();  // twice in a row, with no threads: nothing to do
  EXPECT_EQ(live_threads(), before);
}

// Polls `done` until it holds or the deadline passes.
template <class Done>
bool reaches(Done done) {
  const auto deadline = Clock::now() + kDeadline;
  while (!done() && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  return done();
}

TEST(BandWorkers, ASignalWakesEveryThreadAsleepOnIt) {
  for (int sleepers : {1, 2, 5}) {
    SCOPED_TRACE(sleepers);
    band_workers::Signal<uint32_t> signal;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < sleepers; ++i) {
      threads.emplace_back([&] {
        // No spin: each goes to sleep at once.
        const uint32_t v = signal.await([](uint32_t v) { return v != 0; },
                                        std::chrono::nanoseconds(0));
        EXPECT_EQ(v, 7u);
        woken.fetch_add(1);
      });
    }
    ASSERT_TRUE(reaches([&] { return signal.sleepers.load() == sleepers; }));
    signal.set(7);
    EXPECT_TRUE(reaches([&] { return woken.load() == sleepers; }));
    signal.value.notify_all();  // whoever the signal left asleep, so that the test can end
    for (std::thread& t : threads) {
      t.join();
    }
    EXPECT_EQ(signal.sleepers.load(), 0);
  }
}

}  // namespace
