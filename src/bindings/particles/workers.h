// Worker threads that draw horizontal bands of a frame. They start on first use, live for the
// process and are joined at interpreter exit; they never touch a Python object.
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

}  // namespace band_workers
