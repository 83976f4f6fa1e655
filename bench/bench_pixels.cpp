// Pixel kernels over a 1920 x 1080 frame (and a 16 x 16 sprite), for each kernel set, beside a
// plain read-and-write pass over the same memory and the SDL2_gfx filters they stand in for.
#include <SDL.h>
#include <SDL2_imageFilter.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/flip_kernels.h"
#include "kernels/kernels.h"
#include "sdl/pixels.h"

namespace {

// Counted in pixels, not bytes: 2,073,600 of them, so a kernel that takes a byte length is given
// kFrame * 4 = 8,294,400. The row loops, strides and surfaces further down spell out 1920 and 1080
// themselves, so a new frame size has to be changed there too.
constexpr size_t kFrame = 1920 * 1080;

// The seed is fixed, so runs are repeatable, and two calls with the same n return identical words.
std::vector<uint32_t> random_words(size_t n) {
  std::mt19937 rng(1);
  std::vector<uint32_t> v(n);
  for (auto& w : v) w = rng();
  return v;
}

// Argument i is kernel_sets()[i]: scalar, then the vector forms from the narrowest.
bool pick(benchmark::State& state, const pixels::KernelSet*& set) {
  const auto sets = pixels::kernel_sets();
  const auto index = static_cast<size_t>(state.range(0));
  // The benchmarks register arguments 0 to 2 on every machine. Where there are only two sets,
  // argument 2 is reported as skipped, and false tells the caller to return with `set` still
  // unassigned.
  if (index >= sets.size()) {
    state.SkipWithError("this processor has no such kernel set");
    return false;
  }
  set = sets[index];
  state.SetLabel(set->name);
  return true;
}

// Call it after the timing loop, once the iteration count is final. A pass counts as one frame of
// 4-byte pixels, even for a kernel that reads or writes a second frame.
void frame_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame * 4);
}

void BM_ReadWritePass(benchmark::State& state) {
  auto frame = random_words(kFrame);
  for (auto _ : state) {
    uint32_t* p = frame.data();
    // The OR changes nothing after the first pass, but the stores still happen: DoNotOptimize lets
    // the pointer escape and ClobberMemory makes the compiler assume the memory is read.
    for (size_t i = 0; i < kFrame; ++i) p[i] |= 0x01000000u;
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_ReadWritePass)->Unit(benchmark::kMicrosecond);

// The floors are the fastest way this machine has to make the same bytes: bench/run.py takes
// the least of each family. BM_StorePass*: a fill's bytes, stored without reading the frame.
// BM_ReadWritePass*: a blend's, each word read and written back in place.
void BM_StorePassLoop(benchmark::State& state) {
  auto frame = random_words(kFrame);
  for (auto _ : state) {
    uint32_t* p = frame.data();
    for (size_t i = 0; i < kFrame; ++i) p[i] = 0xFF203040u;
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_StorePassLoop)->Unit(benchmark::kMicrosecond);

void BM_StorePassMemset(benchmark::State& state) {
  auto frame = random_words(kFrame);
  for (auto _ : state) {
    std::memset(frame.data(), 0x40, kFrame * 4);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_StorePassMemset)->Unit(benchmark::kMicrosecond);

#if defined(__x86_64__)
void BM_StorePassRepStos(benchmark::State& state) {
  auto frame = random_words(kFrame);
  for (auto _ : state) {
    void* p = frame.data();
    size_t n = kFrame;
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(0xFF203040u) : "memory");
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_StorePassRepStos)->Unit(benchmark::kMicrosecond);

__attribute__((target("avx2"))) void store_avx2(uint32_t* p, bool streaming) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(0xFF203040u));
  auto* q = reinterpret_cast<__m256i*>(p);
  if (streaming) {
    for (size_t i = 0; i < kFrame / 8; ++i) _mm256_stream_si256(q + i, v);
    _mm_sfence();
  } else {
    for (size_t i = 0; i < kFrame / 8; ++i) _mm256_store_si256(q + i, v);
  }
}

__attribute__((target("avx2"))) void read_write_avx2(uint32_t* p) {
  const __m256i v = _mm256_set1_epi32(0x01000000);
  auto* q = reinterpret_cast<__m256i*>(p);
  for (size_t i = 0; i < kFrame / 8; ++i) {
    _mm256_store_si256(q + i, _mm256_or_si256(_mm256_load_si256(q + i), v));
  }
}

// A frame on a 64-byte boundary, as the aligned AVX-512 and streaming accesses need.
struct AlignedFrame {
  uint32_t* p = static_cast<uint32_t*>(std::aligned_alloc(64, kFrame * 4));
  AlignedFrame() { std::memset(p, 0x5a, kFrame * 4); }
  ~AlignedFrame() { std::free(p); }
};

__attribute__((target("avx512f"))) void read_write_avx512(uint32_t* p) {
  const __m512i v = _mm512_set1_epi32(0x01000000);
  auto* q = reinterpret_cast<__m512i*>(p);
  for (size_t i = 0; i < kFrame / 16; ++i) {
    _mm512_store_si512(q + i, _mm512_or_si512(_mm512_load_si512(q + i), v));
  }
}

bool has(benchmark::State& state, bool supported) {
  if (!supported) state.SkipWithError("this processor lacks the instructions");
  return supported;
}

// Argument 0: stores through the cache, 1: streaming stores past it.
void BM_StorePassAvx2(benchmark::State& state) {
  if (!has(state, __builtin_cpu_supports("avx2"))) return;
  AlignedFrame frame;
  for (auto _ : state) {
    store_avx2(frame.p, state.range(0) != 0);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_StorePassAvx2)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// Argument 0: AVX2, 1: AVX-512.
void BM_ReadWritePassVector(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  if (!has(state, wide ? __builtin_cpu_supports("avx512f") : __builtin_cpu_supports("avx2"))) {
    return;
  }
  AlignedFrame frame;
  for (auto _ : state) {
    wide ? read_write_avx512(frame.p) : read_write_avx2(frame.p);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_ReadWritePassVector)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
#endif

// A kernel over a whole frame `a` (with a second frame `b` where it takes two), for the set
// the argument names.
template <class Call>
void frame_kernel(benchmark::State& state, Call call) {
  const pixels::KernelSet* k;
  if (!pick(state, k)) return;
  // Allocated only once the set is known to exist. Neither frame is refilled between passes, so a
  // kernel that works in place on `a` starts each pass from its own previous result.
  auto a = random_words(kFrame), b = random_words(kFrame);
  for (auto _ : state) {
    call(*k, a.data(), b.data());
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}

// The body sees `k`, `a` and `b`. A comma in it must sit inside parentheses, or the preprocessor
// takes the rest as another macro argument. The closing semicolon comes from the place of use.
#define FRAME_KERNEL(name, body)                                                           \
  void name(benchmark::State& state) {                                                    \
    frame_kernel(state, [](const pixels::KernelSet& k, uint32_t* a, const uint32_t* b) { \
      (void)b;                                                                            \
      body;                                                                               \
    });                                                                                   \
  }                                                                                       \
  BENCHMARK(name)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)

// One call per row, so the time includes 1080 calls, where the other frame kernels here make one.
FRAME_KERNEL(BM_TranslucentRow, for (size_t y = 0; y < 1080; ++y) {
  k.translucent_row(a + y * 1920, 1920, 0x203040, 128);
});
FRAME_KERNEL(BM_Translucentify, k.translucentify_high(a, kFrame, 200, 0xFF000000, 0x00FFFFFF));
FRAME_KERNEL(BM_TintBytes,
             k.subs_pattern(reinterpret_cast<uint8_t*>(a), kFrame * 4, 0x00102030));
FRAME_KERNEL(BM_MultalphaSpan, k.multalpha_span(a, a, kFrame, 255));
FRAME_KERNEL(BM_BlendSpan, k.blend_span(a, a, b, kFrame, 100));
FRAME_KERNEL(BM_TranslucentifyLow, k.translucentify_low(a, kFrame, 200, 0x000000FF, 0xFFFFFF00));
FRAME_KERNEL(BM_AddsFrame, k.adds_bytes(reinterpret_cast<uint8_t*>(a),
                                        reinterpret_cast<const uint8_t*>(b), kFrame * 4));
FRAME_KERNEL(BM_FillWords, k.fill_words(a, kFrame, 0xFF203040));

// A frame mirrored left to right with the chosen set, into a second frame.
void BM_Mirror32Frame(benchmark::State& state) {
  // With separate frames the source stays as it was, so every pass mirrors the same pixels. The
  // strides passed below are in bytes: 1920 * 4 = 7680.
  auto src = random_words(kFrame), dst = random_words(kFrame);
  for (auto _ : state) {
    flip_kernels::mirror32(reinterpret_cast<const uint8_t*>(src.data()), 1920 * 4,
                           reinterpret_cast<uint8_t*>(dst.data()), 1920 * 4, 1920, 1080, false);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_Mirror32Frame)->Unit(benchmark::kMicrosecond);

void BM_SatusubImageFilter(benchmark::State& state) {
  auto frame = random_words(kFrame);
  for (auto _ : state) {
    // The frame is both source and destination, and the subtraction stops at 0. Each pass takes 16
    // from every byte, so even a byte of 255 is 0 after 16 passes.
    SDL_imageFilterSubUint(reinterpret_cast<uint8_t*>(frame.data()),
                           reinterpret_cast<uint8_t*>(frame.data()), kFrame * 4, 0x10101010);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_SatusubImageFilter)->Unit(benchmark::kMicrosecond);

// Additive blit of a 16 x 16 sprite: the project's rows against SDL_imageFilterAdd's.
struct Sprites {
  SDL_Surface* src = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  SDL_Surface* dst = SDL_CreateRGBSurface(0, 640, 480, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ~Sprites() {
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
  }
};

void BM_FlaggedBlitAdditive16(benchmark::State& state) {
  Sprites s;
  SDL_Rect rect{100, 100, 16, 16};
  for (auto _ : state) {
    flagged_blit(s.src, s.dst, &rect, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlaggedBlitAdditive16);

void BM_ImageFilterAddRows16(benchmark::State& state) {
  Sprites s;
  for (auto _ : state) {
    auto* src = static_cast<uint8_t*>(s.src->pixels);
    // Row 100, then 400 bytes along, which is pixel 100 at 4 bytes each: the same spot as the
    // rectangle in BM_FlaggedBlitAdditive16.
    auto* dst = static_cast<uint8_t*>(s.dst->pixels) + 100 * s.dst->pitch + 400;
    // Rows advance by each surface's own pitch, while 64 bytes, or 16 pixels, are added in each.
    for (int r = 0; r < 16; ++r, src += s.src->pitch, dst += s.dst->pitch) {
      SDL_imageFilterAdd(src, dst, dst, 64);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ImageFilterAddRows16);



// The plain blit's per-pixel alpha blend: a whole frame for each kernel set against SDL's
// own blit of it, and a 16 x 16 sprite through flagged_blit against SDL_UpperBlit.
struct AlphaFrames {
  // SDL turns on alpha blending for a new surface whose format has alpha, so SDL_UpperBlit blends
  // this source without further setup.
  SDL_Surface* src =
      SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* dst =
      SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
  AlphaFrames() {
    auto words = random_words(kFrame);
    // One straight copy works because 32-bit rows have no padding here: the pitch is exactly 1920
    // * 4.
    std::copy(words.begin(), words.end(), static_cast<uint32_t*>(src->pixels));
  }
  ~AlphaFrames() {
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
  }
};

void BM_AlphaBlendFrame(benchmark::State& state) {
  const pixels::KernelSet* k;
  if (!pick(state, k)) return;
  AlphaFrames f;
  for (auto _ : state) {
    k->alpha_blend_rows({static_cast<uint32_t*>(f.dst->pixels), 1920},
                        {static_cast<uint32_t*>(f.src->pixels), 1920}, {1920, 1080}, 24,
                        pixels::AlphaByte::kKept);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_AlphaBlendFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_UpperBlitAlphaFrame(benchmark::State& state) {
  AlphaFrames f;
  for (auto _ : state) {
    // Made afresh each pass because SDL_UpperBlit writes the clipped rectangle back into it. The
    // width and height passed in are ignored.
    SDL_Rect rect{0, 0, 0, 0};
    SDL_UpperBlit(f.src, nullptr, f.dst, &rect);
    benchmark::ClobberMemory();
  }
  frame_bytes(state);
}
BENCHMARK(BM_UpperBlitAlphaFrame)->Unit(benchmark::kMicrosecond);

struct AlphaSprites {
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* dst =
      SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
  explicit AlphaSprites(int size) {
    // The member initialiser has already made a 16 x 16 source, which must be freed before the one
    // of the requested size replaces it.
    SDL_FreeSurface(src);
    src = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    auto words = random_words(static_cast<size_t>(size) * size);
    std::copy(words.begin(), words.end(), static_cast<uint32_t*>(src->pixels));
  }
  ~AlphaSprites() {
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
  }
};

void BM_FlaggedBlitPlain(benchmark::State& state) {
  // Argument 0 is the sprite's side here, not a kernel set.
  AlphaSprites s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SDL_Rect rect{100, 100, 0, 0};
    flagged_blit(s.src, s.dst, &rect, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlaggedBlitPlain)->Arg(8)->Arg(16);

// The sprite-row kernels for each set, on sprites of 8 to 40 pixels a side (the particle sparks
// are 10): on rows this short the lead-in and the last few pixels cost as much as the vector
// body, and the widths between them end in every tail a 32-byte vector leaves (4 to 28 bytes).
constexpr int64_t kSpriteSides[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 40};
struct SpriteRows {
  std::vector<uint32_t> src, dst;
  size_t size;
  explicit SpriteRows(int64_t side)
      : src(random_words(static_cast<size_t>(side * side))),
        dst(random_words(640 * static_cast<size_t>(side + 32))),
        size(static_cast<size_t>(side)) {}
  uint32_t* target() { return dst.data() + 640 * 16 + 100; }
};

void BM_AlphaBlendSprite(benchmark::State& state) {
  const pixels::KernelSet* k;
  if (!pick(state, k)) return;
  SpriteRows s(state.range(1));
  for (auto _ : state) {
    k->alpha_blend_rows({s.target(), 640}, {s.src.data(), s.size}, {s.size, s.size}, 24,
                        pixels::AlphaByte::kKept);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AlphaBlendSprite)
    ->ArgsProduct({{0, 1, 2}, {std::begin(kSpriteSides), std::end(kSpriteSides)}});

void BM_AddsSprite(benchmark::State& state) {
  const pixels::KernelSet* k;
  if (!pick(state, k)) return;
  SpriteRows s(state.range(1));
  for (auto _ : state) {
    k->adds_rows(reinterpret_cast<uint8_t*>(s.target()), 640 * 4,
                 reinterpret_cast<const uint8_t*>(s.src.data()), s.size * 4, s.size * 4, s.size);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AddsSprite)
    ->ArgsProduct({{0, 1, 2}, {std::begin(kSpriteSides), std::end(kSpriteSides)}});

// A sprite mirrored left to right, row by row, as a flipped sprite's image is made.
void BM_MirrorSprite(benchmark::State& state) {
  const pixels::KernelSet* k;
  if (!pick(state, k)) return;
  SpriteRows s(state.range(1));
  for (auto _ : state) {
    for (size_t r = 0; r < s.size; ++r) {
      k->mirror_row(reinterpret_cast<uint8_t*>(s.target() + r * 640),
                    reinterpret_cast<const uint8_t*>(s.src.data() + r * s.size), s.size);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MirrorSprite)
    ->ArgsProduct({{0, 1, 2}, {std::begin(kSpriteSides), std::end(kSpriteSides)}});

// Same surfaces, position and sizes as BM_FlaggedBlitPlain, so the two times compare directly.
void BM_UpperBlitAlpha(benchmark::State& state) {
  AlphaSprites s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SDL_Rect rect{100, 100, 0, 0};
    SDL_UpperBlit(s.src, nullptr, s.dst, &rect);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpperBlitAlpha)->Arg(8)->Arg(16);
}  // namespace
