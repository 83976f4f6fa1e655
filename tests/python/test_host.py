"""The host call helpers, called as native code calls them."""

import ctypes

import pytest

import tav6
import tavapi

from conftest import NULL, new_reference

P = ctypes.py_object
V = ctypes.c_void_p


@pytest.fixture(scope="module")
def host(lib):
    signatures = {
        "invoke": (P, [P, P]),
        "invoke_4": (P, [P, P, P, P, P]),
        "PushSelf": (None, [P]),
        "PopSelf": (None, []),
        "GetFirstInstance": (V, [P]),
        "Game_Sequence_Index": (V, [P, ctypes.c_char_p]),
        "Game_Sequence_Index_F": (V, [P, ctypes.c_char_p]),
        "Game_Sequence_Index_S": (P, [P, ctypes.c_char_p]),
        "seqi": (ctypes.c_int32, [P, ctypes.c_int32]),
        "Truth": (P, [ctypes.c_int32]),
        "Object_AsInt_richcompare": (P, [P, P, ctypes.c_int]),
        "Object_AsInt_compare": (ctypes.c_int, [P, P]),
        "load_membertuple": (P, [P, P]),
        "color_as_int": (ctypes.c_uint32, [P]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    return lib


class Resource:
    def __init__(self, name):
        self.name = name

    def __int__(self):
        position = [id(x) for x in tav6.game.sprites].index(id(self)) if self in tav6.game.sprites else None
        if position is None:
            raise TypeError("not a sprite")
        return position

    __index__ = __int__


@pytest.fixture
def sprites():
    saved = tav6.game.sprites
    tav6.game.sprites = [Resource(k) for k in range(6)]
    yield tav6.game.sprites
    tav6.game.sprites = saved


def test_invoke_passes_arguments_in_order(host):
    assert host.invoke(lambda *a: a, 7) == (7,)
    assert host.invoke_4(lambda *a: a, 1, "b", None, 4.0) == (1, "b", None, 4.0)
    with pytest.raises(ZeroDivisionError):
        host.invoke(lambda x: x / 0, 1)


def test_self_stack_nests_and_restores(host):
    before, stack = tavapi.self, tavapi.py_self_stack
    host.PushSelf("A")
    assert tavapi.self == "A"
    host.PushSelf("B")
    assert tavapi.self == "B" and stack == [before, "A"]
    host.PopSelf()
    assert tavapi.self == "A"
    host.PopSelf()
    assert tavapi.self is before and stack == []


def test_pop_on_empty_stack(host, cout):
    before = tavapi.self
    with pytest.raises(IndexError):
        host.PopSelf()
    assert cout()[1] == "Error in PyList_GetItem -1\n"
    assert tavapi.self is before and tavapi.py_self_stack == []


def test_first_instance_depth_first_parents_first(host):
    root = tav6.ObjectRecord("root")
    empty_child = tav6.ObjectRecord("empty", parent=root)
    full_child = tav6.ObjectRecord("full", parent=root)
    grandchild = tav6.ObjectRecord("grand", parent=empty_child)
    full_child.instances[:] = ["p", "q"]
    first = lambda record: new_reference(host.GetFirstInstance(record))
    assert first(root) == "p"
    grandchild.instances.append("g")  # found before the later sibling
    assert first(root) == "g"
    root.instances = ("r",)  # any sequence; the record's own come first
    assert first(root) == "r"
    assert first(tav6.ObjectRecord("lonely")) is NULL


def test_positions_by_identity(host, sprites):
    sprites[5] = sprites[2]
    index = lambda r: new_reference(host.Game_Sequence_Index(r, b"sprites"))
    index_f = lambda r: new_reference(host.Game_Sequence_Index_F(r, b"sprites"))
    assert index(sprites[3]) == 3
    assert index(sprites[5]) == 2
    assert index_f(sprites[3]) == 3.0
    assert host.Game_Sequence_Index_S(sprites[0], b"sprites") == "0"
    stranger = Resource("x")
    assert host.Game_Sequence_Index_S(stranger, b"sprites") == "-1"
    assert index(stranger) is NULL and index_f(stranger) is NULL


def test_position_lists_must_be_lists(host, sprites):
    tav6.game.sprites = tuple(sprites)
    with pytest.raises(SystemError):
        host.Game_Sequence_Index(sprites[0], b"sprites")


def test_three_way_compare(host, sprites, cout):
    assert host.Object_AsInt_compare(sprites[0], sprites[2]) == -1
    assert host.Object_AsInt_compare(sprites[2], sprites[0]) == 1
    assert host.Object_AsInt_compare(sprites[2], 2) == 0
    assert cout() == ("", "")
    # an operand with no int value: the line, and -1 with the conversion's error
    for a, b in ((object(), sprites[0]), (sprites[0], object())):
        with pytest.raises(TypeError):
            host.Object_AsInt_compare(a, b)
        assert cout()[1] == "XXX need to set an exception.\n"


@pytest.mark.parametrize("op, a, b, result", [
    (0, 1, 4, True), (1, 4, 4, True), (2, 3, 3, True), (3, 3, 3, False), (4, 4, 1, True),
    (5, 1, 4, False),
])
def test_rich_compare_by_int_value(host, sprites, op, a, b, result):
    assert host.Object_AsInt_richcompare(sprites[a], sprites[b], op) is result
    assert host.Object_AsInt_richcompare(sprites[a], b, op) is result


def test_rich_compare_with_no_int_fails_with_conversion_error(host, sprites):
    with pytest.raises(TypeError):
        host.Object_AsInt_richcompare(sprites[1], None, 2)


def test_truth_and_seqi(host):
    assert host.Truth(0) is False and host.Truth(-7) is True
    assert host.seqi([1, 2.9, True], 1) == 2
    assert host.seqi((5, "x"), 0) == 5
    assert host.seqi([2**32 + 3], 0) == 3  # wraps to 32 bits like the C original
    with pytest.raises(TypeError):
        host.seqi((None,), 0)


@pytest.mark.parametrize("sequence, index, error", [
    ({0: 1}, 0, TypeError), ("12", 0, TypeError), (None, 0, TypeError),
    ((), 0, IndexError), ([1, 2], 2, IndexError), ((1,), -1, IndexError),
    ([1], 2**31 - 1, IndexError),
])
def test_seqi_refuses_what_it_cannot_read(host, sequence, index, error):
    with pytest.raises(error):
        host.seqi(sequence, index)


def test_color_as_int(host, screen):
    rshift = 16 if screen.get_masks()[0] == 0xFF0000 else 0
    assert host.color_as_int((255, 0, 0)) == 0xFF << rshift
    assert host.color_as_int((1, 2, 3, 4)) == host.color_as_int((1, 2, 3))
    assert host.color_as_int((1, 2)) == 0xFFFFFF
    assert host.color_as_int(5) == 5
    with pytest.raises(TypeError):
        host.color_as_int(None)


def test_load_membertuple_assigns_in_order_and_stops_at_failure(host):
    class Target:
        __slots__ = ("a", "b")

    target = Target()
    assert host.load_membertuple(target, ((("a", 1), ("b", 2)),)) is None
    assert (target.a, target.b) == (1, 2)
    with pytest.raises(AttributeError):
        host.load_membertuple(target, ((("a", 3), ("zz", 0), ("b", 4)),))
    assert (target.a, target.b) == (3, 2)
    for bad in ([("a", 1)], (("a",),), ((1, 2),)):
        with pytest.raises(TypeError):
            host.load_membertuple(target, (bad,))
