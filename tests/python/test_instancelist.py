"""InstanceList: a list that stores instances named by themselves, their ids or magic variables."""

import gc
import pickle
import sys
import weakref

import pytest

import tav6
import tavapi
from conftest import run_python


def register_default(pk):
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                             tavapi.py_ParticleSystem)


class Made:
    """Instances made through the engine, removed from its tables afterwards."""

    def __init__(self):
        self.record = tav6.ObjectRecord("thing")
        self.a, self.b, self.c = (tav6.Instance(self.record) for _ in range(3))
        self.controller = tav6.Controller(self.record)
        self.system = tavapi.py_ParticleSystem()

    def close(self):
        for instance in self.record.instances:
            tav6.instances.pop(instance.id, None)


@pytest.fixture
def made():
    things = Made()
    yield things
    things.close()


class Twin:
    """Equal to everything, the very same object as nothing."""

    def __eq__(self, other):
        return True

    __hash__ = object.__hash__


class Probe:
    pass


def test_a_list_laid_out_as_a_list(pk):
    assert pk.InstanceList.__mro__[1:] == (list, object)
    assert pk.InstanceList.__basicsize__ == list.__basicsize__
    assert pk.InstanceList.__doc__ == "InstanceList"
    docs = {name: getattr(pk.InstanceList, name).__doc__ for name in ("append", "remove", "insert")}
    assert docs == {"append": "Add an instance", "remove": "Remove an instance.",
                    "insert": "Insert an instance into the list."}
    assert pk.InstanceList() == [] and len(pk.InstanceList([1, 2])) == 2
    with pytest.raises(TypeError):
        type("Sub", (pk.InstanceList,), {})


@pytest.mark.parametrize("name", [
    lambda pk, m: m.a.id,
    lambda pk, m: pk.TavVar(m.a.id),
    lambda pk, m: m.a,
    lambda pk, m: pk.TavVar(m.a),
    lambda pk, m: m.a.id + 0.7,  # the int conversion truncates
    lambda pk, m: pk.TavVar(m.a.id + 0.7),
], ids=["id", "var-id", "instance", "var-instance", "float-id", "var-float-id"])
def test_append_resolves_to_the_instance(pk, made, name):
    instances = pk.InstanceList([made.b])
    assert instances.append(name(pk, made)) is None
    assert len(instances) == 2 and instances[1] is made.a


def test_objects_of_the_three_classes_are_stored_as_they_are(pk, made):
    instances = pk.InstanceList()
    for thing in (made.a, made.controller, made.system):
        instances.append(thing)
    assert [x for x in instances] == [made.a, made.controller, made.system]


def test_subclass_objects_are_named_by_their_int(pk, made):
    class Named(tav6.Controller):  # not exactly a registered class
        def __init__(self, target):
            self.target = target

        def __int__(self):
            return self.target.id

    instances = pk.InstanceList()
    instances.append(Named(made.b))
    assert instances[0] is made.b
    class Plain(tav6.Instance):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        instances.append(Plain())


@pytest.mark.parametrize("bad, error", [
    (None, TypeError), ("seven", ValueError), ([1], TypeError), (999, SystemError),
    ("999", SystemError),
])
def test_append_failures_leave_the_list(pk, made, bad, error):
    instances = pk.InstanceList([made.a])
    with pytest.raises(error):
        instances.append(bad)
    with pytest.raises(error):
        instances.append(pk.TavVar(bad))
    assert instances == [made.a]


@pytest.mark.parametrize("index, position", [(0, 0), (1, 1), (-1, 1), (100, 2), (-100, 0)])
def test_insert_positions(pk, made, index, position):
    instances = pk.InstanceList([made.b, made.c])
    assert instances.insert(index, made.a.id) is None
    assert len(instances) == 3 and instances[position] is made.a


@pytest.mark.parametrize("args, error", [
    ((1.5, 1), TypeError), (("0", 1), TypeError), ((0,), TypeError), ((0, 999), SystemError),
    ((2 ** 40, 1), OverflowError),
])
def test_insert_failures(pk, made, args, error):
    instances = pk.InstanceList([made.b])
    with pytest.raises(error):
        instances.insert(*args)
    assert instances == [made.b]


def test_remove_takes_the_first_and_shifts_in_place(pk, made):
    a, b = made.a, made.b
    instances = pk.InstanceList([a, b, a])
    for _ in range(5):
        instances.append(b)
    size = sys.getsizeof(instances)
    assert instances.remove(pk.TavVar(a.id)) is None
    assert [x for x in instances] == [b, a] + [b] * 5
    assert sys.getsizeof(instances) == size  # the allocation is kept
    instances.remove(a)
    assert instances == [b] * 6


@pytest.mark.parametrize("content, target", [
    ([], lambda m: m.a), (["x"], lambda m: m.a), ([Twin()], lambda m: m.a),
    (["x"], lambda m: 999),
], ids=["empty", "absent", "equal-not-same", "unknown-id"])
def test_remove_fails_by_identity(pk, made, content, target):
    instances = pk.InstanceList(content)
    with pytest.raises(SystemError):
        instances.remove(target(made))
    assert len(instances) == len(content) and all(x is y for x, y in zip(instances, content))


def test_sequence_assignment_resolves_and_statement_does_not(pk, made):
    instances = pk.InstanceList([made.b, made.c])
    instances.__setitem__(0, made.a.id)
    instances.__setitem__(-1, pk.TavVar(made.a))
    assert [x for x in instances] == [made.a, made.a]
    instances[0] = made.b.id
    instances[1:] = [made.c.id]
    assert instances == [made.b.id, made.c.id]


@pytest.mark.parametrize("index, value, error", [
    (2, "a", IndexError), (-3, "a", IndexError), (0, 999, SystemError), (0, None, TypeError),
])
def test_sequence_assignment_failures(pk, made, index, value, error):
    value = made.a if value == "a" else value
    instances = pk.InstanceList([made.b, made.c])
    with pytest.raises(error):
        instances.__setitem__(index, value)
    assert [x for x in instances] == [made.b, made.c]


def test_sequence_deletion_removes_as_list_does(pk, made):
    instances = pk.InstanceList([made.a, made.b, made.c])
    instances.__delitem__(0)
    instances.__delitem__(-1)
    assert [x for x in instances] == [made.b]
    with pytest.raises(IndexError):
        instances.__delitem__(1)
    del instances[0]
    assert instances == []


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(pk, made, protocol):
    instances = pk.InstanceList([made.a, made.b])
    copy = pickle.loads(pickle.dumps(instances, protocol))
    assert type(copy) is pk.InstanceList and len(copy) == 2
    assert [type(x) for x in copy] == [tav6.Instance] * 2
    assert [x.id for x in copy] == [made.a.id, made.b.id]


def test_reduce_value(pk, made):
    instances = pk.InstanceList([made.a, 5])
    assert instances.__reduce__() == (pk.InstanceList, (), (made.a, 5))


def test_setstate_replaces_the_content_unresolved(pk, made):
    instances = pk.InstanceList([made.a, made.b, made.c])
    assert instances.__setstate__((made.c.id, made.controller)) is None
    assert instances == [made.c.id, made.controller]
    instances.__setstate__(instances)
    assert instances == [made.c.id, made.controller]


@pytest.mark.parametrize("args", [(), (None,), (5,), ({1: 2},), ({3},)])
def test_setstate_refuses_what_is_not_a_sequence(pk, made, args):
    instances = pk.InstanceList([made.a])
    with pytest.raises(TypeError):
        instances.__setstate__(*args)
    assert instances == [made.a]


def test_reregistration_switches_dict_and_classes(pk, made):
    other = Probe()
    instances = pk.InstanceList()
    try:
        pk.RegisterInstancesDict({7: other}, Probe, bytes, float)
        instances.append(7)
        assert instances[0] is other
        with pytest.raises(TypeError):
            instances.append(made.a)  # no longer of a registered class, and it has no int
        instances.append(2.5)  # a float is now an instance in its own right
        assert instances[1] == 2.5
        pk.RegisterInstancesDict([], bytes, bytes, bytes)
        with pytest.raises(TypeError, match="instances dict"):
            instances.append(7.0)
    finally:
        register_default(pk)
    instances.append(made.a.id)
    assert instances[-1] is made.a


def test_resolution_before_registration_raises():
    out = run_python(
        "import tav6, tavapi, pelakite\n"
        "instances = pelakite.InstanceList()\n"
        "for call in (lambda: instances.append(1), lambda: instances.insert(0, 1),\n"
        "             lambda: instances.remove(1), lambda: instances.__setitem__(0, 1)):\n"
        "    instances[:] = [0]\n"
        "    try:\n"
        "        call()\n"
        "    except RuntimeError as e:\n"
        "        print('RegisterInstancesDict' in str(e), instances == [0])\n")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["True True"] * 4


def test_refcounts_balance_over_loops(pk, made):
    a = made.a
    var, twin = pk.TavVar(a.id), Twin()
    instances = pk.InstanceList()
    tracked = [a, var, twin, instances]
    operations = [
        lambda: (instances.append(a.id), instances.remove(var)),
        lambda: (instances.insert(0, var), instances.__setitem__(0, a), instances.remove(a)),
        lambda: instances.append(999),
        lambda: instances.remove(a),
        lambda: instances.remove(twin),
        lambda: instances.__setitem__(5, a),
        lambda: instances.__setstate__(instances.__reduce__()[2]),
    ]
    for operation in operations:
        before = [sys.getrefcount(x) for x in tracked]
        for _ in range(200):
            try:
                operation()
            except (SystemError, TypeError, IndexError):
                pass
        assert [sys.getrefcount(x) for x in tracked] == before
    assert instances == []


def test_collector_visits_items_last_first(pk, made):
    instances = pk.InstanceList([made.a, made.b, made.c])
    assert gc.get_referents(instances) == [made.c, made.b, made.a]


def test_cycles_through_instance_lists_are_collected(pk):
    probe = Probe()
    instances = pk.InstanceList([probe])
    probe.instances = instances
    alive = weakref.ref(probe)
    del probe, instances
    gc.collect()
    assert alive() is None
    looped, held = pk.InstanceList(), Probe()
    looped[:] = [looped, held]  # only the list itself can break this cycle
    alive = weakref.ref(held)
    del looped, held
    gc.collect()
    assert alive() is None


def test_dealloc_releases_items(pk, made):
    a = made.a
    before = sys.getrefcount(a)
    instances = pk.InstanceList()
    for _ in range(10):
        instances.append(a.id)
    held = sys.getrefcount(a)
    del instances
    assert (held, sys.getrefcount(a)) == (before + 10, before)
