"""The build tree the Python tests and benchmarks import from: the checkout's
module tree build/py (the one `pip install .` and `make test` build), or the
tree named by OV_BUILD_TREE (`make asan` names its sanitized one). The
test-only extension `_ov_testing` is built there (never installed), and the
tree goes first on the path, so `_ov` and `_ov_testing` come from one build.
The build is incremental, so a changed source is always picked up."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def load_testing_module():
    tree = Path(os.environ.get("OV_BUILD_TREE", ROOT / "build" / "py"))
    # The build tools are not instrumented: keep a preloaded sanitizer runtime
    # away from them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    cache = tree / "CMakeCache.txt"
    if not cache.exists() or "OV_BUILD_PY_TESTING:BOOL=ON" not in cache.read_text():
        configure = ["cmake", "-S", str(ROOT), "-B", str(tree),
                     "-DOV_BUILD_PYTHON=ON", "-DOV_BUILD_PY_TESTING=ON",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        if not cache.exists():
            configure += ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", str(tree), "--target", "_ov", "_ov_testing"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    sys.path.insert(0, str(tree))
    import _ov_testing
    return _ov_testing
