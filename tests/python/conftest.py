"""Starts the engine once per process: its modules first, then pelakite, then registration."""

import ctypes
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The module as installed, unless PELAKITE_BUILD names a build tree's module directory.
BUILD = os.environ.get("PELAKITE_BUILD")
ENGINE = os.path.join(ROOT, "engine")
SEARCH_PATH = [os.path.abspath(BUILD)] if BUILD else []
SEARCH_PATH.append(ENGINE)
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
for path in reversed(SEARCH_PATH):
    if path not in sys.path:
        sys.path.insert(0, path)

import boot  # noqa: E402

pytest_plugins = ["strict_run"]

pelakite, SCREEN = boot.start()
LIBC = ctypes.CDLL(None)


@pytest.fixture(scope="session")
def pk():
    return pelakite


@pytest.fixture
def screen():
    """The registered display; any test that registers another screen gets it back after."""
    yield SCREEN
    pelakite.set_SDL_screen(SCREEN)


@pytest.fixture(scope="session")
def lib():
    """The module's exported natives, called with the interpreter lock held."""
    return ctypes.PyDLL(pelakite.__file__)


def flush_c_stdio():
    LIBC.fflush(None)


@pytest.fixture
def cout(capfd):
    """Reads what C code wrote to stdout/stderr since the last read: out, err = cout()."""

    def read():
        sys.stdout.flush()
        sys.stderr.flush()
        flush_c_stdio()
        captured = capfd.readouterr()
        return captured.out, captured.err

    read()
    return read


# How long a child process may run before the test gives up on it: it only ends a hang, so it
# is far beyond what a loaded two-core machine running the sanitizer build takes.
CHILD_DEADLINE = 900


def run_python(code, cwd=None, env=None, timeout=CHILD_DEADLINE):
    """Runs `code` in a fresh interpreter that sees the module and the engine."""
    import subprocess

    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join(SEARCH_PATH)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=full_env,
                          capture_output=True, text=True, timeout=timeout)


NULL = type("NullResult", (), {"__repr__": lambda self: "NULL"})()
ctypes.pythonapi.Py_DecRef.argtypes = [ctypes.py_object]
ctypes.pythonapi.Py_DecRef.restype = None


def new_reference(address):
    """The object behind a native function's new-reference result (restype c_void_p): NULL for
    a null result without an exception (one with an exception has already raised)."""
    if not address:
        return NULL
    obj = ctypes.cast(address, ctypes.py_object).value
    ctypes.pythonapi.Py_DecRef(obj)  # the function's own reference, now held by `obj`
    return obj
