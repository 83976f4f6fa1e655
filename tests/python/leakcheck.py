"""Repeat-and-measure leak detection: a call runs in warm-up rounds, then in measured rounds, and
leaks when a measure grows in every measured round (a cache or a free list fills once and stops).

The measures: the interpreter's allocated blocks, the reference counts of the given objects and
the C heap's bytes in use (SDL surfaces live there). Under AddressSanitizer the interpreter
allocates through malloc, so the heap measure covers its objects as well.
"""

import ctypes
import gc
import sys
from dataclasses import dataclass, field

_LIBC = ctypes.CDLL(None)


def _heap_reader():
    try:  # present when the sanitizer's runtime is preloaded
        reader = _LIBC.__sanitizer_get_current_allocated_bytes
    except AttributeError:
        pass
    else:
        reader.restype = ctypes.c_size_t
        reader.argtypes = []
        return reader

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    _LIBC.mallinfo2.restype = Mallinfo2
    _LIBC.mallinfo2.argtypes = []

    def in_use():
        info = _LIBC.mallinfo2()
        return info.uordblks + info.hblkhd
    return in_use


heap_bytes = _heap_reader()
# Under the sanitizer the interpreter allocates through malloc (sys.getallocatedblocks() is 0),
# so the heap measure holds its objects, free lists and caches as well as the C heap.
SANITIZER = hasattr(_LIBC, "__sanitizer_get_current_allocated_bytes")


# Below one leaked block in this many calls a round's growth is within the interpreter's own
# noise (attribute caches, free lists and dicts that resize now and then).
RESOLUTION = 250
BLOCK_BYTES = 16  # the smallest block: the heap's floor is as many of those as of blocks


@dataclass
class Growth:
    """Each measure's change over each measured round of `calls` calls."""
    calls: int
    blocks: list = field(default_factory=list)
    refs: list = field(default_factory=list)
    heap: list = field(default_factory=list)

    def leaking(self):
        """The names of the measures that grew in every round beyond the noise floor."""
        floor = self.calls // RESOLUTION
        floors = {"blocks": floor, "refs": 0, "heap": floor * BLOCK_BYTES}
        return [name for name, limit in floors.items()
                if getattr(self, name) and all(d > limit for d in getattr(self, name))]


# The interpreter's type attribute cache keeps a reference to each name it caches, in a slot
# picked by the name's address: a name made afresh by each call (PyObject_GetAttrString makes
# one) can stay behind in a slot of its own, and the cache's 4096 slots fill over many calls at
# a pace set by where the names land. Emptying it before each measure leaves only the call's own.
_clear_type_cache = getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache


def settle():
    """Frees what only caches and cycles hold, before a measure is read."""
    _clear_type_cache()
    gc.collect()


def _snapshot(watched):
    settle()
    return (sys.getallocatedblocks(), sum(sys.getrefcount(o) for o in watched), heap_bytes())


def measure(call, watched=(), calls=200, warmup=2, rounds=4):
    """Runs `call()` `calls` times a round; returns its Growth over the measured rounds.
    `watched` are objects (typically the arguments) whose reference counts must not climb."""
    # What lives before the measure is set aside, so that each collection walks only what the
    # call made (a few objects instead of the whole test session).
    gc.collect()
    gc.freeze()
    try:
        return _measure(call, watched, calls, warmup, rounds)
    finally:
        gc.unfreeze()


def _measure(call, watched, calls, warmup, rounds):
    for _ in range(warmup):
        for _ in range(calls):
            call()
    growth = Growth(calls)
    before = _snapshot(watched)
    for _ in range(rounds):
        for _ in range(calls):
            call()
        after = _snapshot(watched)
        growth.blocks.append(after[0] - before[0])
        growth.refs.append(after[1] - before[1])
        growth.heap.append(after[2] - before[2])
        before = _snapshot(watched)  # the snapshot's own garbage is not the call's
    return growth


def check(call, watched=(), calls=1000):
    """measure(), repeated once when it finds growth: a slow cache may have been filling, and
    the first measure was then more warm-up. Returns the last Growth."""
    growth = measure(call, watched, calls)
    if growth.leaking():
        growth = measure(call, watched, calls, warmup=0)
    return growth


def quietly(call, *args):
    """`call(*args)`, with whatever it raises dropped: error paths are measured as well."""
    def run():
        try:
            call(*args)
        except Exception:
            pass
    return run
