"""TavRoom: members, event forwarding, conversions, comparison, pickling and collection."""

import ctypes
import gc
import pickle
import sys
import weakref

import pytest

import tav6
import tavapi
from conftest import run_python

# (name, kind) in member-table order, which is the order of the pickled state.
MEMBERS = (
    [("id", int), ("name", object)]
    + [(n, int) for n in ("room_width", "room_height", "snapx", "snapy", "isogrid", "room_speed",
                          "room_persistent", "bgcolor", "draw_bgcolor")]
    + [("room_caption", object), ("creation_code", object)]
    + [("bg%d" % k, object) for k in range(8)]
    + [("view_enabled", int), ("numviews", int)]
    + [("view_" + n, object) for n in ("xview", "yview", "object", "hborder", "vborder", "wview",
                                       "hview", "xport", "yport", "wport", "hport")]
    + [("background_index", object), ("instances", object), ("tiles", object)]
    + [(n, int) for n in ("tile_w", "tile_h", "tile_hsep", "tile_vsep", "tile_hoffset",
                          "tile_voffset", "created")]
    + [(n + "_objects", object) for n in ("all", "drawn", "deactivated", "keypressed",
                                          "keyreleased", "mouse_leftpressed",
                                          "mouse_rightpressed", "collisioned", "stepped",
                                          "moving", "alarmed", "animated", "key", "mouse")]
    + [("cached_bg", object), ("cached_bg_scaled", object), ("frame_duration", float),
       ("creation_code_compiled", object)]
    + [("background_" + n, object) for n in ("x", "y", "width", "height", "xscale", "yscale",
                                             "hspeed", "vspeed", "blend", "alpha", "htiled",
                                             "vtiled", "visible")]
    + [("view_visible", object), ("view_current", int), ("initial_view_data", object)]
)
NAMES = [name for name, _ in MEMBERS]
VIEW_MEMBERS = NAMES[NAMES.index("view_xview"):NAMES.index("view_hport") + 1]
# What the collector sees, in the order it visits it: every member that holds an object.
TRAVERSED = [name for name, kind in MEMBERS if kind is object]

EVENTS = ["Compile", "Create", "InitializeBackgrounds", "AddInstance", "AddDrawnInstance",
          "ResortDrawnObjects", "SetBackgroundIndex", "StepAlarms", "MoveInstances",
          "HandleCollisions", "StepEvents", "DrawBackgrounds", "RenderBackground", "Leave",
          "MouseButtonDown", "MouseButtonUp", "HandleKeyrelease", "HandleKeypress"]

A, B, C = object(), object(), object()
# method, arguments, what follows the room in the engine call
CALLS = [
    ("Compile", (), ()), ("Compile", (A, B), ()),
    ("Create", (A, B), ()),
    ("InitializeBackgrounds", (A,), ()),
    ("AddInstance", (A,), (A,)), ("AddInstance", (A, B), (A,)),
    ("AddDrawnInstance", (A, B, C), (A,)),
    ("ResortDrawnObjects", (A,), ()),
    ("SetBackgroundIndex", (A, B), (A, B)),
    ("StepAlarms", (), ()), ("MoveInstances", (), ()), ("HandleCollisions", (), ()),
    ("StepEvents", (), ()), ("RenderBackground", (), ()), ("Leave", (), ()),
    ("DrawBackgrounds", (A, 0, 0), (A, 0, 0)),
    ("MouseButtonDown", (A,), (A,)), ("MouseButtonUp", (A,), (A,)),
    ("HandleKeyrelease", (A,), (A,)), ("HandleKeypress", (A,), (A,)),
]
BAD_CALLS = [
    ("StepAlarms", (1,)), ("MoveInstances", (1,)), ("HandleCollisions", (1, 2)),
    ("StepEvents", (1,)), ("RenderBackground", (1,)), ("Leave", (1,)),
    ("AddInstance", ()), ("AddDrawnInstance", ()),
    ("SetBackgroundIndex", (1,)), ("SetBackgroundIndex", (1, 2, 3)),
    ("DrawBackgrounds", (1, 2)), ("DrawBackgrounds", (1, 2, 3, 4)),
    ("MouseButtonDown", ()), ("MouseButtonUp", (1, 2)), ("HandleKeyrelease", ()),
    ("HandleKeypress", (1, 2)),
]


def register_default(pk):
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                             tavapi.py_ParticleSystem)


@pytest.fixture
def engine(pk, monkeypatch):
    """Every tav6.Room_<Event> replaced by a recorder: calls[k] is (event, args); each returns
    `engine.result`. The default engine is registered again afterwards."""

    class Recording:
        calls = []
        result = object()
        error = None

    def recorder(event):
        def record(*args):
            Recording.calls.append((event, args))
            if Recording.error is not None:
                raise Recording.error
            return Recording.result
        return record

    for event in EVENTS:
        monkeypatch.setattr(tav6, "Room_" + event, recorder(event))
    register_default(pk)
    yield Recording
    monkeypatch.undo()
    register_default(pk)


@pytest.fixture
def rooms():
    saved = tav6.game.rooms
    tav6.game.rooms = []
    yield tav6.game.rooms
    tav6.game.rooms = saved


def test_members_default_and_kind(pk):
    room = pk.TavRoom()
    assert [name for name, _ in room.__reduce__()[2]] == NAMES
    assert len(NAMES) == 78
    for name, kind in MEMBERS:
        value = getattr(room, name)
        if kind is object:
            assert value is None, name
            setattr(room, name, "x")
            assert getattr(room, name) == "x"
            delattr(room, name)
            assert getattr(room, name) is None, name
        else:
            assert type(value) is kind and value == 0, name
            with pytest.raises(TypeError):
                setattr(room, name, "x")


def test_member_kinds_convert(pk):
    room = pk.TavRoom()
    room.frame_duration = 0.1
    assert room.frame_duration == pytest.approx(0.1) and room.frame_duration != 0.1  # 32-bit
    room.frame_duration = 3
    assert room.frame_duration == 3.0
    room.room_width = -(2 ** 31)
    assert room.room_width == -(2 ** 31)
    with pytest.raises(TypeError):
        room.room_width = 1.5
    with pytest.raises(TypeError):
        del room.id


def test_no_attribute_dict_and_no_subclass(pk):
    room = pk.TavRoom()
    with pytest.raises(AttributeError):
        room.undeclared = 1
    assert not hasattr(room, "__dict__")
    assert pk.TavRoom.__doc__ == "Tav-compatible backgrounds."
    with pytest.raises(TypeError):
        type("Sub", (pk.TavRoom,), {})


@pytest.mark.parametrize("method, args, passed", CALLS)
def test_events_forward_exact_arguments(pk, engine, method, args, passed):
    room = pk.TavRoom()
    assert getattr(room, method)(*args) is engine.result
    assert len(engine.calls) == 1
    event, received = engine.calls[0]
    assert event == method
    assert len(received) == 1 + len(passed)
    assert received[0] is room and all(x is y for x, y in zip(received[1:], passed))


def test_every_event_is_forwarded(engine):
    assert sorted({method for method, _, _ in CALLS}) == sorted(EVENTS)


@pytest.mark.parametrize("method, args", BAD_CALLS)
def test_argument_rules(pk, engine, method, args):
    with pytest.raises(TypeError):
        getattr(pk.TavRoom(), method)(*args)
    assert engine.calls == []


def test_keywords_are_refused(pk, engine):
    with pytest.raises(TypeError):
        pk.TavRoom().Create(x=1)
    assert engine.calls == []


def test_engine_errors_pass_through(pk, engine):
    engine.error = KeyError("engine")
    for method, args, _ in CALLS:
        with pytest.raises(KeyError, match="engine"):
            getattr(pk.TavRoom(), method)(*args)


def test_reregistration_switches_engine_functions(pk, engine, monkeypatch):
    seen = []
    monkeypatch.setattr(tav6, "Room_Leave", lambda room: seen.append(room))
    room = pk.TavRoom()
    room.Leave()
    assert engine.calls and seen == []
    register_default(pk)
    room.Leave()
    assert seen == [room]


def test_events_before_registration_raise():
    methods = [(method, args) for method, args, _ in CALLS]
    out = run_python(
        "import tav6, tavapi, pelakite\n"
        "room = pelakite.TavRoom()\n"
        "for method, args in %r:\n"
        "    try:\n"
        "        getattr(room, method)(*args)\n"
        "    except RuntimeError as e:\n"
        "        print(method, 'RegisterInstancesDict' in str(e), ('Room_' + method) in str(e))\n"
        % [(m, tuple(range(len(a)))) for m, a in methods])
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["%s True True" % m for m, _ in methods]


def test_engine_functions_work_through_the_room(pk, screen):
    room = pk.TavRoom()
    room.all_objects, room.drawn_objects, room.creation_code = [], [], "created_here = 1"
    room.Create()
    assert room.created == 1 and tavapi.created_here == 1
    room.AddInstance("a")
    room.AddDrawnInstance("b")
    assert room.all_objects == ["a"] and room.drawn_objects == ["b"]
    room.bgcolor, room.draw_bgcolor = 0x123456, 1
    room.DrawBackgrounds(screen, 0, 0)
    assert screen.get_at((3, 3)) == screen.unmap_rgb(0x123456)
    room.Leave()
    assert room.created == 0


def test_refcounts_balance_over_event_loops(pk, monkeypatch):
    result = object()
    for event in EVENTS:
        monkeypatch.setattr(tav6, "Room_" + event, lambda *args: result)
    register_default(pk)
    try:
        room = pk.TavRoom()
        tracked = [room, result, A, B]
        for method, args, _ in CALLS + [(m, a, ()) for m, a in BAD_CALLS]:
            before = [sys.getrefcount(x) for x in tracked]
            for _ in range(200):
                try:
                    getattr(room, method)(*args)
                except TypeError:
                    pass
            assert [sys.getrefcount(x) for x in tracked] == before, method
    finally:
        monkeypatch.undo()
        register_default(pk)


def test_conversions_by_position(pk, rooms):
    first, second, absent = pk.TavRoom(), pk.TavRoom(), pk.TavRoom()
    rooms.extend([first, second, first])
    assert (int(second), float(second), str(second)) == (1, 1.0, "1")
    assert (int(first), str(first)) == (0, "0")  # the first of its positions
    assert str(absent) == "-1"
    with pytest.raises(SystemError):
        int(absent)
    with pytest.raises(SystemError):
        float(absent)
    rooms.remove(first)  # positions are looked up at each call
    assert int(second) == 0


def test_position_list_must_be_a_list(pk, rooms):
    room = pk.TavRoom()
    tav6.game.rooms = (room,)
    with pytest.raises(SystemError):
        int(room)


def test_comparison_by_position(pk, rooms, cout):
    r0, r1, r2 = pk.TavRoom(), pk.TavRoom(), pk.TavRoom()
    rooms.extend([r0, r1, r2])
    assert r0 < r2 and r2 > r0 and r0 <= r0 and r2 >= r1 and r0 != r2 and not r0 == r2
    assert sorted([r2, r0, r1]) == [r0, r1, r2]
    assert r1 == 1 and 1 == r1 and r2 > 1.5
    assert cout() == ("", "")


def test_comparison_of_absent_room(pk, rooms, cout):
    absent, r0 = pk.TavRoom(), pk.TavRoom()
    rooms.append(r0)
    # three-way -1: the absent room orders first
    assert (absent < r0, absent == r0, absent > r0) == (True, False, False)
    assert (r0 < absent, r0 > absent) == (True, False)  # the first operand orders first
    assert cout()[1] == "XXX need to set an exception.\n" * 5


def test_comparison_with_a_non_number(pk, rooms, cout):
    room = pk.TavRoom()
    rooms.append(room)
    with pytest.raises(TypeError):
        room == None  # noqa: E711
    with pytest.raises(TypeError):
        room < []
    assert cout()[1] == "XXX need to set an exception.\n" * 2


def test_three_way_results(pk, lib, rooms, cout):
    lib.Object_AsInt_compare.restype = ctypes.c_int
    lib.Object_AsInt_compare.argtypes = [ctypes.py_object, ctypes.py_object]
    r0, r1, r2, absent = pk.TavRoom(), pk.TavRoom(), pk.TavRoom(), pk.TavRoom()
    rooms.extend([r0, r1, r2])
    assert [lib.Object_AsInt_compare(a, b) for a, b in [(r0, r2), (r2, r0), (r1, r1)]] == [-1, 1, 0]
    assert cout()[1] == ""
    assert lib.Object_AsInt_compare(absent, r0) == -1
    assert cout()[1] == "XXX need to set an exception.\n"


def test_unhashable(pk):
    with pytest.raises(TypeError):
        hash(pk.TavRoom())
    assert pk.TavRoom.__hash__ is None


def filled_room(pk):
    room = pk.TavRoom()
    for k, (name, kind) in enumerate(MEMBERS):
        if kind is int:
            setattr(room, name, k - 40)
        elif kind is float:
            setattr(room, name, 0.25 * k)
        else:
            setattr(room, name, [name, k])
    return room


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(pk, protocol):
    room = filled_room(pk)
    room.name = None  # an empty member comes back as None
    del room.tiles
    copy = pickle.loads(pickle.dumps(room, protocol))
    assert type(copy) is pk.TavRoom and copy is not room
    for name in NAMES:
        assert getattr(copy, name) == getattr(room, name), name
    assert copy.name is None and copy.tiles is None


@pytest.mark.parametrize("protocol", [0, 2, pickle.HIGHEST_PROTOCOL])
def test_pickle_round_trip_with_view_settings(pk, protocol):
    room = filled_room(pk)
    for k, name in enumerate(VIEW_MEMBERS):
        setting = pk.Floatlist8()
        for view in range(8):
            setting[view] = k * 8 + view + 0.5
        setattr(room, name, setting)
    copy = pickle.loads(pickle.dumps(room, protocol))
    for name in VIEW_MEMBERS:
        restored = getattr(copy, name)
        assert type(restored) is pk.Floatlist8 and restored is not getattr(room, name)
        assert list(restored) == list(getattr(room, name)), name
    assert [getattr(copy, n) for n in NAMES if n not in VIEW_MEMBERS] == \
        [getattr(room, n) for n in NAMES if n not in VIEW_MEMBERS]


def test_reduce_value(pk):
    room = filled_room(pk)
    target, args, state = room.__reduce__(1, 2)
    assert target is pk.TavRoom and args == ()
    assert state == tuple((name, getattr(room, name)) for name in NAMES)
    assert state[NAMES.index("bg0")][1] is room.bg0  # values themselves, not copies


def test_membertuple_always_rebuilds_a_room(pk, lib):
    lib.membertuple.restype = ctypes.py_object
    lib.membertuple.argtypes = [ctypes.py_object, ctypes.py_object]
    tile = pk.RoomTileData()
    tile.id = 4
    target, args, state = lib.membertuple(tile, ())
    assert target is pk.TavRoom and args == ()
    assert state[:3] == (("x", 0), ("y", 0), ("id", 4))


def test_setstate_assigns_in_order_and_stops_at_first_failure(pk):
    room = pk.TavRoom()
    assert room.__setstate__((("id", 5), ("name", "n"), ("id", 6))) is None
    assert (room.id, room.name) == (6, "n")
    with pytest.raises(AttributeError):
        room.__setstate__((("id", 7), ("nonesuch", 1), ("room_width", 9)))
    assert (room.id, room.room_width) == (7, 0)
    with pytest.raises(TypeError):
        room.__setstate__((("snapx", "not an int"),))


@pytest.mark.parametrize("state", [None, [("id", 1)], (("id",),), (("id", 1, 2),), ((1, 2),),
                                   ("id",)])
def test_setstate_refuses_what_is_not_a_tuple_of_pairs(pk, state):
    with pytest.raises(TypeError):
        pk.TavRoom().__setstate__(state)


def test_setstate_without_state(pk):
    with pytest.raises(TypeError):
        pk.TavRoom().__setstate__()


def test_refcounts_balance_over_pickling(pk, rooms):
    room = filled_room(pk)
    rooms.append(room)
    values = [getattr(room, name) for name in NAMES if isinstance(getattr(room, name), list)]
    before = [sys.getrefcount(v) for v in values] + [sys.getrefcount(room)]
    for _ in range(200):
        state = room.__reduce__()[2]
        room.__setstate__(state)
        del state
        int(room), float(room), str(room), room == room
    assert [sys.getrefcount(v) for v in values] + [sys.getrefcount(room)] == before


def test_collector_sees_the_traversed_members(pk):
    room = filled_room(pk)
    assert gc.get_referents(room) == [getattr(room, name) for name in TRAVERSED]


class Probe:
    pass


@pytest.mark.parametrize("member", TRAVERSED)
@pytest.mark.parametrize("through", ["list", "tuple"])
def test_cycle_through_room_is_collected(pk, member, through):
    """A list can break the cycle itself; a tuple cannot, so the room's clear must."""
    room, probe = pk.TavRoom(), Probe()
    if through == "list":
        probe.room = room
        setattr(room, member, [probe])
    else:
        setattr(room, member, (room, probe))
    alive = weakref.ref(probe)
    del room, probe
    gc.collect()
    assert alive() is None


def test_dealloc_releases_every_member(pk):
    marker = Probe()
    room = pk.TavRoom()
    for name, kind in MEMBERS:
        if kind is object:
            setattr(room, name, marker)
    before = sys.getrefcount(marker)
    del room
    assert sys.getrefcount(marker) == before - sum(kind is object for _, kind in MEMBERS)
