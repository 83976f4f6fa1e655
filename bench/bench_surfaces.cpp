// What a transform's result surface costs before any pixel is written, part by part, for
// small sprites: SDL's surface record (its pixel format taken from SDL's list under a lock, its
// blit map, and their release), the pixel buffer, the uncleared surface the transforms make,
// SDL's own cleared one, the masks-and-guard-rows surface SDL2_gfx makes, and pygame's Surface
// around it; beside one memmove of the pixels.
#include <Python.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/registry.h"
#include "sdl/sdl_owner.h"
#include "sdl/surface_access.h"

namespace {

constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;

// A source whose format the results copy.
SDL_Surface* like() {
  static SDL_Surface* source = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, kFormat);
  return source;
}

int side(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_SurfaceRecord(benchmark::State& state) {
  for (auto _ : state) {
    SDL_FreeSurface(SDL_CreateRGBSurfaceWithFormat(0, 0, 0, 32, kFormat));
  }
}
BENCHMARK(BM_SurfaceRecord);

void BM_FormatFromList(benchmark::State& state) {
  SDL_PixelFormat* held = SDL_AllocFormat(kFormat);  // in the list, as a live source's is
  for (auto _ : state) {
    SDL_FreeFormat(SDL_AllocFormat(kFormat));
  }
  SDL_FreeFormat(held);
}
BENCHMARK(BM_FormatFromList);

void BM_PixelBuffer(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(side(state)) * side(state) * 4;
  for (auto _ : state) {
    void* pixels = SDL_SIMDAlloc(bytes);
    benchmark::DoNotOptimize(pixels);
    SDL_SIMDFree(pixels);
  }
}
BENCHMARK(BM_PixelBuffer)->Arg(16)->Arg(32);

void BM_UnclearedSurface(benchmark::State& state) {
  for (auto _ : state) {
    SurfacePtr s(surface_to_overwrite(like(), side(state), side(state)));
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_UnclearedSurface)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256);

void BM_ClearedSurface(benchmark::State& state) {
  for (auto _ : state) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, side(state), side(state), 32, kFormat));
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_ClearedSurface)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256);

void BM_MasksAndGuardRows(benchmark::State& state) {
  const SDL_PixelFormat* f = like()->format;
  for (auto _ : state) {
    SurfacePtr s(SDL_CreateRGBSurface(0, side(state), side(state) + 2, 32, f->Rmask, f->Gmask,
                                      f->Bmask, f->Amask));
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_MasksAndGuardRows)->Arg(16)->Arg(32);

bool pygame_bound(benchmark::State& state) {
  if (!Py_IsInitialized()) {
    Py_Initialize();
  }
  if (pygame_api_slots[1] == nullptr) {
    bind_pygame_api(pygame_api_slots);
  }
  if (pygame_api_slots[1] == nullptr) {
    PyErr_Clear();
    state.SkipWithError("pygame cannot be imported");
    return false;
  }
  return true;
}

void BM_WrappedResult(benchmark::State& state) {
  if (!pygame_bound(state)) {
    return;
  }
  for (auto _ : state) {
    PyObject* wrapped = PySurface_FromSurface(
        SurfacePtr(surface_to_overwrite(like(), side(state), side(state))));
    Py_DECREF(wrapped);
  }
}
BENCHMARK(BM_WrappedResult)->Arg(16)->Arg(32);

void BM_WrapperAlone(benchmark::State& state) {
  if (!pygame_bound(state)) {
    return;
  }
  SDL_Surface* s = surface_to_overwrite(like(), 16, 16);
  for (auto _ : state) {
    ++s->refcount;  // the wrapper's release leaves the surface to this loop
    Py_DECREF(PySurface_FromSurface(SurfacePtr(s)));
  }
  SDL_FreeSurface(s);
}
BENCHMARK(BM_WrapperAlone);

void BM_MemmoveOfPixels(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(side(state)) * side(state) * 4;
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    memmove(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemmoveOfPixels)->Arg(16)->Arg(32);

}  // namespace
