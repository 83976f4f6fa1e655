"""The package's build backend: meson-python, after checking that the interpreter can build.

An interpreter without meson-python, pygame or Python's headers would otherwise fail late, with
pip's "No matching distribution found" or a long traceback that names none of them. pelakite is
built from Debian's packages, so what is missing is named with the package that brings it.
"""

import importlib.util
import os
import site
import sys
import sysconfig

# (module, what it is, Debian's package)
NEEDED = [
    ("mesonpy", "meson-python (the build backend)", "python3-mesonpy"),
    ("pygame", "pygame 2", "python3-pygame"),
]
HEADER = "Python.h"


def _base_site_dirs():
    """The site folders of the interpreter an environment was made from: an isolated build's
    environment sees none of them, but the build tools Debian installed there are the ones to use."""
    if sys.prefix == sys.base_prefix:
        return []
    return [d for d in site.getsitepackages([sys.base_prefix]) if os.path.isdir(d)]


_borrowed = []   # the base interpreter's site folders this process had to add


def _find(module):
    if importlib.util.find_spec(module) is None:
        extra = [d for d in _base_site_dirs() if d not in sys.path]
        sys.path.extend(extra)
        _borrowed.extend(extra)
        importlib.invalidate_caches()
    return importlib.util.find_spec(module) is not None


def missing():
    """What this interpreter lacks to build pelakite, one line each."""
    lines = []
    for module, what, package in NEEDED:
        if not _find(module):
            lines.append("%s: not importable (Debian: apt-get install %s)" % (what, package))
    include = sysconfig.get_path("include")
    if not os.path.isfile(os.path.join(include, HEADER)):
        lines.append("Python's headers: no %s in %s (Debian: apt-get install python3-dev)"
                     % (HEADER, include))
    return lines


def check():
    lines = missing()
    if not lines:
        return
    raise SystemExit("\n".join(
        ["pelakite cannot be built with %s, which lacks:" % sys.executable]
        + ["  - " + line for line in lines]
        + ["Build it with Debian's Python, /usr/bin/python3, which sees Debian's packages:",
           "  /usr/bin/python3 -m venv --system-site-packages VENV",
           "  VENV/bin/pip install --no-build-isolation .",
           "or: /usr/bin/python3 -m build --no-isolation --wheel"]))


def _backend():
    check()
    if _borrowed:
        # pip's isolated environment hides the system's site folders from every interpreter it
        # starts, through PYTHONPATH; Debian's meson, a script of the system's Python, needs them.
        os.environ.pop("PYTHONPATH", None)
    import mesonpy
    return mesonpy


def get_requires_for_build_wheel(config_settings=None):
    return _backend().get_requires_for_build_wheel(config_settings)


def get_requires_for_build_sdist(config_settings=None):
    return _backend().get_requires_for_build_sdist(config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _backend().build_wheel(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory, config_settings=None):
    return _backend().build_sdist(sdist_directory, config_settings)
