"""The script values: the eight-float list Floatlist8 and the magic variable TavVar."""

import copy
import gc
import math
import pickle
import sys
import tracemalloc

import pytest


def assert_no_leak(op, *watched, rounds=2000):
    """Runs `op` many times: no reference to a watched object and no memory may stay behind."""
    for _ in range(50):
        op()
    gc.collect()
    counts = [sys.getrefcount(w) for w in watched]
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(rounds):
            op()
        gc.collect()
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
