"""The script values: the eight-float list Floatlist8 and the magic variable TavVar."""

import copy
import ctypes
import gc
import math
import operator
import pickle
import sys
import tracemalloc

import pytest

import leakcheck
from conftest import pelakite

TavVar = pelakite.TavVar


def assert_no_leak(op, *watched, rounds=2000):
    """Runs `op` many times: no reference to a watched object and no memory may stay behind."""
    for _ in range(50):
        op()
    leakcheck.settle()
    counts = [sys.getrefcount(w) for w in watched]
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(rounds):
            op()
        leakcheck.settle()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(w) for w in watched] == counts
    assert grown < 8 * rounds  # a leaked object per round would be at least 16 bytes


# ---------------------------------------------------------------------------------------------
# Floatlist8

@pytest.fixture
def F(pk):
    return pk.Floatlist8


def make(F, values):
    a = F()
    for k, value in enumerate(values):
        a[k] = value
    return a


def test_floatlist8_new_is_eight_zeros(F):
    a = F()
    assert type(a) is F and len(a) == 8
    items = list(a)
    assert items == [0.0] * 8 and all(type(x) is float for x in items)
    assert str(a) == "0" and int(a) == 0 and float(a) == 0.0
    assert bool(a)  # the length decides truth, as for any sequence
    assert F.__doc__ == "A list of 8 floats."
    assert F.__module__ == "pelakite" and F.__name__ == "Floatlist8"
    with pytest.raises(TypeError):
        type("Sub", (F,), {})
    with pytest.raises(TypeError, match="no arguments"):
        F(1)


@pytest.mark.parametrize("value, text", [
    (2.5, "2.500000"), (3.0, "3"), (-2.5, "-2.500000"), (-0.0, "0"), (1e-7, "0.000000"),
    (2147483647.0, "2147483647"), (-2147483648.0, "-2147483648"),
    (3e9, "3000000000"), (-1e12, "-1000000000000"),  # beyond 32 bits: printed in full
    (math.inf, "inf"), (-math.inf, "-inf"), (math.nan, "nan"),
])
def test_floatlist8_str(F, value, text):
    a = F()
    a[0] = value
    a[1] = 99.5  # only element 0 is printed
    assert str(a) == text


def test_floatlist8_int_and_float(F):
    a = make(F, [-2.5, 7])
    assert int(a) == -2 and type(int(a)) is int
    assert float(a) == -2.5
    a[0] = math.inf
    with pytest.raises(OverflowError):
        int(a)
    a[0] = math.nan
    with pytest.raises(ValueError):
        int(a)


ARITHMETIC = [
    (lambda a: a + 1, 2.0), (lambda a: 1 + a, 2.0),
    (lambda a: 10 - a, 9.0), (lambda a: a - 10, -9.0),
    (lambda a: a * 2, 2.0), (lambda a: 2 * a, 2.0),
    (lambda a: a / 4, 0.25), (lambda a: 4 / a, 4.0),
    (lambda a: a + "2.5", 3.5),  # the float conversion parses numeric strings
    (lambda a: a / 0, math.inf),
]


@pytest.mark.parametrize("op, first", ARITHMETIC)
def test_floatlist8_arithmetic_acts_on_element_0(F, op, first):
    a = make(F, [1, 2, 3, 4, 5, 6, 7, 8])
    result = op(a)
    assert type(result) is F and result is not a
    assert list(result) == [first, 2, 3, 4, 5, 6, 7, 8]
    assert list(a) == [1, 2, 3, 4, 5, 6, 7, 8]


def test_floatlist8_arithmetic_between_two_lists_and_edge_values(F):
    a = make(F, [6, 1, 1, 1, 1, 1, 1, 1])
    b = make(F, [4, 9, 9, 9, 9, 9, 9, 9])
    assert list(a - b) == [2, 1, 1, 1, 1, 1, 1, 1]  # the left one is the array operand
    assert list(b - a) == [-2, 9, 9, 9, 9, 9, 9, 9]
    assert list(b / a)[0] == pytest.approx(4 / 6)
    zero = F()
    assert math.isnan((zero / 0)[0])
    assert (make(F, [-1]) / 0)[0] == -math.inf
    assert (0 / zero)[0] != (0 / zero)[0]


@pytest.mark.parametrize("op, error", [
    (lambda a: a + None, TypeError), (lambda a: None - a, TypeError),
    (lambda a: a * [1], TypeError), (lambda a: a / "x", ValueError),
    (lambda a: a // 2, TypeError), (lambda a: a ** 2, TypeError), (lambda a: -a, TypeError),
])
def test_floatlist8_arithmetic_failures(F, op, error):
    a = make(F, [1, 2])
    with pytest.raises(error):
        op(a)
    assert list(a) == [1, 2, 0, 0, 0, 0, 0, 0]


def test_floatlist8_inplace(F):
    a = make(F, [1, 2, 3])
    same = a
    a -= 1
    assert a is same and list(a) == [0, 2, 3, 0, 0, 0, 0, 0]
    a -= make(F, [0.5, 100])
    assert a is same and a[0] == -0.5
    with pytest.raises(ValueError):
        a -= "x"
    assert a is same and a[0] == -0.5
    a += 1  # no in-place addition: the name is rebound to a new list
    assert a is not same and a[0] == 0.5 and same[0] == -0.5


def test_floatlist8_items(F):
    a = F()
    a[7] = 9
    assert a[7] == 9.0 and a[-1] == 9.0
    a[-8] = 4
    assert a[0] == 4.0
    a[2] = "1.5"
    a[3] = True
    assert a[2] == 1.5 and a[3] == 1.0
    before = list(a)
    for index in (8, -9, 100):
        with pytest.raises(SystemError):  # an index outside 0..7 fails with no error of its own
            a[index]
        with pytest.raises(SystemError):
            a[index] = 1
    with pytest.raises(TypeError):
        a[2] = None
    with pytest.raises(ValueError):
        a[2] = "x"
    with pytest.raises(TypeError, match="deletion"):
        del a[2]
    with pytest.raises(TypeError):
        a["1"]
    with pytest.raises(TypeError):
        a[1:3]
    assert list(a) == before


def test_floatlist8_compares_by_element_0(F):
    a = make(F, [1, 100, 100])
    b = make(F, [2, -100])
    assert a < b and a <= b and b > a and b >= a and a != b and not a == b
    assert a == 1 and 1 == a and a < 1.5 and 0.5 < a and a == "1"
    nan = make(F, [math.nan])
    assert nan == a and a == nan and nan == 5 and not nan < a and nan <= a
    with pytest.raises(TypeError):
        a == None  # noqa: E711  (no float conversion: the comparison fails with its error)
    with pytest.raises(TypeError, match="unhashable"):
        hash(a)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_floatlist8_pickle_round_trip(F, protocol):
    a = make(F, [1.5, -2, 3, math.inf, 5, 6, 7, 1e300])
    loaded = pickle.loads(pickle.dumps(a, protocol))
    assert type(loaded) is F and list(loaded) == list(a)


def test_floatlist8_reduce_and_copy(F):
    a = make(F, [1, 2, 3, 4, 5, 6, 7, 8])
    assert a.__reduce__() == (F, (), (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0))
    for c in (copy.copy(a), copy.deepcopy(a)):
        assert type(c) is F and c is not a and list(c) == list(a)
    b = F()
    assert b.__setstate__([8, 7, 6, 5, 4, 3, 2, 1, "ignored"]) is None
    assert list(b) == [8, 7, 6, 5, 4, 3, 2, 1]


@pytest.mark.parametrize("state", [
    (1, 2, 3, 4, 5, 6, 7), (), None, 5, {k: k for k in range(8)}, "abcdefgh",
    (1, 2, 3, 4, 5, 6, 7, "8"), (1, 2, 3, 4, 5, 6, 7, None),
])
def test_floatlist8_setstate_refuses_other_states(F, state):
    a = make(F, [9, 9, 9, 9, 9, 9, 9, 9])
    with pytest.raises(TypeError):
        a.__setstate__(state)
    assert list(a) == [9] * 8
    with pytest.raises(TypeError):
        a.__setstate__()


def test_floatlist8_setstate_survives_a_state_changed_while_read(F):
    state = list(range(8))

    class Shrinks:
        def __float__(self):
            state.clear()
            return 0.5

    state[0] = Shrinks()
    a = F()
    a.__setstate__(state)
    assert list(a) == [0.5, 1, 2, 3, 4, 5, 6, 7]


def test_floatlist8_leaks_nothing(F):
    a = make(F, [1, 2])
    x = 12345.5
    text = "2.25"

    def ops():
        a + x, x - a, a * text, x / a, a[3], str(a), int(a), float(a), a < x, a == text
        a[2] = x
        a[4] = text
        b = F()
        b -= x
        b.__setstate__(a.__reduce__()[2])
        list(a)
        for bad in (lambda: a + None, lambda: a[9]):
            try:
                bad()
            except (TypeError, SystemError):
                pass

    assert_no_leak(ops, a, x, text)


# ---------------------------------------------------------------------------------------------
# TavVar

@pytest.fixture
def T(pk):
    return pk.TavVar


def record(var):
    """width, height and the element addresses of a TavVar, read from its record."""
    base = id(var)
    width = ctypes.c_int32.from_address(base + 16).value
    height = ctypes.c_int32.from_address(base + 20).value
    block = ctypes.c_void_p.from_address(base + 24).value
    if not block:
        return width, height, None
    entries = (ctypes.c_void_p * (width * height)).from_address(block)
    return width, height, [e or 0 for e in entries]


def clear_by_collector(var):
    """Runs the type's clear slot, as the collector does when it breaks a cycle."""
    slot = ctypes.c_void_p.from_address(id(type(var)) + 24 * 8).value  # tp_clear
    assert slot
    ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object)(slot)(var)


def test_tavvar_acts_as_its_value(T):
    v = T(5)
    assert type(v) is T and v[0] == 5 and v[(0, 0)] == 5 and len(v) == 1
    assert str(v) == "5" and v == 5 and hash(v) == hash(5) and int(v) == 5 and float(v) == 5.0
    assert bool(v) and not bool(T(0)) and not T("") and T([0])
    assert repr(v).startswith("<py_pelakite.TavVar object at ")
    assert T.__doc__ == "Tav-compatible magical variable" and T.__name__ == "TavVar"
    assert v.__class__ is int and v.real == 5  # every attribute is the value's
    assert record(v) == (1, 1, [id(5)])
    inner = T(T(5))
    assert type(inner[0]) is int and inner[0] == 5
    assert T(1, ignored="keyword")[0] == 1
    with pytest.raises(TypeError):
        type("Sub", (T,), {})
    for args in ((), (1, 2)):
        with pytest.raises(TypeError):
            T(*args)


@pytest.mark.parametrize("expr, expected", [
    ("V(5) + 1", 6), ("1 + V(5)", 6), ("V(5) - 1", 4), ("10 - V(5)", 5),
    ("V(3) * 2", 6.0), ("2 * V(3)", 6.0), ("V(2.5) * V(2)", 5.0),  # always through floats
    ("V(7) / 2", 3), ("V(-7) / 2", -4), ("7 / V(2)", 3), ("V(7) / V(2)", 3), ("V(True) / 1", 1),
    ("V(7.0) / 2", 3.5), ("V(7) / 2.0", 3.5),
    ("V(7) % 3", 1), ("V('%d!') % 5", "5!"), ("V(6) & 3", 2), ("V(6) ^ 3", 5), ("V(6) | 1", 7),
    ("V('ab') + 'c'", "abc"), ("'c' + V('ab')", "cab"), ("V([1]) + [2]", [1, 2]),
    ("-V(5)", -5), ("+V(5)", 5), ("abs(V(-5))", 5), ("int(V(2.9))", 2), ("float(V('1.5'))", 1.5),
])
def test_tavvar_arithmetic_gives_plain_results(expr, expected):
    result = eval(expr, {"V": TavVar})
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("expr, error", [
    ("V('ab') * 2", ValueError), ("2 * V([1])", TypeError), ("V(7) / 0", ZeroDivisionError),
    ("V('a') - 1", TypeError), ("V(None) + 1", TypeError), ("V(5) // 2", TypeError),
    ("V(5) ** 2", TypeError), ("V(5) << 1", TypeError), ("~V(5)", TypeError),
    ("[1, 2][V(1)]", TypeError), ("hash(V([]))", TypeError), ("V(5)()", TypeError),
    ("V(5).missing", AttributeError), ("int(V('x'))", ValueError),
])
def test_tavvar_fails_as_its_value_would(expr, error):
    with pytest.raises(error):
        eval(expr, {"V": TavVar})


def test_tavvar_inplace_addition_keeps_identity(T):
    v = T(5)
    holder = [v]
    v += 1
    assert v is holder[0] and v[0] == 6
    v += T(1.5)
    assert v is holder[0] and v[0] == 7.5 and type(v[0]) is float
    items = [1]
    w = T(items)
    w += [2]
    assert type(w) is T and w[0] is items and items == [1, 2]  # the list's own in-place addition
    with pytest.raises(TypeError):
        v += "x"
    assert v is holder[0] and v[0] == 7.5
    v -= 1  # only addition is in place: the name now holds a plain number
    assert type(v) is float and v == 6.5 and holder[0][0] == 7.5
    u = T(2)
    u *= 3
    assert type(u) is float and u == 6.0


def test_tavvar_inplace_addition_never_stores_a_variable(T):
    other = T(41)

    class ReturnsVariable:
        def __iadd__(self, x):
            return other

    v = T(ReturnsVariable())
    v += 1
    assert type(v) is T and v[0] == 41 and type(v[0]) is int
    assert hash(v) == hash(41)


def test_tavvar_compares_its_value(T):
    assert T(1) < T(1.5) and T(2) > 1 and 1 < T(2) and T(1) <= 1 and T(1) >= T(1)
    assert T(1) == T(1.0) and T(1) != T(2) and T([1]) == [1] and T("a") < "b"
    nan = T(float("nan"))
    assert not nan == nan and nan != nan
    assert sorted([T(3), T(1), 2]) == [1, 2, 3]
    with pytest.raises(TypeError):
        T(1) < "a"


def test_tavvar_grows_keeping_coordinates(T):
    v = T(5)
    v[3] = 7
    assert record(v)[:2] == (4, 1) and len(v) == 4
    assert [v[k] for k in (3, 1, 2, 4, 100, 0)] == [7, 0, 0, 0, 0, 5]
    v[(1, 2)] = 9
    assert record(v)[:2] == (4, 3) and len(v) == 12
    assert v[(1, 2)] == 9 and v[(3, 0)] == 7 and v[(0, 0)] == 5 and v[(3, 2)] == 0
    assert v[(4, 0)] == 0 and v[(0, 3)] == 0
    v[6] = 1
    width, height, entries = record(v)
    assert (width, height) == (7, 3) and len(v) == 21
    assert v[(1, 2)] == 9 and v[(3, 0)] == 7 and v[(6, 0)] == 1 and v[0] == 5
    assert entries[2 * 7 + 1] == id(9) and entries[3] == id(7) and entries[0] == id(5)
    v[2] = T(8)
    assert type(v[2]) is int and v[2] == 8
    # A pair read of an unassigned entry fills it with 0; a single-index read does not.
    v[4]
    assert record(v)[2][4] == 0
    v[(4, 1)]
    assert record(v)[2][7 + 4] == id(0)


def test_tavvar_fill_column_by_column_then_rows(T):
    v = T(0)
    expected = {}
    for i in range(6):
        for j in range(5):
            v[(i, j)] = i * 10 + j
            expected[(i, j)] = i * 10 + j
    for k in range(6, 40):
        v[k] = -k
        expected[(k, 0)] = -k
    assert record(v)[:2] == (40, 5) and len(v) == 200
    assert all(v[key] == value for key, value in expected.items())
    assert v[(39, 4)] == 0 and v[(7, 3)] == 0


class Index:
    """An object that converts to int, as sprites and other resources do."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


@pytest.mark.parametrize("key, expected", [
    (2.9, "two"), (True, "one"), (Index(3), "three"), ([1, 0], "one"), ((3, 0, 99), "three"),
    ((1.9, 0.2), "one"), ("ab", 0), (None, 0), ({}, 0), ((-1, 0), 0), ((0, -1), 0), ((4, 0), 0),
    ("a", 0), ((), 0), ((1,), 0), ((None, 0), 0), (5, 0), (10**18, 0),
])
def test_tavvar_key_kinds(T, key, expected):
    v = T("zero")
    v[1], v[2], v[3] = "one", "two", "three"
    assert v[key] == expected
    assert v[T(3)] == "three" and v[(T(1), T(0))] == "one"


def test_tavvar_resource_keys_read_their_position(T, pk):
    import tav6

    first, second = pk.TavSprite(), pk.TavSprite()
    saved = tav6.game.sprites[:]
    tav6.game.sprites[:] = [first, second]
    try:
        v = T("a")
        v[second] = "b"
        v[(first, second)] = "c"
        assert v[1] == "b" and v[first] == "a" and v[(0, 1)] == "c"
    finally:
        tav6.game.sprites[:] = saved


@pytest.mark.parametrize("key, error", [
    (-1, SystemError), (-2.5, SystemError), (2**70, OverflowError), ((2**70, 0), OverflowError),
    (1j, TypeError), (Index("x"), TypeError),
])
def test_tavvar_failing_reads(T, key, error):
    v = T(5)
    with pytest.raises(error):
        v[key]


def test_tavvar_read_key_errors_other_than_index_propagate(T):
    class Broken:
        def __len__(self):
            return 2

        def __getitem__(self, k):
            raise RuntimeError("broken key")

    with pytest.raises(RuntimeError, match="broken key"):
        T(5)[Broken()]


@pytest.mark.parametrize("key, error", [
    (-1, SystemError), ((0, -1), SystemError), (("a", 0), SystemError), (None, SystemError),
    ("ab", SystemError), ("a", IndexError), ((1,), IndexError), (2**70, OverflowError),
    (2**31, SystemError), ((2**31 - 2, 2**31 - 2), SystemError),  # beyond any array: no memory
    (2**63 - 1, SystemError), ((0, 2**63 - 1), SystemError),
])
def test_tavvar_failing_assignments_change_nothing(T, key, error):
    v = T(5)
    v[(2, 1)] = 3
    before = record(v)
    with pytest.raises(error):
        v[key] = 1
    assert record(v) == before


def test_tavvar_deleting_an_element(T, cout):
    v = T(5)
    v[1] = 6
    before = record(v)
    with pytest.raises(TypeError, match="cannot be deleted"):
        del v[1]
    assert cout() == ("Assigning a blank val\n", "")
    assert record(v) == before


@pytest.mark.parametrize("value, length", [
    ("abcde", 5), ([1, 2, 3], 3), ((), 0), ({}, 1), ({1: 2, 3: 4}, 1), (7, 1),
])
def test_tavvar_length(T, value, length):
    assert len(T(value)) == length


def test_tavvar_length_of_a_grown_number_is_its_area(T):
    v = T(7)
    v[(2, 3)] = 1
    assert len(v) == 12
    v[0] = "abc"
    assert len(v) == 3


def test_tavvar_forwards_call_and_attributes(T):
    def f(*args, **kwargs):
        return args, kwargs

    assert T(f)(1, x=2) == ((1,), {"x": 2})

    class Thing:
        name = "thing"

    obj = Thing()
    v = T(obj)
    assert v.name == "thing"
    v.name = 3
    assert obj.name == 3 and v.name == 3
    del v.name
    assert obj.name == "thing"
    assert v.__class__ is Thing and isinstance(v, Thing) and type(v) is T
    with pytest.raises(AttributeError):
        del v.missing


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_tavvar_pickles_as_its_value(T, protocol):
    assert pickle.loads(pickle.dumps(T(5), protocol)) == 5
    assert type(pickle.loads(pickle.dumps(T(5), protocol))) is int
    loaded = pickle.loads(pickle.dumps({"v": T([1, T(2)]), "s": T("s")}, protocol))
    assert loaded == {"v": [1, 2], "s": "s"} and type(loaded["v"]) is list


def test_tavvar_copies_as_its_value(T):
    items = [1, 2]
    assert copy.copy(T(items)) == items and type(copy.copy(T(items))) is list
    deep = copy.deepcopy(T(items))
    assert deep == items and deep is not items and type(deep) is list


def test_tavvar_without_value(T):
    empty = T.__new__(T)
    v = T(5)
    with pytest.raises(TypeError):
        T.__init__(v)  # a failed re-initialisation leaves one empty entry
    cleared = T(5)
    cleared[(2, 2)] = 1
    clear_by_collector(cleared)
    assert record(cleared) == (0, 0, None)
    for var, length in ((empty, 1), (v, 1), (cleared, 0)):
        assert not var and len(var) == length
        assert var[0] == 0 and var[5] == 0 and var[(3, 3)] == 0
        for op in (lambda: var + 1, lambda: 1 - var, lambda: var * 2, lambda: var == 1,
                   lambda: hash(var), lambda: str(var), lambda: int(var), lambda: -var,
                   lambda: var(), lambda: var.real, lambda: setattr(var, "x", 1),
                   lambda: T(var), lambda: operator.setitem(T(1), 0, var)):
            with pytest.raises(ReferenceError, match="TavVar has no value"):
                op()
        with pytest.raises(ReferenceError):
            var += 1
    with pytest.raises(ReferenceError):
        cleared[0] = 1  # no array to store into
    assert cleared[(0, 0)] == 0 and record(cleared) == (0, 0, None)
    empty[0] = 3
    assert empty == 3 and empty + 1 == 4
    assert v[(0, 0)] == 0 and v == 0  # a pair read fills the empty entry with 0
    T.__init__(cleared, 8)
    assert cleared == 8 and record(cleared) == (1, 1, [id(8)])


def test_tavvar_without_value_in_type_checks(T):
    """isinstance() asks a variable for __class__; without a value it answers with its own type.
    pygame 2.6's Rect takes a failed isinstance() for a match, then returns a result with the
    error still set: its comparisons and constructor must see a plain non-rect instead."""
    import pygame

    empty = T.__new__(T)
    rect = pygame.Rect(0, 0, 4, 4)
    assert not isinstance(empty, pygame.Rect) and empty.__class__ is T
    assert isinstance(T(rect), pygame.Rect)  # with a value it still is what it holds
    with pytest.raises(TypeError, match="rect style object"):
        pygame.Rect(empty)
    for op in (operator.ge, operator.lt, operator.eq, operator.ne):
        with pytest.raises(ReferenceError, match="TavVar has no value"):
            op(rect, empty)
        with pytest.raises(ReferenceError, match="TavVar has no value"):
            op(empty, rect)
    with pytest.raises(ReferenceError, match="TavVar has no value"):
        empty.__dict__  # every other attribute still needs the value


def test_tavvar_reinitialisation_with_itself(T):
    v = T([1])
    v[(3, 3)] = "x"
    T.__init__(v, v)
    assert v == [1] and record(v)[:2] == (1, 1)


class Finalised:
    def __init__(self, on_del):
        self.on_del = on_del

    def __del__(self):
        self.on_del()


def test_tavvar_survives_code_run_by_released_elements(T):
    v = T(0)

    def grow():
        v[500] = "grown"
        v[(3, 40)] = "tall"

    v[0] = Finalised(grow)
    v[0] = "replaced"  # the old value's finaliser grows the array under the replacement
    assert v[0] == "replaced" and v[500] == "grown" and v[(3, 40)] == "tall"
    w = T(0)
    w[1] = Finalised(lambda: T.__init__(w, "again"))
    T.__init__(w, "fresh")  # releasing the old array re-initialises the variable once more
    assert w[0] == "again" and record(w)[:2] == (1, 1)


def test_tavvar_survives_key_conversion_that_changes_it(T):
    v = T(0)
    v[9] = "end"

    class Shrinking:
        def __int__(self):
            T.__init__(v, "small")
            return 9

    assert v[Shrinking()] == 0  # the variable has one element by the time it is read
    v[9] = "end"
    v[(Shrinking(), 0)] = "stored"
    assert record(v)[:2] == (10, 1) and v[9] == "stored"


def test_tavvar_cycles_are_collected(T):
    freed = []
    v = T(0)
    v[(1, 1)] = [v, Finalised(lambda: freed.append(True))]
    v[2] = v  # stores the value 0, never the variable itself
    assert v[2] == 0
    del v
    gc.collect()
    assert freed == [True]


def test_tavvar_deep_nesting_is_released_without_recursion_limits(T):
    v = T(0)
    for _ in range(200_000):
        v = T([v])
    del v  # would overflow the C stack if each level were released inside the one above


def test_tavvar_leaks_nothing(T):
    value, other, key = object(), 1234567, int("300")  # not a cached small int
    v = T(value)
    n = T(other)
    text = T("abc")

    def ops():
        v[key] = value
        v[(key, 2)] = other
        v[key], v[(key, 2)], v[(1, 1)], v[99], v["ab"], v[None], v[(1,)]
        n + 1, 1 + n, n - 1, n * 2, n / 3, n % 5, n & 3, n | 3, n ^ 3, -n, abs(n), +n
        n == other, n < other, hash(n), int(n), float(n), str(n), bool(n), len(v), len(text)
        text + "d", text.upper(), v.__class__
        w = T(other)
        w += 1
        w[3] = w
        T.__init__(w, value)
        for bad in (lambda: v[-1], lambda: text * 2, lambda: operator.setitem(v, -1, 1)):
            try:
                bad()
            except (SystemError, ValueError):
                pass

    assert_no_leak(ops, value, other, key, v, n, text, rounds=1000)


def test_values_work_together(T, pk):
    a = pk.Floatlist8()
    a[0] = 1.5
    assert type(T(2) + a) is pk.Floatlist8 and (T(2) + a)[0] == 3.5
    assert (a + T(2))[0] == 3.5 and (a * T(2))[0] == 3.0
    v = T(a)
    v += 1  # a Floatlist8 adds by making a new array
    assert type(v[0]) is pk.Floatlist8 and v[0][0] == 2.5 and a[0] == 1.5
    a[1] = T(4)
    assert a[1] == 4.0 and a == T(1.5)
