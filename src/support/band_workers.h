// Worker threads that draw horizontal bands of a frame, and helpers that prepare one. They start
// on first use and live until stop(), which the module runs at interpreter exit. The bands never
// touch a Python object; the helpers read some only while the calling thread, holding the
// interpreter, runs no Python code.
#pragma once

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

}  // namespace band_workers
