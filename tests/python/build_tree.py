"""The build tree the Python tests and benchmarks import from: the checkout's
module tree build/py (the one `make install` and `make test` build), or the
tree named by OV_BUILD_TREE (`make asan` names its sanitized one). The
test-only extension `_ov_testing` is built there (never installed), and the
tree goes first on the path, so `_ov` and `_ov_testing` come from one build.
The build is incremental, so a changed source is always picked up.

Under AddressSanitizer (`make asan` preloads its runtime) two things differ:
NumPy's import is not watched for leaks, and an allocation no memory holds
ends the process instead of throwing std::bad_alloc."""
import ctypes
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_PROCESS = ctypes.CDLL(None)
UNDER_ASAN = hasattr(_PROCESS, "__asan_init")


def import_numpy_unwatched():
    """Imports NumPy. NumPy keeps some objects it makes while it loads with no
    reference from anywhere, which LeakSanitizer would report at exit; its
    import is all that is left out of the leak check."""
    if not hasattr(_PROCESS, "__lsan_disable"):
        import numpy  # noqa: F401
        return
    _PROCESS.__lsan_disable()
    try:
        import numpy  # noqa: F401
    finally:
        _PROCESS.__lsan_enable()


def load_testing_module():
    """Builds `_ov` and `_ov_testing` in the tree, puts the tree first on the
    path of this interpreter and of those it starts, and returns `_ov_testing`."""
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
    # And for the interpreters the tests start.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(tree), os.environ.get("PYTHONPATH")]))
    import _ov_testing
    return _ov_testing
