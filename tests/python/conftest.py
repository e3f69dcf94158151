"""Builds the test-only extension `_ov_testing` (never installed) and puts it on
the path (the build is incremental, so a changed source is always picked up),
and holds the fixtures the test files share."""
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "py-testing"


def _build_testing_module():
    if not (BUILD / "build.ninja").exists():
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja",
             "-DOV_BUILD_PYTHON=OFF", "-DOV_BUILD_PY_TESTING=ON",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DPython_EXECUTABLE={sys.executable}"],
            check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "-j", "4"], check=True,
                   stdout=subprocess.DEVNULL)


_build_testing_module()
sys.path.insert(0, str(BUILD))


@pytest.fixture
def env():
    """A fresh environment."""
    from _ov import PyEnvironment
    return PyEnvironment()


@pytest.fixture
def x(env):
    """A binary variable named x in `env`."""
    from _ov import PyVariable, PyVtype
    return PyVariable("x", PyVtype.Binary, env=env)
