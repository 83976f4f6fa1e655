// The frame-rate count, Room_Draw's frame rate on seconds of the test's own (no test waits for
// the wall clock), and what resolving a draw event reports.
#include <Python.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "bindings/host/ref.h"
#include "bindings/room/frame.h"
#include "bindings/room/frame_state.h"
#include "embedded_engine.h"
#include "support/frame_rate.h"

namespace {

// A frame as Room_Draw counts it: the publication due is attempted, and a frame whose
// publication fails is not counted.
std::optional<int32_t> frame(FrameRate& rate, int32_t now, bool publication_fails) {
  const std::optional<int32_t> due = rate.due(now);
  if (due && publication_fails) {
    return due;
  }
  if (due) {
    rate.published(now);
  }
  rate.count();
  return due;
}

TEST(FrameRate, PublishesTheFramesOfEachSecondAtTheFirstFrameOfTheNext) {
  struct Case {
    int32_t now;
    int frames;  // drawn at `now`, the first of them with `due`, the others with none
    bool publication_fails;
    std::optional<int32_t> due;
  };
  const Case cases[] = {
      {100, 30, false, 0},   // the first frame of all publishes 0
      {101, 2, false, 30},   // 30 frames in second 100
      {102, 1, true, 2},     // a failed publication counts nothing ...
      {102, 1, true, 2},     // ... so the count stays due
      {102, 2, false, 2},
      {50, 1, false, 2},     // a clock set back is a new second too
  };
  FrameRate rate;
  EXPECT_EQ(rate.this_second(), -1);
  for (const Case& c : cases) {
    EXPECT_EQ(frame(rate, c.now, c.publication_fails), c.due) << c.now;
    for (int k = 1; k < c.frames; ++k) {
      EXPECT_EQ(frame(rate, c.now, c.publication_fails), std::nullopt) << c.now << " " << k;
    }
  }
  EXPECT_EQ(rate.this_second(), 50);
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(start_embedded_engine());
    ASSERT_TRUE(run_python(
        "import types\n"
        "class Counted:\n"
        "    drawn = 0\n"
        "    def Draw(self):\n"
        "        Counted.drawn += 1\n"
        "frame_room = pk.TavRoom()\n"
        "frame_room.drawn_objects, frame_room.tiles = [Counted()], []\n"
        "class RefusingFps(types.ModuleType):\n"
        "    def __setattr__(self, name, value):\n"
        "        if name == 'fps':\n"
        "            raise LookupError('fps refused')\n"
        "        super().__setattr__(name, value)\n"));
  }

  // Room_Draw of frame_room onto the screen at second `now`: true when the frame was drawn.
  static bool draw_at(int32_t now) {
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* room = PyObject_GetAttrString(main, "frame_room");
    PyObject* screen = PyObject_GetAttrString(main, "screen");
    Ref result = Ref::steal(room && screen ? draw_frame(room, screen, now) : nullptr);
    Py_XDECREF(room);
    Py_XDECREF(screen);
    return static_cast<bool>(result);
  }
};

TEST_F(Frame, RoomDrawPublishesTheFramesOfASecondAtTheFirstFrameOfTheNext) {
  ASSERT_TRUE(draw_at(1000));
  ASSERT_TRUE(run_python("tavapi.fps = 'unset'; Counted.drawn = 0\n"));
  for (int k = 1; k < 30; ++k) {
    ASSERT_TRUE(draw_at(1000));
  }
  ASSERT_TRUE(run_python("assert tavapi.fps == 'unset', tavapi.fps\n"));
  ASSERT_TRUE(draw_at(1001));
  EXPECT_TRUE(run_python("assert tavapi.fps == 30 and Counted.drawn == 30, tavapi.fps\n"));
}

TEST_F(Frame, AFailedPublicationFailsTheFrameBeforeAnythingIsDrawnAndCountsNothing) {
  ASSERT_TRUE(draw_at(2000));
  ASSERT_TRUE(draw_at(2001));  // the first frame of second 2001
  ASSERT_TRUE(run_python("Counted.drawn = 0; tavapi.fps = 'unset'\n"
                         "tavapi.__class__ = RefusingFps\n"));
  EXPECT_FALSE(draw_at(2002));
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_LookupError));
  PyErr_Clear();
  ASSERT_TRUE(run_python("tavapi.__class__ = types.ModuleType\n"));
  ASSERT_TRUE(draw_at(2002));
  EXPECT_TRUE(run_python("assert tavapi.fps == 1 and Counted.drawn == 1, tavapi.fps\n"));
}

TEST_F(Frame, RoomDrawCountsOnTheWallClock) {
  const int32_t before = static_cast<int32_t>(time(nullptr));
  ASSERT_TRUE(run_python("pk.Room_Draw(frame_room, screen)\n"));
  const int32_t after = static_cast<int32_t>(time(nullptr));
  EXPECT_GE(g_frame_rate.this_second(), before);
  EXPECT_LE(g_frame_rate.this_second(), after);
}

// Each case makes an instance `inst` (py_Draw unresolved) whose object has the given events.
TEST_F(Frame, ResolvingADrawEventTellsItsOutcomeApartFromAFailure) {
  struct Case {
    const char* setup;
    DrawResolution resolution;
    PyObject* error;  // the exception pending after, or null
    const char* after;  // what holds of `inst` after
  };
  const Case cases[] = {
      {"inst.object_index = tav6.ObjectRecord('o', [[] for _ in range(12)])",
       DrawResolution::automatic, nullptr, "inst.py_Draw == 1"},
      {"inst.object_index = type('Bare', (), {})(); inst.object_index.py_objectdata = object()",
       DrawResolution::automatic, nullptr, "inst.py_Draw == 1"},
      {"inst.object_index = tav6.ObjectRecord('o', [[]] * 8)", DrawResolution::too_few_events,
       nullptr, "inst.py_Draw == 1"},
      {"inst.object_index = tav6.ObjectRecord('o', {tav6.EV_DRAW: ['drew.append(self)']})",
       DrawResolution::drawn, nullptr,
       "drew == [inst] and inst.py_Draw is inst.object_index.events[tav6.EV_DRAW][0].python"},
      {"inst.object_index = tav6.ObjectRecord('o', {tav6.EV_DRAW: ['1 / 0']})",
       DrawResolution::failed, PyExc_ZeroDivisionError, "inst.py_Draw is not 0"},
      {"inst.object_index = object()", DrawResolution::failed, PyExc_AttributeError,
       "inst.py_Draw == 0"},
  };
  for (const Case& c : cases) {
    for (bool as_int : {false, true}) {
      ASSERT_TRUE(run_python(std::string("tavapi.drew = drew = []\n"
                                         "inst = type('Inst', (), {'py_Draw': 0})()\n") +
                             c.setup + "\n"));
      PyObject* inst = PyObject_GetAttrString(PyImport_AddModule("__main__"), "inst");
      ASSERT_NE(inst, nullptr);
      if (as_int) {
        const bool resolved = c.resolution == DrawResolution::automatic ||
                              c.resolution == DrawResolution::drawn;
        EXPECT_EQ(ResolveDrawEvent(inst), resolved ? 1 : 0) << c.setup;
      } else {
        EXPECT_EQ(resolve_draw_event(inst), c.resolution) << c.setup;
      }
      Py_DECREF(inst);
      if (c.error != nullptr) {
        EXPECT_TRUE(PyErr_ExceptionMatches(c.error)) << c.setup;
      } else {
        EXPECT_EQ(PyErr_Occurred(), nullptr) << c.setup;
      }
      PyErr_Clear();
      EXPECT_TRUE(run_python(std::string("assert ") + c.after + "\n")) << c.setup;
    }
  }
}

}  // namespace
