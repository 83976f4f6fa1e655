"""The rectangle and gradient primitives on real pygame surfaces, against the Python model of
their formulas; drawn into a subsurface so that every pixel around it is watched too."""

import sys

import numpy as np
import pygame
import pytest

import pixel_model as m

SUB = (4, 3, 23, 17)  # where the drawn surface lies in its parent; odd width

RECTS = {
    "inside": (2, 3, 15, 11),
    "past far edges": (5, 4, 40, 30),
    "past near edges": (-4, -3, 10, 8),
    "wholly left": (-10, 2, -3, 8),
    "wholly right": (30, 2, 40, 8),
    "wholly above": (2, -20, 10, -5),
    "wholly below": (2, 20, 10, 30),
    "one row": (2, 5, 10, 5),
    "no width": (5, 3, 5, 10),
    "just right of the surface": (23, 2, 30, 8),
    "just below the surface": (2, 17, 10, 20),
    "negative far x": (2, 3, -1, 10),
    "far x at the lowest int": (2, 3, -2**31, 10),
    "far above and left": (-3000, -3000, 5, 5),
    "everything": (-2**31, -2**31, 2**31 - 1, 2**31 - 1),
}

# (name, call(pk, surface, x1, y1, x2, y2), model(array, surface, x1, y1, x2, y2))
SURFACE_FUNCTIONS = [
    ("fill_translucent",
     lambda pk, s, *r: pk.fill_translucent(s, *r, 0x7FC08040, 100),
     lambda a, s, *r: m.blend_fill_rect(a, *r, 0x7FC08040, 100)),
    ("fill_translucent, alpha's low byte",
     lambda pk, s, *r: pk.fill_translucent(s, *r, -1, 300),
     lambda a, s, *r: m.blend_fill_rect(a, *r, 0xFFFFFFFF, 44)),
    ("fast_draw_gradient_v",
     lambda pk, s, *r: pk.fast_draw_gradient_v(s, *r, 0x0000FF, 0xFF8000, 200),
     lambda a, s, *r: m.vertical_gradient(a, s, *r, 0x0000FF, 0xFF8000, 200)),
    ("fast_draw_gradient_v, alpha's low byte",
     lambda pk, s, *r: pk.fast_draw_gradient_v(s, *r, 0x0000FF, 0xFF8000, -2**31 + 200),
     lambda a, s, *r: m.vertical_gradient(a, s, *r, 0x0000FF, 0xFF8000, 200)),
    ("fast_draw_gradients_vc",
     lambda pk, s, *r: pk.fast_draw_gradients_vc(s, *r, 0x10FF20, 0x2000FF, 0.6, 0xFF336699, 0.3),
     lambda a, s, *r: m.gradient_stack(a, s, *r, [("g", 0x10FF20, 0x2000FF, 0.6),
                                                  ("c", 0xFF336699, 0.3)], 256)),
    ("fast_draw_gradients_vv",
     lambda pk, s, *r: pk.fast_draw_gradients_vv(s, *r, 0xFFFFFF, 0, 0.7, 0x123456, 0xFEDCBA, 0.45),
     lambda a, s, *r: m.gradient_stack(a, s, *r, [("g", 0xFFFFFF, 0, 0.7),
                                                  ("g", 0x123456, 0xFEDCBA, 0.45)], 256)),
    ("fast_draw_gradients_vcv",
     lambda pk, s, *r: pk.fast_draw_gradients_vcv(s, *r, 0xFF, 0xFF00, 0.5, 0x445566, 0.25,
                                                  0xFF0000, 0xFFFF, 0.8),
     lambda a, s, *r: m.gradient_stack(a, s, *r, [("g", 0xFF, 0xFF00, 0.5), ("c", 0x445566, 0.25),
                                                  ("g", 0xFF0000, 0xFFFF, 0.8)], 255)),
    ("fast_draw_gradients_vcvvc",
     lambda pk, s, *r: pk.fast_draw_gradients_vcvvc(s, *r, 0xFF, 0xFF00, 0.5, 0x445566, 0.25,
                                                    0xFF0000, 0xFFFF, 0.8, 0x808080, 0x101010, 0.1,
                                                    0x00A0B0C0, 0.35),
     lambda a, s, *r: m.gradient_stack(a, s, *r, [
         ("g", 0xFF, 0xFF00, 0.5), ("c", 0x445566, 0.25), ("g", 0xFF0000, 0xFFFF, 0.8),
         ("g", 0x808080, 0x101010, 0.1), ("c", 0x00A0B0C0, 0.35)], 256)),
    ("composite alphas out of range are clamped",
     lambda pk, s, *r: pk.fast_draw_gradients_vcvvc(s, *r, 0xFF, 0xFF00, 1.5, 0x445566, -0.5,
                                                    0xFF0000, 0xFFFF, 0.3, 0x808080, 0x101010,
                                                    float("nan"), 0x00A0B0C0, 7.0),
     lambda a, s, *r: m.gradient_stack(a, s, *r, [
         ("g", 0xFF, 0xFF00, 1.0), ("c", 0x445566, 0.0), ("g", 0xFF0000, 0xFFFF, 0.3),
         ("g", 0x808080, 0x101010, 0.0), ("c", 0x00A0B0C0, 1.0)], 256)),
]


def _sorted(x1, y1, x2, y2):
    return min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)


WHITE, BLACK, RED, BLUE, GREEN = 0xFFFFFF, 0, 0x0000FF, 0xFF0000, 0x00FF00

# (name, arguments after the rectangle, model(array, surface, x1, y1, x2, y2)) on the display
RECTANGLE_COLOR_CASES = [
    ("one colour translucent", (RED, RED, RED, RED, 0.5, 0),
     lambda a, s, *r: m.blend_fill_rect(a, *r, m.color_for_format(RED, s), 127)),
    ("one colour opaque", (BLUE, BLUE, BLUE, BLUE, 1.0, 1),
     lambda a, s, *r: m.opaque_fill(a, *r, m.color_for_format(BLUE, s))),
    ("one colour, alpha above 1", (BLUE, BLUE, BLUE, BLUE, 3.0, 0),
     lambda a, s, *r: m.opaque_fill(a, *r, m.color_for_format(BLUE, s))),
    ("one colour, negative alpha", (BLUE, BLUE, BLUE, BLUE, -0.5, 0),
     lambda a, s, *r: m.blend_fill_rect(a, *r, m.color_for_format(BLUE, s), -127 & 0xFF)),
    ("vertical opaque", (WHITE, WHITE, GREEN, GREEN, 1.0, 0),
     lambda a, s, *r: m.vertical_gradient(a, s, *r, WHITE, GREEN)),
    ("vertical translucent", (WHITE, WHITE, GREEN, GREEN, 0.4, 0),
     lambda a, s, *r: m.vertical_gradient(a, s, *r, WHITE, GREEN, 102)),
    ("outline opaque", (RED, RED, BLUE, BLUE, 1.0, 1),
     lambda a, s, *r: m.gradient_outline(a, s, *r, RED, BLUE)),
    ("outline translucent", (RED, RED, BLUE, BLUE, 0.4, 2),
     lambda a, s, *r: m.gradient_outline(a, s, *r, RED, BLUE, 102)),
    ("horizontal", (RED, GREEN, BLUE, WHITE, 1.0, 0),
     lambda a, s, *r: m.horizontal_gradient(a, s, *r, RED, GREEN)),
]


@pytest.fixture(params=[0, pygame.SRCALPHA], ids=["xrgb", "argb"])
def target(request):
    parent = m.random_surface((31, 25), request.param, seed=5)
    return parent, parent.subsurface(SUB)


def expect(parent, model, rect):
    expected = m.pixels(parent)
    model(expected[SUB[1]:SUB[1] + SUB[3], SUB[0]:SUB[0] + SUB[2]], *rect)
    return expected


@pytest.mark.parametrize("rect", RECTS.values(), ids=RECTS.keys())
@pytest.mark.parametrize("name, call, model", SURFACE_FUNCTIONS,
                         ids=[f[0] for f in SURFACE_FUNCTIONS])
def test_surface_functions_match_model(pk, target, name, call, model, rect):
    parent, sub = target
    expected = expect(parent, lambda a, *r: model(a, sub, *r), rect)
    assert call(pk, sub, *rect) is None
    np.testing.assert_array_equal(m.pixels(parent), expected)


@pytest.mark.parametrize("rect", list(RECTS.values()) + [(15, 11, 2, 3), (40, 30, -5, -6)],
                         ids=list(RECTS.keys()) + ["corners swapped", "swapped, outside"])
@pytest.mark.parametrize("name, args, model", RECTANGLE_COLOR_CASES,
                         ids=[c[0] for c in RECTANGLE_COLOR_CASES])
def test_rectangle_color_matches_model(pk, screen, target, name, args, model, rect):
    parent, sub = target
    pk.set_SDL_screen(sub)
    expected = expect(parent, lambda a, *r: model(a, sub, *_sorted(*r)), rect)
    assert pk.fast_draw_rectangle_color(*rect, *args) is None
    np.testing.assert_array_equal(m.pixels(parent), expected)


def test_opaque_white_to_black_gradient_rows(pk, screen):
    surface = pygame.Surface((6, 8), 0, 32)
    surface.fill((9, 9, 9))
    pk.set_SDL_screen(surface)
    pk.fast_draw_rectangle_color(1, 2, 5, 6, WHITE, WHITE, BLACK, BLACK, 1.0, 0)
    a = m.pixels(surface)
    assert [hex(v) for v in a[2:6, 1]] == ["0xfefefe", "0xbebebe", "0x7e7e7e", "0x3e3e3e"]
    assert (a[2:6, 1:5] == a[2:6, 1:2]).all() and (a[2:6, 5] == 0x090909).all()
    assert (a[6] == 0x090909).all() and (a[:2] == 0x090909).all()


def test_horizontal_gradient_includes_bottom_row(pk, screen):
    surface = pygame.Surface((6, 6), 0, 32)
    pk.set_SDL_screen(surface)
    pk.fast_draw_rectangle_color(0, 1, 4, 3, WHITE, BLACK, RED, GREEN, 1.0, 0)
    a = m.pixels(surface)
    assert [hex(v) for v in a[1, :5]] == ["0xfefefe", "0xbebebe", "0x7e7e7e", "0x3e3e3e", "0x0"]
    assert (a[1:4] == a[1]).all() and (a[4] == 0).all() and (a[0] == 0).all()


def test_composite_edge_cases(pk):
    s = m.random_surface((9, 5), 0, seed=2)
    before = m.pixels(s)
    pk.fast_draw_gradients_vc(s, 0, 0, 9, 5, WHITE, RED, 0.0, 0x123456, 0.0)
    after = m.pixels(s)
    np.testing.assert_array_equal(after[:4, :8], before[:4, :8] & 0xFFFFFF)
    np.testing.assert_array_equal(after[4], before[4])
    np.testing.assert_array_equal(after[:, 8], before[:, 8])  # column w - 1 is never drawn

    pk.fast_draw_gradients_vcv(s, 0, 0, 8, 4, WHITE, RED, 0.0, 0x123456, 0.0, BLUE, GREEN, 0.0)
    np.testing.assert_array_equal(m.pixels(s)[:4, :8], m.mult(after[:4, :8], 255))

    pk.fast_draw_gradients_vv(s, 0, 0, 8, 4, WHITE, RED, 0.9, BLUE, GREEN, 1.0)
    rows = [m.interpolate_fmt(BLUE, GREEN, f, s) for f in (1.0, 0.75, 0.5, 0.25)]
    np.testing.assert_array_equal(m.pixels(s)[:4, :8],
                                  np.broadcast_to(np.array(rows, dtype=np.uint32)[:, None], (4, 8)))


def test_gradient_v_with_no_height_draws_nothing(pk):
    s = m.random_surface((8, 8), 0, seed=3)
    before = m.pixels(s)
    pk.fast_draw_gradient_v(s, 1, 4, 7, 4, WHITE, BLACK, 128)
    pk.fast_draw_gradient_v(s, 1, 6, 7, 2, WHITE, BLACK, 128)  # corners are not swapped here
    np.testing.assert_array_equal(m.pixels(s), before)


@pytest.mark.parametrize("args, line", [
    ((RED, GREEN, BLUE, WHITE, 0.5, 0), "127/0"),
    ((RED, GREEN, BLUE, WHITE, 1.0, 1), "255/1"),
    ((RED, RED, BLUE, WHITE, 1.0, -3), "255/-3"),
])
def test_unsupported_combinations_print_and_draw_nothing(pk, screen, cout, args, line):
    surface = m.random_surface((8, 8), 0, seed=4)
    before = m.pixels(surface)
    pk.set_SDL_screen(surface)
    assert pk.fast_draw_rectangle_color(1, 1, 6, 6, *args) is None
    out, err = cout()
    assert out == f"Horizontal gradient, complex gradient, or no gradient. {line}\n"
    np.testing.assert_array_equal(m.pixels(surface), before)


CALLS = {
    "fill_translucent": lambda pk, s: pk.fill_translucent(s, 0, 0, 4, 4, 0, 128),
    "fast_draw_gradient_v": lambda pk, s: pk.fast_draw_gradient_v(s, 0, 0, 4, 4, 0, 0, 128),
    "fast_draw_gradients_vc": lambda pk, s: pk.fast_draw_gradients_vc(
        s, 0, 0, 4, 4, 0, 0, .5, 0, .5),
    "fast_draw_gradients_vv": lambda pk, s: pk.fast_draw_gradients_vv(
        s, 0, 0, 4, 4, 0, 0, .5, 0, 0, .5),
    "fast_draw_gradients_vcv": lambda pk, s: pk.fast_draw_gradients_vcv(
        s, 0, 0, 4, 4, 0, 0, .5, 0, .5, 0, 0, .5),
    "fast_draw_gradients_vcvvc": lambda pk, s: pk.fast_draw_gradients_vcvvc(
        s, 0, 0, 4, 4, 0, 0, .5, 0, .5, 0, 0, .5, 0, 0, .5, 0, .5),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_surface_argument_checked(pk, call):
    with pytest.raises(TypeError, match="pygame Surface"):
        call(pk, "not a surface")
    for depth in (8, 16, 24):
        surface = pygame.Surface((6, 6), 0, depth)
        surface.fill((7, 7, 7))
        before = surface.get_buffer().raw
        with pytest.raises(ValueError, match="4 bytes per pixel"):
            call(pk, surface)
        assert surface.get_buffer().raw == before
    surface = pygame.Surface((6, 6), 0, 32)
    refs = sys.getrefcount(surface)
    call(pk, surface)
    assert sys.getrefcount(surface) == refs


def test_display_must_have_4_bytes_per_pixel(pk, screen):
    pk.set_SDL_screen(pygame.Surface((6, 6), 0, 16))
    with pytest.raises(ValueError, match="4 bytes per pixel"):
        pk.fast_draw_rectangle_color(0, 0, 4, 4, RED, RED, RED, RED, 0.5, 0)


@pytest.mark.parametrize("call", [
    lambda pk, s: pk.fill_translucent(s, 0, 0, 4, 4, 0),
    lambda pk, s: pk.fill_translucent(s, 0, 0, 4.5, 4, 0, 1),
    lambda pk, s: pk.fast_draw_gradient_v(s, 0, 0, 4, 4, 0, 0),
    lambda pk, s: pk.fast_draw_gradients_vc(s, 0, 0, 4, 4, 0, 0, .5, 0, "a"),
    lambda pk, s: pk.fast_draw_gradients_vcvvc(s, 0, 0, 4, 4),
    lambda pk, s: pk.fast_draw_rectangle_color(0, 0, 4, 4, 0, 0, 0, 0, 1.0),
    lambda pk, s: pk.fast_draw_rectangle_color(0, 0, 4, 4, 0, 0, 0, 0, 1.0, 0.5),
])
def test_parse_errors(pk, call):
    with pytest.raises(TypeError):
        call(pk, pygame.Surface((4, 4), 0, 32))


# draw_rectangle reads the current room's view; its drawing with a view scale is tested natively,
# where the scale can be set. Here every coordinate is the view's own corner, which converts to
# the port's corner (3, 4) whatever the scale.
@pytest.fixture
def view_room(pk):
    import tavapi
    props = tavapi.py_draw_props
    saved = tavapi.room, props.color, props.alpha
    room = pk.TavRoom()
    for name, value in (("xview", 10.0), ("yview", 20.0), ("xport", 3.0), ("yport", 4.0)):
        values = pk.Floatlist8()
        values[2] = value
        setattr(room, "view_" + name, values)
    room.view_current = 2
    tavapi.room = room
    yield room, props
    tavapi.room, props.color, props.alpha = saved


@pytest.mark.parametrize("outline", [1.0, 0.6, -0.5, -3.0])
def test_draw_rectangle_translucent_outline_refused(pk, view_room, cout, outline):
    view_room[1].alpha = 0.5
    with pytest.raises(SystemError):
        pk.draw_rectangle(10, 20, 10, 20, outline)
    assert cout()[1] == "Can't do alphablending on outline rectangles yet.\n"


@pytest.mark.parametrize("alpha, outline", [(0.5, 0.5), (0.5, -0.4), (float("nan"), 0.0),
                                            (1.0, 0.0), (1.0, 0.5), (1, -0.5)])
def test_draw_rectangle_accepted_combinations(pk, view_room, cout, alpha, outline):
    view_room[1].alpha = alpha
    assert pk.draw_rectangle(10, 20, 10, 20, outline) is None
    assert cout() == ("", "")


@pytest.mark.parametrize("outline, message", [
    (1.0, "An error occurred calling pygame.draw.rect(screen,color,3.000000,4.000000,0.000000,"
          "0.000000,1).\n"),
    (0.0, "An error occurred filling surface.\n"),
])
def test_draw_rectangle_reports_failing_pygame_calls(pk, view_room, cout, outline, message):
    view_room[1].alpha, view_room[1].color = 1.0, "no colour"
    with pytest.raises((TypeError, ValueError)):
        pk.draw_rectangle(10, 20, 10, 20, outline)
    assert cout()[1] == message


def test_draw_rectangle_engine_failures_propagate(pk, view_room, cout):
    import tavapi
    room, props = view_room
    props.alpha, props.color = 0.5, "no colour"  # __color_to_int raises
    with pytest.raises((TypeError, ValueError)):
        pk.draw_rectangle(10, 20, 12, 22)
    props.color, props.alpha = (1, 2, 3), "opaque"
    with pytest.raises(TypeError):
        pk.draw_rectangle(10, 20, 12, 22)
    props.alpha = 1.0
    room.view_current = 8
    with pytest.raises(IndexError, match="view_current 8"):
        pk.draw_rectangle(10, 20, 12, 22)
    room.view_current = 2
    room.view_yport = [0.0] * 8
    with pytest.raises(TypeError, match="view_yport must be a Floatlist8"):
        pk.draw_rectangle(10, 20, 12, 22)
    tavapi.room = None
    with pytest.raises(TypeError, match="TavRoom"):
        pk.draw_rectangle(10, 20, 12, 22)
    with pytest.raises(TypeError):
        pk.draw_rectangle(10, 20, 12)
    with pytest.raises(TypeError):
        pk.draw_rectangle(10, 20, 12, "22")
    assert cout() == ("", "")
