"""Speed of calls on fresh memory, as a new process meets them, against dimod
installed from PyPI in the same run (`make bench` installs it into
build/bench-peers; when it cannot be imported only our own figures print).

Before every timed call the memory freed so far is given back to the system
(a garbage collection, then glibc's `malloc_trim`), so that neither side runs
on memory the other (or its own last call) left mapped; ours and the peer's
calls alternate. Each figure is the median of 5.

Work measured:
- F1 the constructors without a model, by shape: random binary samples of
  10^5 x 100, 10^6 x 20 (all rows distinct) and 10^3 x 10^4 (samples x
  variables), as in solution_bench.py W6: `from_counts` of a dict of bit
  strings (their conversion to an int8 array timed for the peer) and
  `from_arrays` of a float64 array, against `SampleSet.from_samples` with zero
  energies (target: at least 1.5 times faster).
- F2 the same with evaluation: `from_counts` given the model, and
  `from_arrays` followed by `PyModel.evaluate`, against `from_samples` with the
  energies of dimod's `energies` (target: at least 3 times faster).
- F3 minor page faults (getrusage's ru_minflt around the call) of one
  `from_arrays` and one `from_counts` of 10^5 x 100, against a NumPy copy of
  the same 80 MB array (target: at most twice the copy's).
- F4 QUBO import of a dense 2000 x 2000 float64 matrix: the first
  `PyQuboTranslator.to_ov` in a new process against one read of the matrix
  (its NumPy sum, the fastest of three) in that process, the median ratio
  over 10 processes (target: at most 4 times the read); beside it the same
  for the warm calls that follow in those processes (the fastest of three
  per process).
- F5 encoding and decoding: minor page faults and time of
  `PySolution.encode` (uncompressed) of a solution of 10^5 samples of 100
  real variables (random floats, 80 MB of values) and of `PySolution.decode`
  of its raw and its compressed blob, against a NumPy copy of the same 80 MB
  array.

Arguments choose the parts: f1, f2, f3, f4, f5 (default all).
"""
import ctypes
import gc
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

from peers import ROOT  # noqa: F401  (also puts the peer packages on the path)
from solution_bench import report, w6_calls, w6_workloads

import _ov

REPEAT = 5

try:
    _MALLOC_TRIM = ctypes.CDLL(None).malloc_trim
except (OSError, AttributeError):
    _MALLOC_TRIM = None


def fresh():
    """Gives the memory freed so far back to the system."""
    gc.collect()
    if _MALLOC_TRIM is not None:
        _MALLOC_TRIM(0)


def timed(fn):
    """(seconds, minor page faults) of one call of `fn` on fresh memory; its
    result is dropped before the next call."""
    fresh()
    f0 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t0 = time.perf_counter()
    result = fn()
    seconds = time.perf_counter() - t0
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - f0
    del result
    return seconds, faults


def alternate(ours, peer):
    """Median (seconds, faults) of `ours` and of `peer` (None: not run),
    the calls alternating."""
    mine, theirs = [], []
    for _ in range(REPEAT):
        mine.append(timed(ours))
        if peer is not None:
            theirs.append(timed(peer))

    def med(runs):
        return (statistics.median(t for t, _ in runs), statistics.median(f for _, f in runs)) if runs else None

    return med(mine), med(theirs)


def constructors(evaluated):
    try:
        import dimod
    except ImportError:
        dimod = None
    label = "F2" if evaluated else "F1"
    what = " with evaluation" if evaluated else ""
    target = 3 if evaluated else 1.5
    for shape, model, bqm, arr, data, labels in w6_workloads():
        ours, theirs = w6_calls(model, bqm, arr, data, labels, dimod)
        for name in ("from_counts", "from_arrays"):
            mine, peers = alternate(ours[name + what], theirs[name + what] if theirs else None)
            report(f"{label} {name}{what or ' without a model'} {shape}", mine[0], peers[0] if peers else None,
                   target)
        del arr, data


def f1():
    constructors(False)


def f2():
    constructors(True)


def f3():
    _, model, _, arr, data, labels = next(w6_workloads())  # 10^5 x 100
    env = model.environment
    # The copy last: NumPy marks for huge pages the allocator's memory its
    # copy lands in, and what the module takes from the allocator after it
    # would fault in huge pages that a fresh process does not give it.
    calls = (("from_arrays", lambda: _ov.PySolution.from_arrays(arr, labels, env, None, None, None, None, None,
                                                                None)),
             ("from_counts", lambda: _ov.PySolution.from_counts(data, env, None, None, None, "LTR", None, labels)))
    faults = {name: alternate(fn, None)[0][1] for name, fn in calls}
    copy = alternate(arr.copy, None)[0][1]
    for name, _ in calls:
        print(f"F3 minor page faults of one {name} of 1e5 x 1e2: {faults[name]:.0f}, a NumPy copy of the "
              f"{arr.nbytes / 1e6:.0f} MB array {copy:.0f}, ratio {faults[name] / copy:.2f} (target <= 2)")


def f5():
    _, model, _, arr, _, labels = next(w6_workloads())  # 10^5 x 100
    reals = np.random.default_rng(11).uniform(-1, 1, arr.shape)
    del arr
    real = _ov.PyModel("reals", _ov.PySense.Min, None)
    for name in labels:
        real.add_variable(name, _ov.PyVtype.Real, lower=None, upper=None)
    solution = _ov.PySolution.from_arrays(reals, labels, real.environment, None, None, None, None, None, None)
    copy = alternate(reals.copy, None)[0]
    print(f"F5 a NumPy copy of the {reals.nbytes / 1e6:.0f} MB array: {copy[1]:.0f} faults, {copy[0] * 1e3:.1f} ms")
    seconds, faults = alternate(lambda: solution.encode(compress=False), None)[0]
    print(f"F5 encode of 1e5 x 1e2 reals: {faults:.0f} faults, {seconds * 1e3:.1f} ms")
    for form, blob in (("raw", solution.encode(compress=False)), ("compressed", solution.encode())):
        seconds, faults = alternate(lambda: _ov.PySolution.decode(blob), None)[0]
        print(f"F5 decode of 1e5 x 1e2 reals from its {form} blob: {faults:.0f} faults, {seconds * 1e3:.1f} ms")


QUBO_FIRST_CALL = """
import time
import numpy as np
import _ov
n = 2000
rng = np.random.default_rng(5)
upper = np.triu(rng.uniform(-1, 1, (n, n)), 1)
dense = upper + upper.T + np.diag(rng.uniform(-1, 1, n))
read = []
for _ in range(3):
    t0 = time.perf_counter()
    dense.sum()
    read.append(time.perf_counter() - t0)
calls = []
for _ in range(4):
    t0 = time.perf_counter()
    model = _ov.PyQuboTranslator.to_ov(dense, 2.5, None, None, None)
    calls.append(time.perf_counter() - t0)
    del model
print(calls[0], min(calls[1:]), min(read))
"""
QUBO_PROCESSES = 10


def f4():
    first, warm, reads = [], [], []
    for _ in range(QUBO_PROCESSES):
        out = subprocess.run([sys.executable, "-c", QUBO_FIRST_CALL], capture_output=True, text=True, check=True)
        t, w, read = map(float, out.stdout.split())
        first.append(t)
        warm.append(w)
        reads.append(read)
    ratio = statistics.median(t / r for t, r in zip(first, reads))
    warm_ratio = statistics.median(w / r for w, r in zip(warm, reads))
    print(f"F4 QUBO import 2000 x 2000, first call in a process: {statistics.median(first) * 1e3:.1f} ms, "
          f"one read of the matrix {statistics.median(reads) * 1e3:.2f} ms, ratio {ratio:.2f} (target <= 4); "
          f"warm calls {statistics.median(warm) * 1e3:.1f} ms, ratio {warm_ratio:.2f}")


if __name__ == "__main__":
    for part in sys.argv[1:] or ["f1", "f2", "f3", "f4", "f5"]:
        globals()[part]()
