"""Speed of the model translators against independent peers, side by side in
one run; each figure is the median of five runs (warm page cache), in CPU
time of the process and in wall time beside it (a peer that works on several
threads spends more CPU time than wall time). Ratios are of CPU times.

Work measured:
- LP and MPS reading: a model of 2^20 rows and 2^20 free columns with
  3,145,725 non-zeros (columns Mean and E_1 .. E_{2^20-1}; row zum: the sum of
  the E is 0; rows v_z: Mean + E_z = z), written by our own writer. Our
  `to_ov(path)` against `highspy.Highs().readModel(path)` on the same file,
  after checking that HiGHS reads the same row, column and non-zero counts.
  Our reader's peak memory is measured in a process of its own.
- LP and MPS writing: `from_ov(model, path)` against linopy's
  `Model.to_file` of the same model built from arrays (only the write timed).
- QUBO export: n = 1000, 2000 and 4000 binary variables with all pairs,
  linear terms and an offset. `PyQuboTranslator.from_ov(m).matrix` against dimod's
  `to_numpy_vectors()` plus the NumPy assembly of the same dense symmetric
  matrix.
- QUBO import: `PyQuboTranslator.to_ov` of the dense 2000 x 2000 float64
  matrix against dimod's `BinaryQuadraticModel` built with
  `add_linear_from_array` and `add_quadratic_from_dense`, and against one
  read of the matrix (its sum) as the floor; target at most 4 times the floor.
- BQM export: `PyBqmTranslator.from_ov` of 2000 binary variables with all
  1,999,000 pairs against the floor for the same result, the same values
  held in NumPy arrays turned into lists with `tolist()`.

Arguments choose the parts to run: text, qubo, bqm (default all). A ratio
above 1 means we are faster. OV_BENCH_SCALE (default 20) sets the
exponent of the LP/MPS model size; peers that cannot be imported are skipped.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from peers import PEERS  # noqa: F401  (puts the peer packages on the path)

import numpy as np

import _ov
from mean_model import mean_model

SCALE = int(os.environ.get("OV_BENCH_SCALE", "20"))
N = 1 << SCALE
QUBO_N = 2000
RUNS = 5


class Times:
    """Median CPU and wall seconds of a piece of work."""

    def __init__(self, cpu, wall):
        self.cpu = cpu
        self.wall = wall

    def __str__(self):
        return f"{self.cpu:.3f} s CPU / {self.wall:.3f} s wall"


def median(fn, runs=RUNS):
    """Median CPU time (the machine may be shared; CPU time is the steadier
    figure there) and median wall time of `fn`."""
    cpu, wall = [], []
    for _ in range(runs):
        c0, w0 = time.process_time(), time.perf_counter()
        fn()
        cpu.append(time.process_time() - c0)
        wall.append(time.perf_counter() - w0)
    return Times(statistics.median(cpu), statistics.median(wall))


def report(what, ours, peer, peer_name, target):
    if peer is None:
        print(f"{what}: ours {ours}; {peer_name} not available")
        return
    ratio = peer.cpu / ours.cpu
    print(f"{what}: ours {ours}, {peer_name} {peer}, ratio {ratio:.2f} CPU, {peer.wall / ours.wall:.2f} wall "
          f"(target >= {target})")


def try_import(name):
    try:
        return __import__(name)
    except ImportError:
        return None


def big_model():
    return mean_model(N)


def highs_counts(highspy, path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    lp = h.getLp()
    return lp.num_row_, lp.num_col_, len(lp.a_matrix_.value_)


# The peak comes from VmHWM: Linux keeps ru_maxrss across exec, so a child
# would start with its parent's peak.
PEAK_SCRIPT = """
import sys, _ov
def peak_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
before = peak_kib()
cls = _ov.PyLpTranslator if sys.argv[1] == "lp" else _ov.PyMpsTranslator
m = cls.to_ov(sys.argv[2])
print(before, peak_kib())
"""


def reader_peak(fmt, path):
    """Peak resident memory of our reader in a process of its own, in MiB
    above the process after import, and the file size."""
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, fmt, path], check=True, capture_output=True,
                         text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))).stdout
    before, after = (int(v) for v in out.split())
    return (after - before) / 1024


def linopy_model(linopy):
    m = linopy.Model()
    z = np.arange(1, N, dtype=np.float64)
    e = m.add_variables(lower=-np.inf, upper=np.inf, coords=[np.arange(1, N)], name="E")
    mean = m.add_variables(lower=-np.inf, upper=np.inf, name="Mean")
    m.add_constraints(e.sum() == 0, name="zum")
    m.add_constraints(mean + e == z, name="v")
    m.add_objective(0 * mean)
    return m


def text_formats(workdir):
    highspy = try_import("highspy")
    linopy = try_import("linopy")
    t0 = time.perf_counter()
    model = big_model()
    print(f"model: {N} rows, {N} columns, {3 * (N - 1)} non-zeros, built in {time.perf_counter() - t0:.1f} s")
    lin = linopy_model(linopy) if linopy else None
    for fmt, cls, read_target, write_target in (("lp", _ov.PyLpTranslator, 2, 1.5),
                                                ("mps", _ov.PyMpsTranslator, 2, 1)):
        path = os.path.join(workdir, f"bench.{fmt}")
        write = median(lambda: cls.from_ov(model, path))
        peer_path = os.path.join(workdir, f"linopy.{fmt}")
        peer_write = median(lambda: lin.to_file(peer_path, progress=False)) if lin else None
        report(f"{fmt.upper()} write", write, peer_write, "linopy", write_target)
        if highspy:
            counts = highs_counts(highspy, path)
            expected = (N, N, 3 * (N - 1))
            if counts != expected:
                print(f"{fmt.upper()}: HiGHS reads {counts} (rows, columns, non-zeros), expected {expected}")
                continue

            def highs_read():
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                h.readModel(path)
        read = median(lambda: cls.to_ov(path))
        report(f"{fmt.upper()} read", read, median(highs_read) if highspy else None, "HiGHS", read_target)
        size = os.path.getsize(path) / (1 << 20)
        print(f"{fmt.upper()} read: peak memory of our reader {reader_peak(fmt, path):.0f} MiB "
              f"for a {size:.0f} MiB file")


def qubo_export(dimod, n):
    rng = np.random.default_rng(5)
    upper = np.triu(rng.uniform(-1, 1, (n, n)), 1)
    linear = rng.uniform(-1, 1, n)
    dense = upper + upper.T + np.diag(linear)
    offset = 2.5
    model = _ov.PyQuboTranslator.to_ov(dense, offset, None, "q", None)
    ours = median(lambda: _ov.PyQuboTranslator.from_ov(model).matrix)
    peer = None
    if dimod:
        bqm = dimod.BinaryQuadraticModel(dimod.BINARY)
        bqm.add_linear_from_array(linear)
        bqm.add_quadratic_from_dense(upper * 2)
        bqm.offset = offset

        def dimod_matrix():
            ldata, (irow, icol, qdata), _ = bqm.to_numpy_vectors()
            m = np.zeros((n, n))
            m[irow, icol] = qdata / 2
            m[icol, irow] = qdata / 2
            m[np.arange(n), np.arange(n)] = ldata
            return m

        if not np.array_equal(dimod_matrix(), _ov.PyQuboTranslator.from_ov(model).matrix):
            print(f"QUBO export n={n}: dimod's matrix differs from ours")
        peer = median(dimod_matrix)
    report(f"QUBO export n={n} ({n * (n - 1) // 2} pairs)", ours, peer, "dimod", 2)
    return dense, offset


def qubo():
    dimod = try_import("dimod")
    for n in (1000, 2000, 4000):
        dense, offset = qubo_export(dimod, n)
        if n != QUBO_N:
            continue
        ours = median(lambda: _ov.PyQuboTranslator.to_ov(dense, offset, None, None, None))
        peer = None
        if dimod:
            def dimod_build():
                b = dimod.BinaryQuadraticModel(dimod.BINARY)
                b.add_linear_from_array(np.diag(dense).copy())
                b.add_quadratic_from_dense(dense - np.diag(np.diag(dense)))
                b.offset = offset
                return b

            peer = median(dimod_build)
        report("QUBO import", ours, peer, "dimod", 1)
        floor = median(lambda: dense.sum())
        print(f"QUBO import: one read of the matrix {floor}; ours / read {ours.cpu / floor.cpu:.2f} CPU, "
              f"{ours.wall / floor.wall:.2f} wall (target <= 4)")


def bqm():
    """`PyBqmTranslator.from_ov` against the floor for its result: the same
    values as NumPy arrays turned into Python lists with `tolist()`."""
    rng = np.random.default_rng(7)
    n = QUBO_N
    rows, cols = np.triu_indices(n, 1)
    quads = rng.uniform(-1, 1, rows.size)
    linears = rng.uniform(-1, 1, n)
    names = [f"x_{i}" for i in range(n)]
    model = _ov.PyBqmTranslator.to_ov(names, _ov.PyVtype.Binary, 1.5, linears, np.arange(n, dtype=np.uint64), quads,
                                      rows.astype(np.uint64), cols.astype(np.uint64), "b")
    result = _ov.PyBqmTranslator.from_ov(model)
    offset, lin, quad, r, c, _, got_names = result
    arrays = (np.array(lin), np.array(quad), np.array(r, dtype=np.int32), np.array(c, dtype=np.int32),
              np.array(got_names))
    if (not np.array_equal(arrays[0], linears) or got_names != names
            or sorted(zip(r, c, quad)) != sorted(zip(rows.tolist(), cols.tolist(), quads.tolist()))):
        print("BQM export: the lists differ from the model's terms")

    def floor():
        return offset, *(a.tolist() for a in arrays)

    ours = median(lambda: _ov.PyBqmTranslator.from_ov(model))
    floor_time = median(floor)
    print(f"BQM export ({n} variables, {rows.size} pairs): ours {ours}, floor (tolist) {floor_time}, "
          f"ours / floor {ours.cpu / floor_time.cpu:.2f} CPU (target <= 1.5)")


def main():
    # Arguments choose parts: text, qubo, bqm (default all).
    parts = sys.argv[1:] or ["text", "qubo", "bqm"]
    if "text" in parts:
        with tempfile.TemporaryDirectory() as workdir:
            text_formats(workdir)
    if "qubo" in parts:
        qubo()
    if "bqm" in parts:
        bqm()


main()
