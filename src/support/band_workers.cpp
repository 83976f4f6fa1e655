// The band workers: a fixed set of threads woken once per frame through a generation counter.
#include "support/band_workers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace band_workers {
namespace {

class Pool {
 public:
  ~Pool() { stop(); }

  bool start(int bands, void (*job)(void*, int, int), void* context) {
    if (!grow(bands)) {
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = job;
      context_ = context;
      bands_ = bands;
      pending_ = bands;
      ++generation_;
    }
    wake_.notify_all();
    return true;
  }

  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
      t.join();
    }
    threads_.clear();
  }

 private:
  // False when a thread cannot be made (the ones made so far stay for the next frame).
  bool grow(int workers) {
    try {
      while (static_cast<int>(threads_.size()) < workers) {
        const int index = static_cast<int>(threads_.size());
        // A new worker waits for the next frame, not the one the last frame left behind.
        const unsigned long seen = generation_;
        threads_.emplace_back([this, index, seen] { loop(index, seen); });
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  void loop(int band, unsigned long seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) {
        return;
      }
      seen = generation_;
      if (band >= bands_) {
        continue;  // a frame drawn in fewer bands than there are workers
      }
      auto* job = job_;
      void* context = context_;
      const int bands = bands_;
      lock.unlock();
      job(context, band, bands);
      lock.lock();
      if (--pending_ == 0) {
        done_.notify_one();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  void (*job_)(void*, int, int) = nullptr;
  void* context_ = nullptr;
  int bands_ = 0;
  int pending_ = 0;
  unsigned long generation_ = 0;
  bool stopping_ = false;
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
