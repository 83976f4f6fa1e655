// Who owns an SDL surface handed to the wrapper, and what the pixel lock holds.
#include <Python.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bindings/host/pygame_bridge.h"
#include "bindings/host/registry.h"
#include "sdl/sdl_owner.h"

namespace {

class SurfaceWrap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized()) {
      Py_Initialize();
    }
  }
};

// A surface with a second reference of the test's own, so that a release by the wrapper shows
// in its count instead of freeing it.
SDL_Surface* counted_surface() {
  SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 4, 32, 0, 0, 0, 0);
  ++s->refcount;
  return s;
}

TEST_F(SurfaceWrap, AWrapThatFailsFreesTheSurfaceOnce) {
  for (auto wrap : {PySurface_FromSurface, rooms_PySurface_FromSurface}) {
    void** slots = wrap == PySurface_FromSurface ? pygame_api_slots : rooms_pygame_api_slots;
    SDL_Surface* s = counted_surface();
    void* bound = slots[0];
    slots[0] = nullptr;  // pygame's Surface type not bound: the wrap fails
    PyObject* wrapped = wrap(SurfacePtr(s));
    slots[0] = bound;
    EXPECT_EQ(wrapped, nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_RuntimeError));
    PyErr_Clear();
    EXPECT_EQ(s->refcount, 1);
    SDL_FreeSurface(s);
  }
}

TEST_F(SurfaceWrap, NoSurfaceFailsNamingSdlsError) {
  SDL_SetError("out of pixels");
  EXPECT_EQ(PySurface_FromSurface(SurfacePtr()), nullptr);
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  ASSERT_EQ(type, PyExc_RuntimeError);
  PyObject* text = PyObject_Str(value);
  EXPECT_NE(std::string(PyUnicode_AsUTF8(text)).find("out of pixels"), std::string::npos);
  Py_XDECREF(text);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

TEST(PixelLock, LocksOnlyWhatSdlSaysMustBeLocked) {
  SDL_Surface* plain = SDL_CreateRGBSurface(0, 8, 8, 32, 0, 0, 0, 0);
  SDL_Surface* encoded = SDL_CreateRGBSurface(0, 8, 8, 32, 0, 0, 0, 0);
  SDL_SetColorKey(encoded, SDL_TRUE, 0);
  SDL_SetSurfaceRLE(encoded, 1);
  SDL_Rect all{0, 0, 8, 8};
  SDL_Surface* target = SDL_CreateRGBSurface(0, 8, 8, 32, 0, 0, 0, 0);
  SDL_BlitSurface(encoded, &all, target, nullptr);  // encodes it: its plain pixels are gone
  ASSERT_TRUE(SDL_MUSTLOCK(encoded));
  EXPECT_EQ(encoded->pixels, nullptr);
  {
    PixelLock p(plain), e(encoded);
    EXPECT_TRUE(p.ok());
    EXPECT_TRUE(e.ok());
    EXPECT_EQ(plain->locked, 0);
    EXPECT_EQ(encoded->locked, 1);
    EXPECT_NE(encoded->pixels, nullptr);
  }
  EXPECT_EQ(encoded->locked, 0);
  SDL_FreeSurface(target);
  SDL_FreeSurface(encoded);
  SDL_FreeSurface(plain);
}

// A held surface outlives its owner's free, and the hold's end frees it; a surface SDL never
// frees (a window's) gets its count back as it was, so that SDL can free it when it means to.
TEST(SurfaceHold, KeepsTheSurfaceUntilItEnds) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "never freed" : "plain");
    SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 4, 32, 0, 0, 0, 0);
    if (window) {
      s->flags |= SDL_DONTFREE;
    }
    SurfaceHold hold(s);
    EXPECT_EQ(s->refcount, 2);
    SDL_FreeSurface(s);  // the owner lets go; with the flag SDL leaves the count alone
    EXPECT_EQ(hold.last(), !window);
    SurfaceHold moved(std::move(hold));
    EXPECT_FALSE(hold);
    EXPECT_EQ(moved.get(), s);
    if (!window) {
      static_cast<uint32_t*>(s->pixels)[15] = 1;  // still there (the sanitizer build checks)
      continue;  // freed as `moved` ends
    }
    moved.reset();
    EXPECT_EQ(s->refcount, 1);
    s->flags &= ~SDL_DONTFREE;
    SDL_FreeSurface(s);
  }
}

}  // namespace
