"""Every function's main and error paths and every type's construction, slots, pickling and
collection, repeated until caches are warm and then measured: nothing may grow round after round.
The arguments are the hostile-input sweep's valid ones."""

import ctypes
import functools
import pickle

import pytest

import leakcheck
import test_hostile_input as sweep
from conftest import pelakite as pk
from test_hostile_input import _calm  # noqa: F401  (each case leaves the engine as boot did)

pytestmark = sweep.pytestmark


def assert_no_leak(call, watched=()):
    growth = leakcheck.check(call, watched)
    assert growth.leaking() == [], growth


# --- the check itself --------------------------------------------------------------------------

HELD = []
ctypes.pythonapi.Py_IncRef.argtypes = [ctypes.py_object]
ctypes.pythonapi.Py_IncRef.restype = None
# bound once: a CDLL made in each call makes a class each time, whose collection now and then
# shows in the heap measure as noise larger than the leak
MALLOC = ctypes.CDLL(None).malloc
MALLOC.restype = ctypes.c_void_p


def now_and_then(period, counter=[0]):  # noqa: B006  (the counter lives across calls)
    counter[0] += 1
    if counter[0] % period == 0:
        HELD.append(object())


@functools.lru_cache(maxsize=64)
def cached(n):
    return [n] * 4


class Counted:
    colour = 1
    count = 0


def counted_read(obj):
    """A class changed at each call, as the engine's instance counter is, then read through a
    name made for the read, as PyObject_GetAttrString makes it: the interpreter's type cache
    keeps that name, in a new place each time (the class's version is new)."""
    Counted.count += 1
    return getattr(obj, "".join(("col", "our")))


CHECK_CASES = {
    # name: (call of the watched argument, the measures that may tell its leak)
    "a reference to its argument": (lambda a: ctypes.pythonapi.Py_IncRef(a), {"refs"}),
    # the interpreter's blocks, or its heap where it allocates through malloc
    "an object a call": (lambda a: HELD.append(object()), {"blocks", "heap"}),
    "an object in a hundred calls": (lambda a: now_and_then(100), {"blocks", "heap"}),
    "C heap a call": (lambda a: MALLOC(48), {"heap"}),
    "nothing: a cache that fills in warm-up": (lambda a: cached(id(a) % 64), set()),
    "nothing: garbage collected cycles": (lambda a: [a, []].append([a]), set()),
    "nothing: names the type cache keeps": (lambda a: counted_read(Counted()), set()),
}


@pytest.mark.parametrize("name", list(CHECK_CASES))
def test_the_check_tells_leaks_from_warm_caches(name):
    call, leaks = CHECK_CASES[name]
    argument = object()
    growth = leakcheck.check(lambda: call(argument), [argument], calls=300)
    found = set(growth.leaking())
    assert found & leaks if leaks else not found, growth


def test_a_dropped_object_of_the_module_is_caught():
    """The module's own allocations are seen: its objects, created and never released."""
    call = ctypes.pythonapi.PyObject_CallObject
    call.argtypes = [ctypes.py_object, ctypes.py_object]
    call.restype = ctypes.c_void_p  # the new reference is dropped on the floor
    for kind in (pk.Floatlist8, pk.TavRoom):
        growth = leakcheck.check(lambda: call(kind, ()), calls=300)
        assert growth.leaking(), growth


# --- the module's functions --------------------------------------------------------------------

FUNCTIONS = list(sweep.FUNCTIONS)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_main_path_does_not_leak(name):
    args = sweep.FUNCTIONS[name]()
    assert_no_leak(leakcheck.quietly(getattr(pk, name), *args), args)


def error_argument_lists(valid):
    yield ()  # the wrong count
    if valid:
        yield ("not this",) + valid[1:]
        yield valid[:-1] + (sweep.Raising(),)
        yield valid[:-1] + (sweep.Lying(),)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_error_paths_do_not_leak(name):
    for args in error_argument_lists(sweep.FUNCTIONS[name]()):
        assert_no_leak(leakcheck.quietly(getattr(pk, name), *args), args)


# --- the types ---------------------------------------------------------------------------------

TYPES = list(sweep.TYPE_INSTANCES)


def makers(type_name):
    return sweep.TYPE_INSTANCES[type_name]


@pytest.mark.parametrize("type_name", TYPES)
def test_construction_does_not_leak(type_name):
    for make in makers(type_name):
        assert_no_leak(make)
    kind = getattr(pk, type_name)
    assert_no_leak(leakcheck.quietly(kind, sweep.Raising(), sweep.Raising()))


SLOT_USES = [str, repr, bool, len, iter, hash, lambda o: o == o, lambda o: o < 1,
             lambda o: o + 1, lambda o: o[0], lambda o: o.__reduce__(),
             lambda o: pickle.loads(pickle.dumps(o))]


@pytest.mark.parametrize("type_name", TYPES)
def test_slots_and_pickling_do_not_leak(type_name):
    for make in makers(type_name):
        obj = make()
        for use in SLOT_USES:
            assert_no_leak(leakcheck.quietly(use, obj), [obj])


def object_members(kind, make):
    """The members a script may set to any object (ints and floats refuse a list)."""
    probe = make()
    names = []
    for name in dir(kind):
        if name.startswith("__"):
            continue
        try:
            setattr(probe, name, [])
        except Exception:
            continue
        names.append(name)
    return names


@pytest.mark.parametrize("type_name", TYPES)
def test_cycles_through_members_are_collected(type_name):
    """An object that holds a list holding the object: a cycle only the collector can free,
    and only when the type visits the member."""
    kind = getattr(pk, type_name)

    make = makers(type_name)[0]

    def cycle(name):
        obj = make()
        setattr(obj, name, [obj])

    leaking = [name for name in object_members(kind, make)
               if leakcheck.check(lambda: cycle(name), calls=200).leaking()]
    assert leaking == []
