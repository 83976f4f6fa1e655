// Worker threads that draw horizontal bands of a frame, and helpers that prepare one. They start
// on first use and live until stop(), which the module runs at interpreter exit. The bands never
// touch a Python object; the helpers read some only while the calling thread, holding the
// interpreter, runs no Python code.
#pragma once

#include <atomic>
#include <chrono>

namespace band_workers {

// How many threads draw a large frame (1: the calling thread alone); clamped to 1..64.
void set_threads(int n);
int threads();
// Starts job(context, band, bands) for every band 0 .. bands - 1, each on a worker thread of
// its own, and returns at once: the calling thread goes on with its own work meanwhile.
// finish() returns when every band's job has returned. One job runs at a time. False, with
// nothing started, when the threads cannot be made.
bool start(int bands, void (*job)(void* context, int band, int bands), void* context);
void finish();
// The same on a second set of threads, the helpers, which work while the bands draw: one
// helpers' job runs at a time, beside the bands' one.
bool start_helpers(int helpers, void (*job)(void* context, int helper, int helpers),
                   void* context);
void finish_helpers();
// Joins both sets of threads and frees them; the next start makes new ones. Never while a job
// runs.
void stop();

// A short pause in a loop that polls memory another thread writes.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A word one thread waits on and another changes, with a count of the threads asleep on it:
// waking a thread costs both a system call, so a waiter spins a while first and the changer
// calls the kernel only when someone sleeps. On a line of its own, as its waiters poll it.
template <class T>
struct alignas(64) Signal {
  std::atomic<T> value{};
  std::atomic<int> sleepers{0};

  // Stores v and wakes whoever sleeps on the word.
  void set(T v) {
    value.store(v, std::memory_order_seq_cst);
    wake();
  }
  // Wakes whoever sleeps on the word, after a seq_cst change of it: one of them, who wakes
  // the next ones, so that the thread that changed it makes one system call, not one a sleeper.
  void wake() {
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
      value.notify_one();
    }
  }
  // The word's value once done(value) holds: polled for about `spin`, then slept on.
  template <class Done>
  T await(Done done, std::chrono::nanoseconds spin) {
    T now = value.load(std::memory_order_acquire);
    if (done(now)) {
      return now;
    }
    const auto deadline = std::chrono::steady_clock::now() + spin;
    do {
      for (int i = 0; i < 32; ++i) {
        spin_pause();
        now = value.load(std::memory_order_acquire);
        if (done(now)) {
          return now;
        }
      }
    } while (std::chrono::steady_clock::now() < deadline);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (!done(now = value.load(std::memory_order_seq_cst))) {
      value.wait(now, std::memory_order_acquire);
    }
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    // Woken by wake(), or by a sleeper woken before: each wakes up to two more.
    for (int i = 0; i < 2 && sleepers.load(std::memory_order_seq_cst) > 0; ++i) {
      value.notify_one();
    }
    return now;
  }
};

}  // namespace band_workers
