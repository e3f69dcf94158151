"""Builds the test-only extension `_ov_testing` (never installed) and puts it on
the path. The build is incremental, so a changed source is always picked up."""
import subprocess
import sys
from pathlib import Path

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
