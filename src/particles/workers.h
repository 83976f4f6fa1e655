// Worker threads that draw horizontal bands of a frame. They start on first use, live for the
// process and are joined at interpreter exit; they never touch a Python object.
#pragma once

namespace band_workers {

// How many threads draw a frame (1: the calling thread alone); clamped to 1..64.
void set_threads(int n);
int threads();
// Calls job(context, band, bands) once for every band 0 .. bands - 1, band 0 on the calling
// thread, and returns when all of them have returned. bands is at most threads().
void run(int bands, void (*job)(void* context, int band, int bands), void* context);

}  // namespace band_workers
