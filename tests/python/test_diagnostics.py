"""The logs, the debugger hooks and the process stop."""

import ctypes
import os
import stat

import pytest

from conftest import run_python


@pytest.fixture
def logs(lib, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for name in ("dump", "debug_log", "debug"):
        getattr(lib, name).argtypes = [ctypes.c_char_p]
        getattr(lib, name).restype = None
    return tmp_path


def test_dump_appends_and_creates_0644(lib, logs):
    old_mask = os.umask(0)
    try:
        lib.dump(b"a")
    finally:
        os.umask(old_mask)
    assert stat.S_IMODE(os.stat(logs / "logfile.txt").st_mode) == 0o644
    lib.dump(b"b\n")
    assert (logs / "logfile.txt").read_bytes() == b"ab\n"
    lib.dump(b"100%s\n")
    assert (logs / "logfile.txt").read_bytes() == b"ab\n100%s\n"


def test_debug_log_appends_a_line(lib, logs):
    (logs / "debug.log").write_text("old\n")
    lib.debug_log(b"abc")
    lib.debug_log(b"5%d")
    assert (logs / "debug.log").read_text() == "old\npelakite: abc\npelakite: 5%d\n"


def test_debug_prints_text_unchanged(lib, logs, cout):
    lib.debug(b"50% done\n")
    assert cout()[0] == "50% done\n"


def test_unwritable_log_is_silent(lib, logs):
    os.mkdir(logs / "logfile.txt")  # cannot be opened as a file
    lib.dump(b"lost")
    lib.debug_log(b"kept")


def test_crasher_exits_with_status_0(tmp_path):
    result = run_python("import ctypes, pelakite\nctypes.PyDLL(pelakite.__file__).crasher()\n"
                        "print('not reached')", cwd=tmp_path)
    assert result.returncode == 0
    assert "not reached" not in result.stdout
    assert (tmp_path / "logfile.txt").read_text() == "crasher called.\n"


def test_breakable(pk, cout):
    assert pk.breakable(1, 2) is None
    assert pk.breakable() is None
    assert cout()[0] == "breakable\nbreakable\n"
