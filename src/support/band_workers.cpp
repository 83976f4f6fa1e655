// The band workers: a fixed set of threads woken for each job through a ticket they poll.
#include "support/band_workers.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace band_workers {
namespace {

// How long a worker polls for its next job before sleeping: short, as a worker that polls
// longer loses to any other process on its core (measured on a shared machine).
constexpr std::chrono::microseconds kIdleSpin{10};
// How long finish() polls for the last band before sleeping.
constexpr std::chrono::microseconds kFinishSpin{500};

class Pool {
 public:
  ~Pool() { stop(); }

  bool start(int bands, void (*job)(void*, int, int), void* context) {
    if (!grow(bands)) {
      return false;
    }
    job_ = job;
    context_ = context;
    pending_.value.store(bands, std::memory_order_relaxed);
    // The job's fields are published by the ticket's store.
    ticket_.set(next_ticket(ticket_.value.load(std::memory_order_relaxed), bands));
    return true;
  }

  void finish() {
    pending_.await([](int left) { return left == 0; }, kFinishSpin);
  }

  void stop() {
    stopping_.store(true, std::memory_order_relaxed);
    ticket_.set(next_ticket(ticket_.value.load(std::memory_order_relaxed), 1));
    for (std::thread& t : threads_) {
      t.join();
    }
    threads_.clear();
  }

 private:
  // A job's ticket: a count of the jobs started, above the job's bands, so that a worker reads
  // both at once (an idle worker may read it after the next job has started).
  static constexpr uint32_t kBandBits = 7;
  static uint32_t next_ticket(uint32_t ticket, int bands) {
    return ((ticket >> kBandBits) + 1) << kBandBits | static_cast<uint32_t>(bands);
  }

  // False when a thread cannot be made (the ones made so far stay for the next frame).
  bool grow(int workers) {
    try {
      while (static_cast<int>(threads_.size()) < workers) {
        const int index = static_cast<int>(threads_.size());
        // A new worker waits for the next frame, not the one the last frame left behind.
        const uint32_t seen = ticket_.value.load(std::memory_order_relaxed);
        threads_.emplace_back([this, index, seen] { loop(index, seen); });
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  void loop(int band, uint32_t seen) {
    for (;;) {
      seen = ticket_.await([seen](uint32_t t) { return t != seen; }, kIdleSpin);
      if (stopping_.load(std::memory_order_relaxed)) {
        return;
      }
      const int bands = static_cast<int>(seen & ((1u << kBandBits) - 1));
      if (band >= bands) {
        continue;  // a frame drawn in fewer bands than there are workers
      }
      job_(context_, band, bands);
      if (pending_.value.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        pending_.wake();
      }
    }
  }

  Signal<uint32_t> ticket_;
  Signal<int> pending_;  // bands whose job has not returned
  std::vector<std::thread> threads_;
  void (*job_)(void*, int, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stopping_{false};
};

int g_threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
// Made on first use and never destroyed by static destruction: a process that ends without
// stop() (os._exit) must not meet joinable threads in a destructor. The bands' pool, and the
// helpers' pool, so that helpers can work while the bands draw.
Pool* g_pools[2] = {nullptr, nullptr};

// A forked child has none of the parent's threads, and a pool's lock may have been held by
// one of them: the child forgets the pools (leaking them) and starts its own on first use.
void forget_pool_in_child() { g_pools[0] = g_pools[1] = nullptr; }

Pool* pool(int which) {
  if (g_pools[which] == nullptr) {
    static const bool hooked = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
    (void)hooked;
    g_pools[which] = new (std::nothrow) Pool();
  }
  return g_pools[which];
}

}  // namespace

void set_threads(int n) { g_threads = std::clamp(n, 1, 64); }

int threads() { return g_threads; }

bool start(int bands, void (*job)(void*, int, int), void* context) {
  Pool* p = pool(0);
  return p != nullptr && p->start(std::clamp(bands, 1, 64), job, context);
}

void finish() {
  if (g_pools[0] != nullptr) {
    g_pools[0]->finish();
  }
}

bool start_helpers(int helpers, void (*job)(void*, int, int), void* context) {
  Pool* p = pool(1);
  return p != nullptr && p->start(std::clamp(helpers, 1, 64), job, context);
}

void finish_helpers() {
  if (g_pools[1] != nullptr) {
    g_pools[1]->finish();
  }
}

void stop() {
  for (Pool*& p : g_pools) {
    if (p != nullptr) {
      p->stop();
      delete p;
      p = nullptr;
    }
  }
}

}  // namespace band_workers
