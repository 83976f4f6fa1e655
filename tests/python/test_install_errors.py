"""Building with an interpreter that cannot build pelakite stops before any compiling, naming
what is missing, Debian's package for it, and the /usr/bin/python3 route."""

import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BACKEND_DIR = os.path.join(ROOT, "python")
ROUTE = ["Build it with Debian's Python, /usr/bin/python3",
         "VENV/bin/pip install --no-build-isolation .",
         "/usr/bin/python3 -m build --no-isolation --wheel"]
MESONPY = "meson-python (the build backend): not importable (Debian: apt-get install python3-mesonpy)"
PYGAME = "pygame 2: not importable (Debian: apt-get install python3-pygame)"
HEADERS = "Python's headers: no Python.h in"


def clean_env():
    # The sanitizer run's preload and allocator are not for the interpreters started here.
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "PYTHONMALLOC", "PYTHONPATH")}
    env["PYTHONPATH"] = BACKEND_DIR
    return env


# (case, interpreter flags, code run before the hook, lines the message must hold)
CASES = [
    # -S: no site folders, as in an interpreter with neither Debian's meson-python nor pygame.
    ("no meson-python, no pygame", ["-S"], "", [MESONPY, PYGAME]),
    ("no headers", [], "import sysconfig; sysconfig.get_path = lambda name: {empty!r}",
     [HEADERS + " {empty} (Debian: apt-get install python3-dev)"]),
]


@pytest.mark.parametrize("flags, prelude, expected", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
@pytest.mark.parametrize("hook", ["get_requires_for_build_wheel", "build_wheel"])
def test_missing_build_needs_are_named(tmp_path, hook, flags, prelude, expected):
    empty = str(tmp_path / "include")
    builddir = tmp_path / "wheel-build"
    args = "(%r, {'builddir': %r})" % (str(tmp_path), str(builddir))
    if hook == "get_requires_for_build_wheel":
        args = "({'builddir': %r})" % str(builddir)
    code = "%s\nimport pelakite_build\npelakite_build.%s%s" % (
        prelude.format(empty=empty), hook, args)
    run = subprocess.run([sys.executable, *flags, "-c", code], cwd=ROOT, env=clean_env(),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run
    message = run.stderr
    assert message.startswith("pelakite cannot be built with %s, which lacks:" % sys.executable)
    assert "Traceback" not in message
    lines = [line.strip() for line in message.splitlines() if line.startswith("  - ")]
    assert lines == ["- " + line.format(empty=empty) for line in expected]
    for step in ROUTE:
        assert step in message
    assert not builddir.exists()  # nothing was configured or compiled


def test_interpreter_with_everything_passes_the_check():
    code = "import pelakite_build; print(pelakite_build.missing())"
    run = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=clean_env(),
                         capture_output=True, text=True, timeout=120, check=True)
    assert run.stdout.strip() == "[]"


def test_python_m_build_without_the_package_explains_the_build_folder(tmp_path):
    (tmp_path / "build").mkdir()
    shutil.copy(os.path.join(BACKEND_DIR, "build_folder_main.py"), tmp_path / "build" / "__main__.py")
    run = subprocess.run([sys.executable, "-S", "-m", "build"], cwd=tmp_path, env=clean_env(),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1
    assert "has no `build` package: the folder build/ here is the project's build output" in run.stderr
    assert "/usr/bin/python3 -m build --no-isolation --wheel" in run.stderr


# What pip's isolated build environment does to every interpreter it starts: a sitecustomize on
# PYTHONPATH that drops the system's site folders.
HIDE_SYSTEM_SITE = """\
import sys
sys.path[:] = [p for p in sys.path if "-packages" not in p]
"""


def test_isolated_build_borrows_debians_meson_python_and_meson_runs(tmp_path):
    venv = tmp_path / "isolated"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True,
                   env=clean_env(), timeout=120)
    overlay = tmp_path / "overlay"
    overlay.mkdir()
    (overlay / "sitecustomize.py").write_text(HIDE_SYSTEM_SITE)
    code = ("import subprocess, sys\n"
            "sys.path.insert(0, %r)\n"
            "import pelakite_build\n"
            "mesonpy = pelakite_build._backend()\n"
            "print(mesonpy.__file__, flush=True)\n"  # before meson writes its own line
            "subprocess.run(['meson', '--version'], check=True)\n" % BACKEND_DIR)
    env = clean_env()
    env["PYTHONPATH"] = str(overlay)
    run = subprocess.run([str(venv / "bin" / "python"), "-c", code], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    origin, version = run.stdout.split()
    assert origin.startswith(tuple(site_dirs())) and "mesonpy" in origin
    assert version[0].isdigit()


def site_dirs():
    import site
    return site.getsitepackages([sys.base_prefix])
