"""RoomTileData: ten integers, a tile's id as its value, comparison and pickling."""

import pickle
import sys

import pytest

DECLARED = ["x", "y", "background_idx", "tilex", "tiley", "w", "h", "layer_depth", "id", "locked"]
MEMBER_TABLE = ["x", "y", "id", "background_idx", "tilex", "tiley", "w", "h", "layer_depth",
                "locked"]


def tile(pk, **fields):
    made = pk.RoomTileData()
    for name, value in fields.items():
        setattr(made, name, value)
    return made


def counting_tile(pk):
    """x 1, y 2, background_idx 3, ... locked 10, in declaration order."""
    return tile(pk, **{name: k + 1 for k, name in enumerate(DECLARED)})


def fields(t):
    return [getattr(t, name) for name in DECLARED]


def test_new_tile_is_zero(pk):
    t = pk.RoomTileData()
    assert fields(t) == [0] * 10
    assert (int(t), float(t), str(t)) == (0, 0.0, "0")
    assert pk.RoomTileData.__doc__ == "Tav-compatible room tile entries."


def test_members_in_table_order_and_nothing_else(pk):
    members = [name for name, value in vars(pk.RoomTileData).items()
               if type(value).__name__ == "member_descriptor"]
    assert members == MEMBER_TABLE
    t = pk.RoomTileData()
    with pytest.raises(AttributeError):
        t.depth = 1
    with pytest.raises(TypeError):
        t.x = 1.5
    with pytest.raises(TypeError):
        type("Sub", (pk.RoomTileData,), {})


def test_value_is_the_id(pk):
    t = tile(pk, id=17, x=99, locked=-5)
    assert (int(t), float(t), str(t)) == (17, 17.0, "17")
    assert tile(pk, id=-3).__str__() == "-3"


def test_comparison_by_id(pk):
    low, high = tile(pk, id=17, x=1000, w=50), tile(pk, id=18)
    assert low < high and high > low and low != high and low <= low
    assert tile(pk, id=18, y=7) == high
    assert sorted([high, low]) == [low, high]
    assert low == 17
    with pytest.raises(TypeError):
        low == None  # noqa: E711


def test_unhashable(pk):
    with pytest.raises(TypeError):
        hash(pk.RoomTileData())


def test_reduce_in_declaration_order(pk):
    target, args, state = counting_tile(pk).__reduce__("ignored")
    assert target is pk.RoomTileData and args == ()
    assert state == (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(pk, protocol):
    original = counting_tile(pk)
    original.tilex = -(2 ** 31)
    copy = pickle.loads(pickle.dumps(original, protocol))
    assert type(copy) is pk.RoomTileData and fields(copy) == fields(original)


@pytest.mark.parametrize("state", [
    tuple(range(1, 11)), list(range(1, 11)), tuple(range(1, 13)),
    (1.9, 2, 3, 4, 5, 6, 7, 8, 9, True),
])
def test_setstate_accepts_ten_or_more(pk, state):
    t = pk.RoomTileData()
    assert t.__setstate__(state) is None
    assert fields(t) == [int(v) for v in state[:10]]


@pytest.mark.parametrize("args, error", [
    ((), TypeError),
    ((tuple(range(9)),), TypeError),
    (([],), TypeError),
    ((None,), TypeError),
    ((range(10),), TypeError),
    ((tuple(range(9)) + (None,),), TypeError),
    (((1, 2, 3, 4, 5, 6, 7, 8, 9, 2 ** 70),), OverflowError),
])
def test_setstate_refuses_bad_state_and_changes_nothing(pk, args, error):
    t = counting_tile(pk)
    with pytest.raises(error):
        t.__setstate__(*args)
    assert fields(t) == list(range(1, 11))


def test_refcounts_balance(pk):
    t = counting_tile(pk)
    state = [10 ** 6 + k for k in range(10)]
    before = [sys.getrefcount(v) for v in state] + [sys.getrefcount(pk.RoomTileData)]
    for _ in range(200):
        t.__setstate__(state)
        t.__reduce__()
        int(t), float(t), str(t), t < t
        try:
            t.__setstate__(state[:9] + [None])
        except TypeError:
            pass
    assert [sys.getrefcount(v) for v in state] + [sys.getrefcount(pk.RoomTileData)] == before
