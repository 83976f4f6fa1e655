"""Each function's main path with one allocation failing at a time, at every point where it
allocates: the call returns or raises MemoryError, leaves no exception pending and no leak, and
the next call without a failure works."""

import ctypes
import itertools
import os
import re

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
        return MemoryError if pygame_reports_memory_error(error) else type(error)
    assert pk.breakable() is None  # nothing left pending after a return
    return None


def pygame_reports_memory_error(error):
    """Frame drawing lets the error of the engine's background callback through as it is, after
    "Drawing backgrounds failed.". Out of memory there, pygame's own methods (Surface.fill) return
    a result with the MemoryError set, which the interpreter reports as a SystemError raised in
    the engine's code (a frame below the call) and caused by the MemoryError; called by the
    sprite natives themselves (the tint's fill), it is raised from the call."""
    if not (isinstance(error, SystemError) and isinstance(error.__cause__, MemoryError)):
        return False
    if error.__traceback__.tb_next is not None and "of 'pygame." in str(error):
        return True
    return re.fullmatch(r"<built-in method fill of pygame(\.surface)?\.Surface object at \w+> "
                        r"returned a result with an exception set", str(error)) is not None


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
        with one_python_failure(k):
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
        with one_sdl_failure(k):
            outcomes.append(outcome(call, args))
    return outcomes


def one_python_failure(k):
    return allocfail.python_failure(k, k + 1)


def one_sdl_failure(k):
    return allocfail.sdl_allocations(fail=k)


def failing_in_turn(call, args, fail_one, points):
    """A call for the leak check: each time with the next of the failure points failing, so that
    what failed calls leave behind is measured over as many calls as the leak check measures."""
    turns = itertools.cycle(points)

    def run():
        with fail_one(next(turns)):
            outcome(call, args)
    return run


# what a failed SDL allocation may surface as: SDL reports it, the module raises its message
SDL_ERRORS = (MemoryError, pygame.error, RuntimeError, ValueError)
INJECTIONS = {"python": (python_failures, one_python_failure, (MemoryError,)),
              "sdl": (sdl_failures, one_sdl_failure, SDL_ERRORS)}
FUNCTIONS = [name for name in sweep.FUNCTIONS if name != "draw_sprite_ext"]  # fails on purpose
# a failed zoom in scale() returns null without an exception of its own, as it is documented to;
# the interpreter reports that as a SystemError
DOCUMENTED_ERRORS = {"scale": (SystemError,)}


def check_failures(name, injection, module=pk):
    failures, fail_one, allowed = INJECTIONS[injection]
    table = sweep.FUNCTIONS if module is pk else sweep.SPRITES_FUNCTIONS
    call, make_args = getattr(module, name), table[name]
    sweep.enter_room()
    assert outcome(call, make_args()) is None  # the main path
    outcomes = failures(call, make_args)
    allowed += DOCUMENTED_ERRORS.get(name, ())
    wrong = {k: raised for k, raised in enumerate(outcomes)
             if raised is not None and not issubclass(raised, allowed)}
    assert wrong == {}, wrong
    assert outcome(call, make_args()) is None  # and then it works again
    if outcomes:  # what the failed calls leave behind
        args = make_args()
        growth = leakcheck.check(failing_in_turn(call, args, fail_one, range(len(outcomes))),
                                 args)
        assert growth.leaking() == [], growth


@pytest.mark.parametrize("injection", list(INJECTIONS))
@pytest.mark.parametrize("name", FUNCTIONS)
def test_each_failed_allocation_is_an_error_or_nothing(name, injection):
    """In a child process of its own: a crash there fails this case, not the whole run."""
    result = run_python("import conftest, test_allocation_failures as t\n"
                        f"t.check_failures({name!r}, {injection!r})\n", cwd=HERE)
    assert result.returncode == 0, result.stderr[-3000:]


@pytest.mark.parametrize("injection", list(INJECTIONS))
@pytest.mark.parametrize("name", list(sweep.SPRITES_FUNCTIONS))
def test_each_failed_allocation_in_pelakite_sprites_is_an_error_or_nothing(name, injection):
    result = run_python("import conftest, pelakite_sprites, test_allocation_failures as t\n"
                        f"t.check_failures({name!r}, {injection!r}, pelakite_sprites)\n", cwd=HERE)
    assert result.returncode == 0, result.stderr[-3000:]


def test_failures_reach_the_modules_own_allocations():
    """The module's objects come from the interpreter's allocators and its surfaces from SDL's:
    failing the first allocation of a call fails the call itself."""
    with pytest.raises(MemoryError) as raised:
        with allocfail.python_failure(0, 1):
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


# --- the measure after failures itself ---------------------------------------------------------

ctypes.pythonapi.Py_IncRef.argtypes = [ctypes.py_object]
ctypes.pythonapi.Py_IncRef.restype = None
SDL = ctypes.CDLL("libSDL2-2.0.so.0")
SDL.SDL_CreateRGBSurface.restype = ctypes.c_void_p
SDL.SDL_CreateRGBSurface.argtypes = [ctypes.c_uint32] + [ctypes.c_int] * 3 + [ctypes.c_uint32] * 4
SDL.SDL_FreeSurface.argtypes = [ctypes.c_void_p]


def keeps_its_argument_when_an_allocation_fails(argument):
    try:
        return [argument] * 3
    except MemoryError:
        ctypes.pythonapi.Py_IncRef(argument)
        raise


def keeps_a_surface_when_an_allocation_fails(argument):
    """Makes two SDL surfaces; when the second cannot be made, the first is never freed."""
    surfaces = [SDL.SDL_CreateRGBSurface(0, 16, 16, 32, 0, 0, 0, 0) for _ in range(2)]
    if surfaces[1]:
        for made in surfaces:
            SDL.SDL_FreeSurface(made)
    else:
        raise MemoryError


LEAKING_ON_FAILURE = {"python": keeps_its_argument_when_an_allocation_fails,
                      "sdl": keeps_a_surface_when_an_allocation_fails}


@pytest.mark.parametrize("injection", list(INJECTIONS))
def test_the_measure_after_failures_catches_a_leak_on_the_failure_path(injection):
    failures, fail_one, _ = INJECTIONS[injection]
    call, args = LEAKING_ON_FAILURE[injection], (object(),)
    points = range(len(failures(call, lambda: args)))
    assert points
    assert outcome(call, args) is None
    growth = leakcheck.check(failing_in_turn(call, args, fail_one, points), args)
    assert growth.leaking(), growth
