"""Room_Draw against a recording engine: what it calls, with which views, offsets and errors."""

import ctypes
import gc
import sys
import weakref

import pygame
import pytest

import leakcheck
import tav6
import tavapi
from conftest import run_python

VIEW_MEMBERS = ("view_xview", "view_yview", "view_object", "view_hborder", "view_vborder",
                "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport")


class Recorder:
    """Stands in for the engine's drawing entries and records every call in order."""

    def __init__(self):
        self.calls = []
        self.fill_port = None

    def backgrounds(self, room, surface, xview, yview):
        self.calls.append(("bg", room.view_current, surface, xview, yview,
                           tav6.view_xscale, tav6.view_yscale))
        if self.fill_port is not None and surface is not self.screen:
            surface.fill(self.fill_port)

    def sprite(self, *args):
        self.calls.append(("sprite",) + args)

    def of(self, kind):
        return [c for c in self.calls if c[0] == kind]


@pytest.fixture
def rec(pk, screen, monkeypatch):
    """A recording engine registered with the module; the real one is registered again after."""
    recorder = Recorder()
    recorder.screen = screen
    monkeypatch.setattr(tav6, "Room_DrawBackgrounds", recorder.backgrounds)
    monkeypatch.setattr(tavapi, "draw_sprite_ext", recorder.sprite)
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    screen.fill(0)
    yield recorder
    monkeypatch.undo()
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)


def make_room(pk, drawn=(), views=None, width=640, height=480):
    """A room of the given size; `views` maps a view number to its settings (views on)."""
    room = pk.TavRoom()
    room.room_width, room.room_height = width, height
    room.drawn_objects = list(drawn)
    room.tiles = []
    for name in VIEW_MEMBERS:
        setattr(room, name, pk.Floatlist8())
    room.view_visible = [0] * 8
    room.view_enabled = 0 if views is None else 1
    for v, settings in (views or {}).items():
        values = dict(view_object=-1, view_wview=640, view_hview=480, view_wport=640,
                      view_hport=480)
        values.update(settings)
        for name, value in values.items():
            getattr(room, name)[v] = value
        room.view_visible[v] = 1
    return room


def record(events=None):
    """An object record with `events` (default: twelve empty events)."""
    return tav6.ObjectRecord("obj", events)


def code_action(source):
    return type("Action", (), {"python": compile(source, "<draw>", "exec")})()


class Drawn:
    """A plain drawn instance with the nine attributes of automatic drawing."""

    def __init__(self, obj=None, x=0.0, y=0.0, py_Draw=1):
        self.object_index = obj or record()
        self.py_Draw = py_Draw
        self.sprite_index, self.image_index, self.x, self.y = object(), 2, x, y
        self.image_xscale, self.image_yscale, self.image_angle = 1.5, 0.5, 30
        self.image_blend, self.image_alpha = 0xFF00, 0.25
        self.drawn = 0

    def Draw(self):
        self.drawn += 1


class PS(tavapi.py_ParticleSystem):
    pass


def particle_system(log, automatic=1):
    ps = tavapi.py_ParticleSystem()
    ps.py_automatic_draw = automatic
    ps.py_RealDraw = lambda x, y: log.append((x, y))
    return ps


# --- frame rate ------------------------------------------------------------------------------

def test_fps_first_frame_publishes_zero():
    # The frames of a second, published at the first frame of the next, are counted on seconds
    # of the test's own in tests/native/test_frame.cpp: no test waits for the wall clock.
    out = run_python(
        "import boot, tav6, tavapi\n"
        "pk, screen = boot.start()\n"
        "room = pk.TavRoom(); room.drawn_objects = []; room.tiles = []\n"
        "tavapi.fps = 'unset'\n"
        "pk.Room_Draw(room, screen)\n"
        "print(tavapi.fps)\n")
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0"]


# --- views off -------------------------------------------------------------------------------

def test_views_off_backgrounds_tiles_and_draw_in_order(pk, rec, screen):
    bg = pk.BackgroundData()
    bg.surf = pygame.Surface((64, 64), 0, screen)
    bg.surf.fill((200, 0, 0))
    bg.surf.fill((0, 0, 200), (8, 8, 8, 8))
    tavapi.game.backgrounds.append(bg)
    try:
        tile = pk.RoomTileData()
        tile.background_idx = len(tavapi.game.backgrounds) - 1
        tile.tilex, tile.tiley, tile.w, tile.h, tile.x, tile.y = 4, 4, 8, 8, 100, 50
        order = []
        a, b = Drawn(), Drawn()
        a.Draw = lambda: order.append("a")
        b.Draw = lambda: order.append("b")
        room = make_room(pk, [a, b])
        room.tiles = [tile]
        room.view_current = 5
        assert pk.Room_Draw(room, screen) is None
    finally:
        tavapi.game.backgrounds.remove(bg)
    assert rec.calls == [("bg", 5, screen, 0, 0, tav6.view_xscale, tav6.view_yscale)]
    assert order == ["a", "b"]
    assert room.view_current == 0
    # source rectangle (4, 4, 8, 8) at (100, 50): red, then the blue square from (104, 54)
    assert screen.get_at((100, 50))[:3] == (200, 0, 0)
    assert screen.get_at((104, 54))[:3] == (0, 0, 200)
    assert screen.get_at((108, 58))[:3] == (0, 0, 0)


def test_views_off_particle_systems_use_their_draw(pk, rec, screen):
    log = []
    ps = particle_system(log)
    ps.Draw = lambda: log.append("Draw")
    assert pk.Room_Draw(make_room(pk, [ps]), screen) is None
    assert log == ["Draw"]


def test_views_off_instance_without_draw_fails_and_stops(pk, rec, screen, cout):
    after = Drawn()
    room = make_room(pk, [object(), after])
    with pytest.raises(AttributeError, match="Draw"):
        pk.Room_Draw(room, screen)
    assert cout()[1] == "ERror!\n"
    assert after.drawn == 0


def test_views_off_failing_draw(pk, rec, screen, cout):
    bad = Drawn()
    bad.Draw = lambda: 1 / 0
    with pytest.raises(ZeroDivisionError):
        pk.Room_Draw(make_room(pk, [bad]), screen)
    assert cout()[1] == "Error!\n"


def test_views_off_failing_backgrounds(pk, rec, screen, cout, monkeypatch):
    def broken(room, surface, x, y):
        raise KeyError("bg")
    monkeypatch.setattr(tav6, "Room_DrawBackgrounds", broken)
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    inst = Drawn()
    with pytest.raises(KeyError):
        pk.Room_Draw(make_room(pk, [inst]), screen)
    assert cout()[1] == "Drawing backgrounds failed.\n"
    assert inst.drawn == 0


@pytest.mark.parametrize("setup, error, match", [
    (lambda pk, t, bg: setattr(t, "background_idx", 99), IndexError, "background_idx 99"),
    (lambda pk, t, bg: setattr(t, "background_idx", -1), IndexError, "background_idx -1"),
    (lambda pk, t, bg: setattr(bg, "surf", None), TypeError, "pygame Surface"),
    (lambda pk, t, bg: setattr(bg, "surf", pygame.Rect(0, 0, 1, 1)), TypeError, "pygame Surface"),
])
def test_views_off_bad_tiles_fail_clearly(pk, rec, screen, setup, error, match):
    bg = pk.BackgroundData()
    bg.surf = pygame.Surface((8, 8))
    tavapi.game.backgrounds.append(bg)
    try:
        tile = pk.RoomTileData()
        tile.background_idx = len(tavapi.game.backgrounds) - 1
        setup(pk, tile, bg)
        room = make_room(pk, [Drawn()])
        room.tiles = [tile]
        with pytest.raises(error, match=match):
            pk.Room_Draw(room, screen)
    finally:
        tavapi.game.backgrounds.remove(bg)


def test_views_off_tiles_not_tiles_or_no_backgrounds(pk, rec, screen, monkeypatch):
    room = make_room(pk)
    room.tiles = ["not a tile"]
    with pytest.raises(TypeError, match="RoomTileData"):
        pk.Room_Draw(room, screen)
    room.tiles = [pk.RoomTileData()]
    monkeypatch.delattr(tavapi.game, "backgrounds")
    with pytest.raises(AttributeError, match="backgrounds"):
        pk.Room_Draw(room, screen)
    room.tiles = None  # a room whose tiles were never set has none
    assert pk.Room_Draw(room, screen) is None


# --- views on: geometry ----------------------------------------------------------------------

@pytest.mark.parametrize("x, room_width, view_object, expected_left, xoffset", [
    (600, 640, 0, 320.0, -320),
    (100, 640, 0, 0.0, 0),
    (170.7, 640, 0, 10.7, -10),
    (200, 200, 0, -120.0, 120),      # a room narrower than the view
    (600, 640, -0.5, 320.0, -320),   # -0.5 truncates to object 0
    (600, 640, -1, 7.0, -7),         # no following: the view stays where it was
    (600, 640, 5, 7.0, -7),          # an object the game does not hold
])
def test_views_follow_within_the_room(pk, rec, screen, monkeypatch, x, room_width, view_object,
                                      expected_left, xoffset):
    obj = record()
    monkeypatch.setattr(tav6.game, "objects", [obj])
    target = tav6.Instance(obj, x, 400.0)
    try:
        log = []
        room = make_room(pk, [particle_system(log)], width=room_width, height=960, views={
            0: dict(view_object=view_object, view_xview=7, view_wview=320, view_hview=240,
                    view_wport=640, view_hport=480, view_hborder=160, view_vborder=120)})
        assert pk.Room_Draw(room, screen) is None
    finally:
        obj.instances.clear()
        del tav6.instances[target.id]
    assert room.view_xview[0] == pytest.approx(expected_left)
    assert log[0][0] == xoffset
    if view_object != -1 and view_object != 5:
        assert room.view_yview[0] == pytest.approx(280.0) and log[0][1] == -280
    assert rec.of("bg")[0][3:5] == (pytest.approx(expected_left), room.view_yview[0])


def test_follow_finds_the_first_instance_of_a_descendant(pk, rec, screen, monkeypatch):
    parent = record()
    child = tav6.ObjectRecord("child", parent=parent)
    monkeypatch.setattr(tav6.game, "objects", [parent])
    target = tav6.Instance(child, 500.0, 10.0)
    try:
        room = make_room(pk, [], width=2000, views={0: dict(view_object=0, view_hborder=100)})
        pk.Room_Draw(room, screen)
    finally:
        child.instances.clear()
        del tav6.instances[target.id]
    assert room.view_xview[0] == 400.0


@pytest.mark.parametrize("missing", ["x", "y"])
def test_followed_instance_without_position_fails_the_frame(pk, rec, screen, monkeypatch, missing):
    obj = record()
    monkeypatch.setattr(tav6.game, "objects", [obj])
    target = type("Target", (), {"x" if missing == "y" else "y": 1.0})()
    obj.instances.append(target)
    room = make_room(pk, [Drawn()], views={0: dict(view_object=0, view_xview=3)})
    with pytest.raises(AttributeError, match=missing):
        pk.Room_Draw(room, screen)
    assert rec.calls == [] and room.view_xview[0] == 3.0  # nothing drawn from a wrong reading


def test_view_member_that_is_not_a_floatlist8(pk, rec, screen):
    room = make_room(pk, [Drawn()], views={0: {}})
    room.view_hport = [480.0] * 8
    with pytest.raises(TypeError, match="view_hport must be a Floatlist8"):
        pk.Room_Draw(room, screen)
    assert rec.calls == []


def test_direct_view_against_port_view(pk, rec, screen):
    rec.fill_port = (0, 255, 0)
    room = make_room(pk, [Drawn()], views={
        0: dict(view_xview=11, view_yview=22),
        1: dict(view_xport=1, view_yport=2, view_wview=320, view_hview=480, view_wport=640,
                view_hport=240)})
    assert pk.Room_Draw(room, screen) is None
    (bg0, sprite0, bg1, sprite1) = rec.calls
    assert bg0 == ("bg", 0, screen, 11.0, 22.0, 1, 1) and type(bg0[5]) is int
    assert bg1[1] == 1 and bg1[2] is not screen and bg1[5:] == (2.0, 0.5)
    assert type(bg1[5]) is float
    assert (sprite0[0], sprite1[0]) == ("sprite", "sprite")
    # the port surface, 640 x 240, was blitted at (1, 2) and released after
    assert screen.get_at((0, 0))[:3] == (0, 0, 0)
    assert screen.get_at((1, 2))[:3] == (0, 255, 0)
    assert screen.get_at((639, 241))[:3] == (0, 255, 0)
    assert screen.get_at((1, 242))[:3] == (0, 0, 0)
    port = weakref.ref(bg1[2])
    del bg1
    rec.calls.clear()
    assert port() is None  # the module kept no reference to the view surface


def test_only_visible_views_within_view_visible(pk, rec, screen):
    room = make_room(pk, [], views={v: {} for v in range(8)})
    room.view_visible = [1, 0, 1]
    pk.Room_Draw(room, screen)
    assert [c[1] for c in rec.of("bg")] == [0, 2]
    room.view_visible = (0, 0, 0, 0, 0, 0, 0, True)
    pk.Room_Draw(room, screen)
    assert [c[1] for c in rec.of("bg")] == [0, 2, 7] and room.view_current == 7


def test_particle_systems_only_in_view_0(pk, rec, screen):
    log, quiet, missing = [], [], []
    ps_missing = particle_system(missing)
    del ps_missing.py_automatic_draw
    items = [particle_system(log), particle_system(quiet, automatic=0), ps_missing, PS()]
    room = make_room(pk, items, views={0: dict(view_xview=-5.9, view_yview=10.2), 1: {}, 2: {}})
    PS.py_RealDraw = lambda self, x, y: log.append("subclass is an instance")  # noqa: ARG005
    items[3].py_Draw = 1
    items[3].__dict__.update(vars(Drawn()))
    assert pk.Room_Draw(room, screen) is None
    assert log == [(5, -10)] and quiet == [] and missing == []
    assert len(rec.of("sprite")) == 3  # the subclass is drawn as an instance, in each view
    room.view_visible[0] = 0
    pk.Room_Draw(room, screen)
    assert log == [(5, -10)]


def test_failing_particle_system_fails_the_frame_after_drawing_the_rest(pk, rec, screen, cout):
    ps = tavapi.py_ParticleSystem()
    ps.py_RealDraw = lambda x, y: {}["boom"]
    after = Drawn()
    room = make_room(pk, [ps, after], views={0: {}})
    with pytest.raises(KeyError, match="boom"):
        pk.Room_Draw(room, screen)
    assert len(rec.of("sprite")) == 1
    assert cout()[1] == "Error drawing PS\nError after GI 1\nError drawing instance\nAn error has occurred\n"


# --- views on: drawing instances -------------------------------------------------------------

def test_automatic_drawing_passes_the_nine_attributes(pk, rec, screen):
    inst = Drawn()
    pk.Room_Draw(make_room(pk, [inst], views={0: {}}), screen)
    assert rec.of("sprite") == [("sprite", inst.sprite_index, 2, 0.0, 0.0, 1.5, 0.5, 30, 0xFF00, 0.25)]


NINE = ("sprite_index", "image_index", "x", "y", "image_xscale", "image_yscale", "image_angle",
        "image_blend", "image_alpha")


def subclass(**members):
    """A class of its own for each case, so that what one case does to it stays there."""
    return type("Case", (Drawn,), members)


class Reversed:
    """Sets its attributes in the opposite order, so they sit at other places."""

    def __init__(self):
        for name in reversed(NINE + ("py_Draw", "object_index")):
            setattr(self, name, None)


def class_assigned(inst):
    Reversed()  # the class's attribute places exist before the instance arrives
    inst.__class__ = Reversed
    inst.image_index = 5


class Slotted:
    __slots__ = NINE + ("py_Draw", "object_index", "drawn")

    def __init__(self):
        Drawn.__init__(self)


class Supplied(Drawn):
    def __getattr__(self, name):
        return 0.125


def _property_added(inst):
    type(inst).x = property(lambda self: 77.0)


def _class_value_changed(inst):
    type(inst).image_angle = 180  # the instance's own value still comes first
    inst.x = 1.25


def _counted_a_thousand_times(inst):
    """A class attribute counting instances: on 3.13 the class has no version tag after this."""
    cls = type(inst)
    for _ in range(1100):
        cls.made = getattr(cls, "made", 0) + 1


def _property_added_after_a_thousand_changes(inst):
    _counted_a_thousand_times(inst)
    _property_added(inst)


class WithX(Drawn):
    x = property(lambda self: -3.5)


def _bases_assigned(inst):
    type(inst).__bases__ = (WithX,)


def _setattr_all(inst, **values):
    for name, value in values.items():
        setattr(inst, name, value)


# Each case: an instance, and what changes before the second frame. Both frames must pass what
# getattr reads at that moment.
ATTRIBUTE_SOURCES = {
    "instance values, then changed": (
        Drawn, lambda i: _setattr_all(i, x=9.5, image_alpha=0.75, sprite_index=object())),
    "class default once the instance's value is deleted": (
        lambda: subclass(image_alpha=0.5)(), lambda i: delattr(i, "image_alpha")),
    "property added to the class after a frame": (lambda: subclass()(), _property_added),
    "class value under the instance's own, changed": (
        lambda: subclass(image_angle=45)(), _class_value_changed),
    "dictionary made, then written": (Drawn, lambda i: vars(i).update(y=3.0, image_index=7)),
    "class assigned to one of another attribute order": (Drawn, class_assigned),
    "slots": (Slotted, lambda i: _setattr_all(i, x=4.0)),
    "__getattr__ supplying a missing name": (
        lambda: (lambda i: (delattr(i, "image_alpha"), i)[1])(Supplied()),
        lambda i: _setattr_all(i, image_alpha=0.3)),
    "property added after a thousand changes of the class": (
        lambda: subclass()(), _property_added_after_a_thousand_changes),
    "bases assigned to a class with a property": (lambda: subclass()(), _bases_assigned),
    "attribute added after a frame": (
        lambda: (lambda i: (delattr(i, "image_blend"), i)[1])(subclass(image_blend=1)()),
        lambda i: _setattr_all(i, image_blend=0xABCDEF)),
}


@pytest.mark.parametrize("make, change", ATTRIBUTE_SOURCES.values(), ids=ATTRIBUTE_SOURCES.keys())
def test_automatic_drawing_reads_what_getattr_reads(pk, rec, screen, make, change):
    inst = make()
    inst.py_Draw = 1
    room = make_room(pk, [inst], views={0: {}})
    pk.Room_Draw(room, screen)
    first = tuple(getattr(inst, name) for name in NINE)
    change(inst)
    pk.Room_Draw(room, screen)
    second = tuple(getattr(inst, name) for name in NINE)
    assert first != second
    assert [c[1:] for c in rec.of("sprite")] == [first, second]


def _dictionary_assigned(inst):
    inst.__dict__ = dict(vars(inst))  # the values move into a dictionary of the instance's own


# Each case: an instance, what changes before the second frame (given the module and the
# instance), and how many of that frame's ten reads (py_Draw and the nine) go through the
# class's places and how many are generic.
READ_PATHS = {
    "plain instance": (lambda: subclass()(), lambda pk, i: None, 10, 0),
    "a property of one name": (lambda: subclass()(), lambda pk, i: _property_added(i), 9, 1),
    "a class attribute changed a thousand times": (
        lambda: subclass()(), lambda pk, i: _counted_a_thousand_times(i), 10, 0),
    "class default under a deleted value": (
        lambda: subclass(image_alpha=0.5)(), lambda pk, i: delattr(i, "image_alpha"), 9, 1),
    "values moved into a dictionary": (Drawn, lambda pk, i: _dictionary_assigned(i), 0, 10),
    "slots": (Slotted, lambda pk, i: None, 0, 10),
    "__getattr__": (Supplied, lambda pk, i: None, 0, 10),
    "reader turned off": (Drawn, lambda pk, i: pk.__fastpaths__(attribute_reader=False), 0, 10),
}


@pytest.mark.parametrize("make, change, fast, generic", READ_PATHS.values(), ids=READ_PATHS.keys())
def test_automatic_drawing_reads_through_places_where_it_may(pk, rec, screen, make, change, fast,
                                                              generic):
    inst = make()
    inst.py_Draw = 1
    room = make_room(pk, [inst], views={0: {}})
    pk.Room_Draw(room, screen)
    try:
        change(pk, inst)
        before = pk.__fastpaths__()
        pk.Room_Draw(room, screen)
        after = pk.__fastpaths__()
    finally:
        pk.__fastpaths__(attribute_reader=True)
    assert (after["fast_reads"] - before["fast_reads"],
            after["generic_reads"] - before["generic_reads"]) == (fast, generic)
    assert rec.of("sprite")[-1][1:] == tuple(getattr(inst, name) for name in NINE)


def test_instances_of_many_classes_in_one_frame(pk, rec, screen):
    """More classes than the reader keeps at once, each with its attributes in its own order."""
    instances = []
    for k in range(12):
        cls = type("Order%d" % k, (), {})
        inst = cls()
        names = NINE[k % 9:] + NINE[:k % 9]
        for position, name in enumerate(names):
            setattr(inst, name, (k, position))
        inst.py_Draw = 1
        instances.append(inst)
    room = make_room(pk, instances + instances[::-1], views={0: {}})
    for _ in range(2):
        pk.Room_Draw(room, screen)
    expected = [tuple(getattr(i, name) for name in NINE) for i in instances + instances[::-1]]
    assert [c[1:] for c in rec.of("sprite")] == expected * 2


def test_drawing_makes_no_instance_dictionary(pk, rec, screen):
    """An instance keeps its attributes in the interpreter's inline values after a frame: the
    word three pointers before the object is its dictionary, null until one is made (on 3.12
    the word holds the values' address less one until then)."""
    def dictionary(obj):
        word = ctypes.c_void_p.from_address(id(obj) - 3 * ctypes.sizeof(ctypes.c_void_p)).value
        return None if sys.version_info[:2] == (3, 12) and word & 1 else word

    drawn = [Drawn(), Drawn(py_Draw=compile("pass", "<draw>", "exec"))]
    assert [dictionary(i) for i in drawn] == [None, None]
    pk.Room_Draw(make_room(pk, drawn, views={0: {}, 1: {}}), screen)
    assert [dictionary(i) for i in drawn] == [None, None]
    vars(drawn[0])
    assert dictionary(drawn[0]) is not None  # the probe sees a dictionary once there is one


def test_draw_code_runs_as_self_and_balances_the_stack(pk, rec, screen):
    events = [[] for _ in range(12)]
    events[8] = [code_action("seen.append((self, len(py_self_stack)))")]
    a = Drawn(record(events), py_Draw=0)
    b = Drawn(record(events))
    del b.py_Draw  # no attribute: unresolved as well
    seen = []
    tavapi.seen = seen
    before, stack = tavapi.self, list(tavapi.py_self_stack)
    try:
        room = make_room(pk, [a, b], views={0: {}, 1: {}})
        pk.Room_Draw(room, screen)
        assert a.py_Draw is events[8][0].python and b.py_Draw is events[8][0].python
        pk.Room_Draw(room, screen)
    finally:
        del tavapi.seen
    depth = len(stack) + 1
    assert seen == [(a, depth), (b, depth)] * 4
    assert tavapi.self is before and tavapi.py_self_stack == stack


def test_failing_draw_code_fails_the_frame_but_draws_the_rest(pk, rec, screen, cout):
    bad = Drawn(py_Draw=compile("1 / 0", "<draw>", "exec"))
    after = Drawn()
    before = tavapi.self
    room = make_room(pk, [bad, after], views={0: {}, 1: {}})
    with pytest.raises(ZeroDivisionError):
        pk.Room_Draw(room, screen)
    assert len(rec.of("sprite")) == 1  # view 0 finishes, view 1 is not drawn
    assert tavapi.self is before and tavapi.py_self_stack == []
    assert cout()[1] == "Error drawing instance\nError after GI 1\nError drawing instance\nAn error has occurred\n"


def test_resolution_of_empty_and_short_event_tables(pk, rec, screen, cout):
    empty = Drawn(record(), py_Draw=0)
    short = Drawn(record([[]] * 8), py_Draw=0)
    room = make_room(pk, [empty, short], views={0: {}})
    with pytest.raises(SystemError, match="view 0"):
        pk.Room_Draw(room, screen)
    assert cout()[1] == "Events too small!\n"
    assert rec.of("sprite") == [] and empty.py_Draw == 1 and short.py_Draw == 1
    assert pk.Room_Draw(room, screen) is None
    assert len(rec.of("sprite")) == 2 and cout()[1] == ""


def test_the_draw_event_is_the_engines_ev_draw(pk, rec, screen, cout, monkeypatch):
    monkeypatch.setattr(tav6, "EV_DRAW", 2)
    monkeypatch.setattr(tavapi, "seen", [], raising=False)
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    coded = Drawn(record([[], [], [code_action("seen.append(self)")]]), py_Draw=0)
    short = Drawn(record([[], [code_action("seen.append(self)")]]), py_Draw=0)
    with pytest.raises(SystemError, match="view 0"):
        pk.Room_Draw(make_room(pk, [coded, short], views={0: {}}), screen)
    assert tavapi.seen == [coded] and short.py_Draw == 1
    assert cout()[1] == "Events too small!\n"


@pytest.mark.parametrize("number, error, match", [
    ("8", TypeError, "EV_DRAW must be an int, not str"),
    (-1, ValueError, "EV_DRAW must be 0 or more, not -1"),
])
def test_a_draw_event_number_that_is_no_index_fails_clearly(pk, rec, screen, monkeypatch, number,
                                                            error, match):
    monkeypatch.setattr(tav6, "EV_DRAW", number)
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    inst = Drawn(py_Draw=0)
    with pytest.raises(error, match=match):
        pk.Room_Draw(make_room(pk, [inst], views={0: {}}), screen)
    assert inst.py_Draw == 0


def test_object_without_events_is_drawn_automatically(pk, rec, screen):
    inst = Drawn(py_Draw=0)
    inst.object_index = type("Bare", (), {})()
    inst.object_index.py_objectdata = inst.object_index
    pk.Room_Draw(make_room(pk, [inst], views={0: {}}), screen)
    assert inst.py_Draw == 1


@pytest.mark.parametrize("change, error, match", [
    (lambda i: setattr(i, "py_Draw", "print('x')"), TypeError, "int or a code object"),
    (lambda i: setattr(i, "py_Draw", True), TypeError, "int or a code object"),
    (lambda i: (setattr(i, "py_Draw", 0), delattr(i, "object_index")), AttributeError, "object_index"),
    (lambda i: (setattr(i, "py_Draw", 0), setattr(i, "object_index", object())), AttributeError,
     "py_objectdata"),
    (lambda i: delattr(i, "image_alpha"), AttributeError, "image_alpha"),
])
def test_bad_instances_fail_the_frame_clearly(pk, rec, screen, change, error, match):
    bad, good = Drawn(), Drawn()
    change(bad)
    with pytest.raises(error, match=match):
        pk.Room_Draw(make_room(pk, [bad, good], views={0: {}}), screen)
    assert [c[1] for c in rec.of("sprite")][-1] is good.sprite_index


def test_background_error_with_views_is_reported_and_fails_the_frame(pk, rec, screen, cout,
                                                                     monkeypatch):
    def broken(room, surface, x, y):
        raise LookupError("no backgrounds")
    monkeypatch.setattr(tav6, "Room_DrawBackgrounds", broken)
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    inst = Drawn()
    room = make_room(pk, [inst], views={0: {}, 1: {"view_xport": 10}})
    rec_sprites = []
    monkeypatch.setattr(tavapi, "draw_sprite_ext", lambda *a: rec_sprites.append(a))
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    with pytest.raises(LookupError, match="no backgrounds"):
        pk.Room_Draw(room, screen)
    assert len(rec_sprites) == 2  # drawing goes on through both views
    view_lines = ("660\n660 a\nAn error has occurred 661\nError after GI 0\n"
                  "Error drawing instance\nAn error has occurred\n")
    assert cout()[1] == (view_lines + "An error has occurred 615\nAn error has occurred 638\n"
                         + view_lines)


def test_draw_code_rectangles_follow_the_view_scale(pk, rec, screen, monkeypatch):
    events = [[] for _ in range(12)]
    events[8] = [code_action("py_draw_props.color = (255, 0, 0); py_draw_props.alpha = 1.0\n"
                             "pk.draw_rectangle(110, 20, 120, 30)")]
    painter = Drawn(record(events), py_Draw=0)
    room = make_room(pk, [painter], views={
        1: dict(view_xview=100, view_wview=100, view_hview=50, view_xport=100, view_yport=50,
                view_wport=200, view_hport=100)})
    monkeypatch.setattr(tavapi, "room", room)
    monkeypatch.setattr(tavapi, "pk", pk, raising=False)
    pk.Room_Draw(room, screen)
    red = lambda x, y: tuple(screen.get_at((x, y)))[:3] == (255, 0, 0)  # noqa: E731
    # room (110, 20)-(120, 30) through a view at (100, 0) scaled 2.0 into a port at (100, 50)
    assert red(120, 90) and red(139, 109) and not red(119, 95) and not red(140, 95)
    screen.fill(0)
    room.view_enabled = 0
    painter.Draw = lambda: tav6.run_as(painter, events[8][0].python)
    pk.Room_Draw(room, screen)  # without views the scale is 1.0 and the room is the screen
    assert red(110, 20) and red(119, 29) and not red(120, 25) and not red(109, 25)


# --- engine code that changes the room during the frame --------------------------------------

def test_draw_code_changing_drawn_objects_and_dropping_instances(pk, rec, screen):
    events = [[] for _ in range(12)]
    events[8] = [code_action(
        "room_.drawn_objects.clear(); room_.drawn_objects.append(newcomer); victims.clear()")]
    first = Drawn(record(events), py_Draw=0)
    victims = [Drawn()]
    victim_ref = weakref.ref(victims[0])
    newcomer = Drawn()
    room = make_room(pk, [first, victims[0]], views={0: {}, 1: {}})
    tavapi.room_, tavapi.victims, tavapi.newcomer = room, victims, newcomer
    try:
        drawn_before = victims[0].sprite_index
        pk.Room_Draw(room, screen)
        assert [c[1] for c in rec.of("sprite")] == [drawn_before, drawn_before]
        gc.collect()
        assert victim_ref() is None  # released with the snapshot
        assert room.drawn_objects == [newcomer]
    finally:
        del tavapi.room_, tavapi.victims, tavapi.newcomer


def test_no_reference_leaks_over_many_frames(pk, rec, screen, monkeypatch):
    obj = record()
    monkeypatch.setattr(tav6.game, "objects", [obj])
    target = tav6.Instance(obj, 300.0, 300.0)
    try:
        code = compile("pass", "<draw>", "exec")
        ps = particle_system([])
        ps.py_RealDraw = lambda x, y: None
        items = [Drawn(py_Draw=code), Drawn(), ps, target]
        target.py_Draw = 1
        room = make_room(pk, items, width=2000, height=2000, views={
            0: dict(view_object=0, view_hborder=100, view_vborder=100),
            1: dict(view_xport=10, view_wport=100, view_hport=80)})
        monkeypatch.setattr(tavapi, "draw_sprite_ext", lambda *a: None)
        monkeypatch.setattr(tav6, "Room_DrawBackgrounds", lambda *a: None)
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
        growth = leakcheck.check(lambda: pk.Room_Draw(room, screen), items + [code, room, screen],
                                 calls=500)
        assert growth.leaking() == [], growth
    finally:
        obj.instances.clear()
        del tav6.instances[target.id]


@pytest.mark.parametrize("args, match", [
    (lambda pk, screen: (), "2 arguments"),
    (lambda pk, screen: (object(), screen), "room must be a TavRoom"),
    (lambda pk, screen: (pk.TavRoom(), "screen"), "pygame Surface"),
])
def test_bad_arguments(pk, screen, args, match):
    with pytest.raises(TypeError, match=match):
        pk.Room_Draw(*args(pk, screen))


def test_views_off_tiles_land_on_the_display_the_backgrounds_changed_to():
    """Engine code run by the frame (here the backgrounds) may change the display mode: the
    tiles after it are blitted onto the new display, not onto the freed one."""
    out = run_python(
        "import boot, pygame, tav6, tavapi\n"
        "tav6.Room_DrawBackgrounds = lambda *a: pygame.display.set_mode((64, 48), 0, 32)\n"
        "pk, screen = boot.start((32, 24), 32)\n"
        "bg = pk.BackgroundData(); bg.surf = pygame.Surface((8, 8), 0, 32)\n"
        "bg.surf.fill((0, 0, 200)); tavapi.game.backgrounds.append(bg)\n"
        "tile = pk.RoomTileData()\n"
        "tile.background_idx = len(tavapi.game.backgrounds) - 1\n"
        "tile.tilex, tile.tiley, tile.w, tile.h, tile.x, tile.y = 0, 0, 8, 8, 40, 30\n"
        "room = pk.TavRoom(); room.drawn_objects = []; room.tiles = [tile]\n"
        "pk.Room_Draw(room, screen)\n"
        "print(screen.get_size(), tuple(screen.get_at((47, 37)))[:3])\n")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "(64, 48) (0, 0, 200)"


# --- automatic drawing through the native draw_sprite_ext ------------------------------------

def sprite_instances(pk):
    """Instances drawn automatically: plain, tinted, faded, turned, mirrored, without a sprite."""
    frame = pygame.Surface((30, 20)).convert(tavapi.screen)
    frame.fill((0, 0, 0))
    frame.fill((230, 180, 60), pygame.Rect(2, 2, 24, 14))
    frame.fill((40, 90, 250), pygame.Rect(20, 5, 10, 4))
    frame.set_colorkey((0, 0, 0))
    sprite = pk.TavSprite_from_surface(frame, "spr_frame_auto")
    sprite.xorigin, sprite.yorigin = 8, 6
    looks = [(1, 1, 0, 0xFFFFFF, 1.0), (1, 1, 0, 0x4080FF, 1.0), (1.5, 1.5, 0, 0xFFFFFF, 0.5),
             (1, 1, 33, 0xFFFFFF, 1.0), (-1.2, 0.8, 200, 0x40FF40, 0.7), (2, 2, 0, 0xFFFFFF, 1)]
    instances = []
    for k, (xscale, yscale, angle, blend, alpha) in enumerate(looks):
        inst = Drawn(x=60.0 + 70 * k, y=90.0 + 25 * (k % 3))
        inst.sprite_index, inst.image_index = sprite, k
        inst.image_xscale, inst.image_yscale, inst.image_angle = xscale, yscale, angle
        inst.image_blend, inst.image_alpha = blend, alpha
        instances.append(inst)
    nothing = Drawn()
    nothing.sprite_index = None
    return sprite, instances + [nothing]


@pytest.fixture
def native_engine(pk, screen, monkeypatch):
    """The engine's own draw_sprite_ext registered, backgrounds left out; `register(draw)`
    registers another."""
    monkeypatch.setattr(tav6, "Room_DrawBackgrounds", lambda *a: None)
    monkeypatch.setattr(tavapi, "screen", screen)

    def register(draw):
        monkeypatch.setattr(tavapi, "draw_sprite_ext", draw)
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                 tavapi.py_ParticleSystem)

    yield register
    monkeypatch.undo()
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)


def test_automatic_drawing_natively_matches_the_python_draw(pk, screen, native_engine,
                                                            monkeypatch):
    import pelakite_sprites
    shots = []
    for draw in (tavapi.py_draw_sprite_ext, pelakite_sprites.draw_sprite_ext):
        native_engine(draw)
        sprite, instances = sprite_instances(pk)
        room = make_room(pk, instances, views={
            0: {}, 2: dict(view_xview=40, view_yview=30, view_wview=320, view_hview=240,
                           view_xport=320, view_yport=240, view_wport=300, view_hport=200)})
        monkeypatch.setattr(tavapi, "room", room)
        screen.fill((20, 40, 60))
        for _ in range(2):
            pk.Room_Draw(room, screen)
        shots.append((screen.get_buffer().raw, [(key, image.get_buffer().raw) for key, image
                                                in sprite.scalecache.items()]))
    assert shots[1] == shots[0]
    assert len(shots[0][1]) >= 8      # both views' transformed frames, kept


@pytest.mark.parametrize("change, error", [
    (lambda i: setattr(i, "sprite_index", "spr_name"), TypeError),
    (lambda i: setattr(i, "image_xscale", float("inf")), OverflowError),
    (lambda i: setattr(i, "image_alpha", "opaque"), TypeError),
])
def test_a_bad_instance_fails_the_native_frame_clearly(pk, screen, native_engine, monkeypatch,
                                                       change, error):
    import pelakite_sprites
    native_engine(pelakite_sprites.draw_sprite_ext)
    sprite, instances = sprite_instances(pk)
    change(instances[1])
    room = make_room(pk, instances, views={0: {}})
    monkeypatch.setattr(tavapi, "room", room)
    with pytest.raises(error):
        pk.Room_Draw(room, screen)


def test_native_automatic_drawing_leaks_nothing(pk, screen, native_engine, monkeypatch):
    import pelakite_sprites
    native_engine(pelakite_sprites.draw_sprite_ext)
    sprite, instances = sprite_instances(pk)
    room = make_room(pk, instances, views={0: {}, 1: dict(view_xport=10, view_wport=320,
                                                          view_hport=240)})
    monkeypatch.setattr(tavapi, "room", room)
    growth = leakcheck.check(lambda: pk.Room_Draw(room, screen),
                             instances + [sprite, room, screen], calls=300)
    assert growth.leaking() == [], growth
