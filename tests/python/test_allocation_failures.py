"""Each function's main path with one allocation failing at a time, at every point where it
allocates: the call returns or raises MemoryError, leaves no exception pending and no leak, and
the next call without a failure works."""

import os

import pygame
import pytest

import allocfail
import leakcheck
import test_hostile_input as sweep
from conftest import pelakite as pk, run_python
from test_hostile_input import _calm  # noqa: F401  (each case leaves the engine as boot did)

pytestmark = sweep.pytestmark
HERE = os.path.dirname(os.path.abspath(__file__))
MOST_PYTHON_ALLOCATIONS = 2000  # far more than any main path makes


def outcome(call, args):
    """None when the call returns, else the type of what it raised."""
    try:
        call(*args)
    except Exception as error:
        return type(error)
    assert pk.breakable() is None  # nothing left pending after a return
    return None


def python_failures(call, make_args):
    """The outcome with the interpreter's allocation number k failing, for every k the call
    reaches: it reaches k while failing every allocation from k on still changes its outcome."""
    clean = outcome(call, make_args())
    outcomes = []
    for k in range(MOST_PYTHON_ALLOCATIONS):
        args = make_args()
        with allocfail.python_failure(k, 0):
            reached = outcome(call, args) != clean
        if not reached:
            return outcomes
        args = make_args()
        with allocfail.python_failure(k, k + 1):
            outcomes.append(outcome(call, args))
    raise AssertionError("more allocations than expected")


def sdl_failures(call, make_args):
    """The outcome with SDL's allocation number k failing, for every allocation it makes."""
    args = make_args()
    with allocfail.sdl_allocations() as counted:
        outcome(call, args)
    outcomes = []
    for k in range(counted.count):
        args = make_args()
        with allocfail.sdl_allocations(fail=k):
            outcomes.append(outcome(call, args))
    return outcomes


# what a failed SDL allocation may surface as: SDL reports it, the module raises its message
SDL_ERRORS = (MemoryError, pygame.error, RuntimeError, ValueError)
INJECTIONS = {"python": (python_failures, (MemoryError,)), "sdl": (sdl_failures, SDL_ERRORS)}
FUNCTIONS = [name for name in sweep.FUNCTIONS if name != "draw_sprite_ext"]  # fails on purpose


def check_failures(name, injection):
    failures, allowed = INJECTIONS[injection]
    call, make_args = getattr(pk, name), sweep.FUNCTIONS[name]
    clean = outcome(call, make_args())
    outcomes = failures(call, make_args)
    wrong = {k: raised for k, raised in enumerate(outcomes)
             if raised not in (None, clean) and not issubclass(raised, allowed)}
    assert wrong == {}, wrong
    assert outcome(call, make_args()) == clean  # and then it works again
    args = make_args()
    growth = leakcheck.measure(lambda: failures(call, lambda: args), args, calls=1, warmup=1,
                               rounds=3)
    assert growth.leaking() == [], growth


@pytest.mark.parametrize("injection", list(INJECTIONS))
@pytest.mark.parametrize("name", FUNCTIONS)
def test_each_failed_allocation_is_an_error_or_nothing(name, injection):
    """In a child process of its own: a crash there fails this case, not the whole run."""
    result = run_python("import conftest, test_allocation_failures as t\n"
                        f"t.check_failures({name!r}, {injection!r})\n", cwd=HERE)
    assert result.returncode == 0, result.stderr[-3000:]


def test_failures_reach_the_modules_own_allocations():
    """The module's objects come from the interpreter's allocators and its surfaces from SDL's:
    failing the first allocation of a call fails the call itself."""
    with allocfail.python_failure(0, 1):
        with pytest.raises(MemoryError) as raised:
            pk.Floatlist8()
    assert raised.traceback[-1].frame.code.name == "test_failures_reach_the_modules_own_allocations"
    source = pygame.Surface((8, 8), 0, 32)
    with allocfail.sdl_allocations() as counted:
        pk.flip_v(source)
    assert counted.count > 0
    with allocfail.sdl_allocations(fail=0):
        with pytest.raises(SDL_ERRORS):
            pk.flip_v(source)
    assert pk.flip_v(source).get_size() == (8, 8)
