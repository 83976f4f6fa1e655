"""The test run fails when any test is skipped or does not run."""

import os
import subprocess
import sys

import pytest

from conftest import CHILD_DEADLINE

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.mark.parametrize("body, status", [
    ("def test_passes():\n    pass\n", 0),
    ("import pytest\ndef test_skips():\n    pytest.skip('not here')\n", 1),
    ("import pytest\n@pytest.mark.skipif(True, reason='never')\ndef test_marked():\n    pass\n", 1),
    ("import pytest\n@pytest.mark.xfail(run=False)\ndef test_not_run():\n    pass\n", 1),
    ("def test_fails():\n    assert False\n", 1),
])
def test_run_status(tmp_path, body, status):
    (tmp_path / "test_case.py").write_text("def test_runs():\n    pass\n\n" + body)
    env = dict(os.environ, PYTHONPATH=HERE)
    out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "strict_run", "-p",
                          "no:cacheprovider", str(tmp_path)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=CHILD_DEADLINE)
    assert out.returncode == status, out.stdout + out.stderr
    assert ("did not run" in out.stdout) == (status == 1 and "assert False" not in body)
