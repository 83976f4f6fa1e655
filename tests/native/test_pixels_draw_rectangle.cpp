// draw_rectangle in an interpreter embedded in the test, with this binary's own copy of the
// module: the view scale factors that frame drawing keeps can then be set directly.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "bindings/room/frame_state.h"
#include "embedded_engine.h"

namespace {

class DrawRectangle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(start_embedded_engine());
    const std::string start =
        "def room_with_view(v, xview, yview, xport, yport):\n"
        "    room = pk.TavRoom()\n"
        "    for name, value in (('xview', xview), ('yview', yview), ('xport', xport),\n"
        "                        ('yport', yport)):\n"
        "        f = pk.Floatlist8()\n"
        "        f[v] = value\n"
        "        setattr(room, 'view_' + name, f)\n"
        "    room.view_current = v\n"
        "    return room\n"
        "def draw_on(surface, *corners):\n"  // on another display, then the test's own again
        "    pk.set_SDL_screen(surface)\n"
        "    try:\n"
        "        pk.draw_rectangle(*corners)\n"
        "    finally:\n"
        "        pk.set_SDL_screen(screen)\n";
    ASSERT_EQ(PyRun_SimpleString(start.c_str()), 0);
  }

  // Runs Python statements that assert what they check; false (with the traceback printed)
  // when any assertion fails.
  static bool run(const std::string& code) { return run_python(code); }

  // The same, drawing unscaled through a view at the origin, opaque white.
  static bool run_unscaled(const std::string& code) {
    g_view_xscale = 1.0;
    g_view_yscale = 1.0;
    return run(
        "tavapi.room = room_with_view(0, 0.0, 0.0, 0.0, 0.0)\n"
        "tavapi.py_draw_props.color, tavapi.py_draw_props.alpha = (255, 255, 255), 1.0\n" +
        code);
  }
};

TEST_F(DrawRectangle, ConvertsRoomCoordinatesThroughTheCurrentView) {
  g_view_xscale = 2.0;
  g_view_yscale = 0.5;
  // x: round((12 - 10) * 2) + 3 = 7 and round((15.25 - 10) * 2) + 3 = 14 (10.5 rounds up);
  // y: round((21 - 20) * 0.5) + 4 = 5 (0.5 away from zero) and round((29 - 20) * 0.5) + 4 = 9.
  EXPECT_TRUE(
      run("tavapi.room = room_with_view(3, 10.0, 20.0, 3.0, 4.0)\n"
          "tavapi.py_draw_props.color, tavapi.py_draw_props.alpha = (250, 10, 20), 1.0\n"
          "screen.fill((0, 0, 0))\n"
          "pk.draw_rectangle(12, 21, 15.25, 29)\n"
          "got = {(x, y) for x in range(40) for y in range(30) if screen.get_at((x, y))[:3] != (0, "
          "0, 0)}\n"
          "assert got == {(x, y) for x in range(7, 14) for y in range(5, 9)}, sorted(got)\n"
          "assert screen.get_at((7, 5))[:3] == (250, 10, 20)\n"));
}

TEST_F(DrawRectangle, OutlineAndTranslucentFill) {
  EXPECT_TRUE(run_unscaled(
      "screen.fill((0, 0, 0))\n"
      "pk.draw_rectangle(2, 3, 10, 8, 0.5)\n"  // exactly 0.5 is an outline when opaque
      "expected = pygame.Surface((40, 30), 0, screen)\n"
      "expected.fill((0, 0, 0))\n"
      "pygame.draw.rect(expected, (255, 255, 255), (2, 3, 8, 5), 1)\n"
      "assert pygame.image.tostring(screen, 'RGB') == pygame.image.tostring(expected, 'RGB')\n"
      "screen.fill((0, 0, 0))\n"
      "tavapi.py_draw_props.alpha = 0.5\n"
      "pk.draw_rectangle(2, 3, 10, 8, 0.5)\n"  // ... and a fill when translucent
      "inside = {screen.get_at((x, y))[:3] for x in range(2, 10) for y in range(3, 9)}\n"
      "assert inside == {(0x7E, 0x7E, 0x7E)}, inside\n"
      "assert screen.get_at((10, 3))[:3] == (0, 0, 0) and screen.get_at((2, 9))[:3] == (0, 0, 0)\n"
      "pk.draw_rectangle(-1e9, -1e9, 1e9, 1e9)\n"  // anywhere: clipped to the display
      "assert screen.get_at((0, 0))[:3] == (0x7E, 0x7E, 0x7E)\n"
      "assert screen.get_at((38, 29))[:3] == (0x7E, 0x7E, 0x7E)\n"
      "assert screen.get_at((39, 29))[:3] == (0, 0, 0)\n"  // the last column is never filled
      "assert screen.get_at((2, 3))[:3] == (0xBD, 0xBD, 0xBD)\n"));
}

// Rectangles reaching past any edge of the 40 x 30 display, or beyond the int range: the opaque
// fill covers columns x1 to x2 - 1 and rows y1 to y2 - 1 of the display, the translucent one the
// columns up to the last but one and rows y1 to y2, both clipped; a rectangle keeps its side.
TEST_F(DrawRectangle, RectanglesPastTheEdgesDrawOnlyTheirPartOnTheDisplay) {
  EXPECT_TRUE(run_unscaled(
      "def on(v, last):\n"
      "    return int(min(max(v, 0), last))\n"
      "for x1, y1, x2, y2 in ((-1, -2, 1, 9), (-1e7, 1, 9, 1e7), (3, -4, 6, 2), (-5, -5, -1, 3),\n"
      "                       (0, 1, 3e9, 9), (2**31, 1, 9, 9), (5, 2**31, 9, 9), (35, 25, 60, 40)):\n"
      "    for alpha in (1.0, 0.5):\n"
      "        tavapi.py_draw_props.alpha = alpha\n"
      "        screen.fill((0, 0, 0))\n"
      "        pk.draw_rectangle(x1, y1, x2, y2)\n"
      "        got = {(x, y) for x in range(40) for y in range(30) if screen.get_at((x, y))[0]}\n"
      "        if alpha == 1.0:\n"
      "            xs, ys = range(on(x1, 40), on(x2, 40)), range(on(y1, 30), on(y2, 30))\n"
      "        else:\n"
      "            xs, ys = range(on(x1, 40), on(x2, 39)), range(on(y1, 30), on(y2, 29) + 1)\n"
      "        want = {(x, y) for x in xs for y in ys}\n"
      "        assert got == want, (x1, y1, x2, y2, alpha, sorted(got))\n"));
}

// pygame's draw.rect crashes in SDL on an outline far beyond a small display: the outline's
// edges beyond the display are drawn as if they lay just past it.
TEST_F(DrawRectangle, AnOutlineFarBeyondASmallDisplayDrawsItsEdgesOnTheDisplay) {
  EXPECT_TRUE(run_unscaled(
      "small = pygame.Surface((3, 8), 0, 32)\n"
      "expected = pygame.Surface((3, 8), 0, 32)\n"
      "for x1, y1, x2, y2, drawn in ((1, 1, 8, 2**31 - 1, (1, 1, 7, 100)),\n"
      "                              (-2**31, 2, 2, 2**31, (-100, 2, 102, 100)),\n"
      "                              (1, -1e9, 2, 6, (1, -100, 1, 106))):\n"
      "    small.fill((0, 0, 0))\n"
      "    expected.fill((0, 0, 0))\n"
      "    draw_on(small, x1, y1, x2, y2, 1.0)\n"
      "    pygame.draw.rect(expected, (255, 255, 255), drawn, 1)\n"
      "    assert pygame.image.tostring(small, 'RGB') == pygame.image.tostring(expected, 'RGB'), \\\n"
      "        (x1, y1, x2, y2)\n"));
}

// pygame's draw.rect crashes on a run-length encoded surface that is not locked.
TEST_F(DrawRectangle, AnOutlineOnARunLengthEncodedDisplay) {
  EXPECT_TRUE(run_unscaled(
      "encoded = pygame.Surface((8, 8), 0, 32)\n"
      "encoded.fill((200, 100, 50))\n"
      "encoded.set_colorkey((0, 0, 0), pygame.RLEACCEL)\n"
      "pygame.Surface((8, 8), 0, 32).blit(encoded, (0, 0))  # the first blit encodes it\n"
      "draw_on(encoded, 0, 0, 8, 8, 1.0)\n"
      "edge = {(x, y) for x in range(8) for y in range(8) if x in (0, 7) or y in (0, 7)}\n"
      "white = {(x, y) for x in range(8) for y in range(8)\n"
      "         if encoded.get_at((x, y))[:3] == (255, 255, 255)}\n"
      "assert white == edge, sorted(white)\n"
      "assert encoded.get_at((3, 3))[:3] == (200, 100, 50) and not encoded.get_locked()\n"));
}

}  // namespace
