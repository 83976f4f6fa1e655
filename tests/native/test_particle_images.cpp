// The particle images made from their shapes: what each kind hands back (a new surface of its
// own, never run-length encoded, the shape untouched), and each of SDL's allocations failing in
// turn while one is made: null with nothing left allocated.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <unordered_set>

#include "sdl/particle_images.h"
#include "surface_support.h"

namespace {

using test_support::Surface;

// SDL's allocator, counting what is asked for and failing the allocation numbered `fail`;
// the blocks it hands out are remembered until freed, so that what a call left behind shows.
struct CountingAllocator {
  static inline SDL_malloc_func malloc_;
  static inline SDL_calloc_func calloc_;
  static inline SDL_realloc_func realloc_;
  static inline SDL_free_func free_;
  static inline int count = 0;
  static inline int fail = -1;
  static inline std::unordered_set<void*>* live = nullptr;

  static bool next_fails() { return count++ == fail; }
  static void* remembered(void* block) {
    if (block != nullptr) {
      live->insert(block);
    }
    return block;
  }
  static void* hook_malloc(size_t size) { return next_fails() ? nullptr : remembered(malloc_(size)); }
  static void* hook_calloc(size_t n, size_t size) {
    return next_fails() ? nullptr : remembered(calloc_(n, size));
  }
  static void* hook_realloc(void* block, size_t size) {
    if (next_fails()) {
      return nullptr;
    }
    void* moved = realloc_(block, size);
    if (moved != nullptr) {
      live->erase(block);
      live->insert(moved);
    }
    return moved;
  }
  static void hook_free(void* block) {
    live->erase(block);
    free_(block);
  }

  explicit CountingAllocator(std::unordered_set<void*>* blocks) {
    live = blocks;
    count = 0;
    fail = -1;
    SDL_GetMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
    SDL_SetMemoryFunctions(hook_malloc, hook_calloc, hook_realloc, hook_free);
  }
  ~CountingAllocator() { SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_); }
};

constexpr uint32_t kARGB = SDL_PIXELFORMAT_ARGB8888;
constexpr uint32_t kXRGB = SDL_PIXELFORMAT_XRGB8888;

// A shape of the given format with distinct pixels, and a screen of the given format.
struct Scene {
  Surface shape;
  Surface screen;
  Scene(uint32_t shape_format, uint32_t screen_format, bool rle) {
    shape.reset(SDL_CreateRGBSurfaceWithFormat(0, 6, 4, 32, shape_format));
    if (SDL_BITSPERPIXEL(shape_format) == 8) {
      shape.reset(SDL_CreateRGBSurfaceWithFormat(0, 6, 4, 8, shape_format));
    }
    for (int y = 0; y < shape->h; ++y) {
      auto* row = static_cast<uint8_t*>(shape->pixels) + y * shape->pitch;
      for (int x = 0; x < shape->pitch; ++x) {
        row[x] = static_cast<uint8_t>(37 * x + 11 * y + 5);
      }
    }
    SDL_SetSurfaceRLE(shape.get(), rle ? 1 : 0);
    screen.reset(SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, screen_format));
  }
};

struct Case {
  const char* name;
  ParticleLook look;
  uint32_t shape_format;
  uint32_t screen_format;
  int expect_w, expect_h;  // the image's size (a turned one's bounding box)
};

// Kinds, blends and orientations over both fading formats and an 8-bit shape.
const Case kCases[] = {
    {"resized", {12, 8, 0x3366ff, 255, 0, 0, ParticleImage::kResized}, kARGB, kXRGB, 12, 8},
    {"resized faded plain turned",
     {12, 8, 0x3366ff, 100, 32, 0, ParticleImage::kResized}, kARGB, kXRGB, 16, 14},
    {"resized faded additive", {3, 2, 0xffffff, 100, 0, 1, ParticleImage::kResized}, kARGB, kXRGB,
     3, 2},
    {"resized 8-bit shape", {12, 8, 0xffffff, 255, 0, 0, ParticleImage::kResized},
     SDL_PIXELFORMAT_INDEX8, kXRGB, 12, 8},
    {"faded plain, XRGB screen", {6, 4, 0xffffff, 128, 0, 0, ParticleImage::kFaded}, kARGB, kXRGB,
     6, 4},
    {"faded additive turned", {6, 4, 0x123456, 128, 90, 1, ParticleImage::kFaded}, kARGB, kXRGB, 4,
     6},
    {"faded plain, ARGB screen", {6, 4, 0xffffff, 128, 0, 0, ParticleImage::kFaded}, kARGB, kARGB,
     6, 4},
    {"tinted", {6, 4, 0xff0000, 255, 0, 0, ParticleImage::kTinted}, kARGB, kXRGB, 6, 4},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParticleImages : public ::testing::TestWithParam<Case> {};

TEST_P(ParticleImages, AreNewSurfacesOfTheirOwnAndLeaveTheShapeAlone) {
  const Case& c = GetParam();
  for (bool rle : {false, true}) {
    Scene scene(c.shape_format, c.screen_format, rle);
    Surface before = test_support::copy_of(scene.shape.get());
    SurfacePtr image = make_particle_image(scene.shape.get(), c.look, scene.screen.get());
    ASSERT_TRUE(image) << SDL_GetError();
    EXPECT_NE(image.get(), scene.shape.get());
    EXPECT_EQ(image->refcount, 1);
    EXPECT_FALSE(SDL_HasSurfaceRLE(image.get()));  // the additive blit reads its pixels
    EXPECT_EQ(image->format->BytesPerPixel, 4);
    EXPECT_EQ(image->w, c.expect_w);
    EXPECT_EQ(image->h, c.expect_h);
    SDL_SetSurfaceRLE(scene.shape.get(), 0);
    EXPECT_TRUE(test_support::same_pixels(scene.shape.get(), before.get()));
  }
}

// The allocations made, with the one numbered `fail` failing (-1: none); what was left
// allocated once the image, the shape and the screen are freed is added to `left`.
int allocations_made(const Case& c, int fail, size_t* left) {
  std::unordered_set<void*> live;
  int made;
  {
    CountingAllocator allocator(&live);
    Scene scene(c.shape_format, c.screen_format, false);
    allocator.count = 0;
    allocator.fail = fail;
    SurfacePtr image = make_particle_image(scene.shape.get(), c.look, scene.screen.get());
    made = allocator.count;
  }
  *left = live.size();
  return made;
}

// SDL tolerates some failures of its own (a conversion's blit), so an image may still come
// back; what matters is that none leaks what the failed steps made.
TEST_P(ParticleImages, EachFailedAllocationLeavesNothingAllocated) {
  const Case& c = GetParam();
  SDL_SetError("warm");  // the thread's error buffer, made once and kept
  size_t left = 0;
  const int made = allocations_made(c, -1, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_GT(made, 0);
  for (int fail = 0; fail < made; ++fail) {
    allocations_made(c, fail, &left);
    EXPECT_EQ(left, 0u) << "allocation " << fail << " of " << made << " failed";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParticleImages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ParticleImagesRefused, ShapeKindAndMissingScreen) {
  Scene scene(kARGB, kXRGB, false);
  ParticleLook look{6, 4, kUntinted, 255, 0, 0, ParticleImage::kShape};
  EXPECT_FALSE(make_particle_image(scene.shape.get(), look, scene.screen.get()));
  // Once the display quit, anything made in the screen's format fails; a 32-bit shape is still
  // zoomed opaque without it.
  look.kind = ParticleImage::kTinted;
  look.colour = 0xff0000;
  EXPECT_FALSE(make_particle_image(scene.shape.get(), look, nullptr));
  look = ParticleLook{6, 4, kUntinted, 128, 0, 0, ParticleImage::kFaded};
  EXPECT_FALSE(make_particle_image(scene.shape.get(), look, nullptr));
  EXPECT_EQ(std::string(SDL_GetError()), "the display quit");
  look = ParticleLook{12, 8, kUntinted, 255, 0, 0, ParticleImage::kResized};
  EXPECT_TRUE(make_particle_image(scene.shape.get(), look, nullptr));
}

}  // namespace
