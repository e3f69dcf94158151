"""Throughput of encoding and decoding a model, in GB/s of the blob.

Work measured: a model of 1,415 binary variables whose objective holds every
pair of them once (1,000,405 quadratic terms, pseudo-random biases; about
10 MB encoded without compression). `encode(compress=False)` and
`PyModel.decode` of that blob ("raw"), then the same with zstd at level 3
("zstd"; the rate is still counted in bytes of the raw blob, so the two lines
compare). Targets for the raw lines: at least 2.0 GB/s encoding and 1.2 GB/s
decoding. A copy of the raw blob (`bytearray`) is printed beside them as the
ceiling of this machine.

Each figure is the best of several runs.

Then decoding a model with many variables, where rebuilding the environment
dominates: 10^6 binary variables x0 .. x999999, an objective of 10^6 linear
terms and 1,999,997 quadratic terms (each variable paired with the next two
ids; pseudo-random biases), about 47 MB encoded without compression.
`PyModel.decode` of that blob, median of 5 runs, in ns per variable and GB/s
of the raw blob; targets at most 200 ns per variable and at least 0.15 GB/s.

Then the memory of decoding a large compressed model: 16,000 constraints
x_a + 2 x_b - x_c <= 1 over 16,000 binary variables (a, b, c drawn at
random), about 1.1 MB compressed at level 3 and 1.73 GB raw (each left side's
dense lists run to its highest id). In a child process of its own each:
`PyModel.decode` of the compressed blob: its peak memory (VmHWM) and the
memory it holds afterwards with the model (VmRSS), the decoded model's
memory, each above the process's memory with the blob loaded; and
`PyModel.decode` of the raw blob, for its time. Target: the compressed
decode's peak at most the decoded model's memory plus 200 MB. Both times
are printed beside it (median of 5 decodes in the child). `python
serializer_bench.py streamed` prints only this figure.

Then decoding a compressed model just above the size from which a
compressed model may be read streamed (64 MiB raw), where it is nearly all
objective: 3,800 binary variables, an objective of all 7,218,100 pairs of
them (pseudo-random biases), about 72 MB raw, compressed at level 3.
`PyModel.decode` of that blob in child processes, ours alternating with the
previous build's (its Python given as `python serializer_bench.py threshold
PYTHON`, or in OV_BENCH_PREVIOUS), 5 of each; each child decodes 3 times and
reports its median. Target: ours / previous at most 1.05 (median of the
children). Without a previous build only our time prints.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

from peers import best  # noqa: E402

import _ov  # noqa: E402

N_VARS = 1415
REPEAT = 7


def build_model():
    rng = random.Random(26)
    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(N_VARS)]
    m.objective = _ov.quicksum(rng.uniform(-1, 1) * x[i] * x[j]
                               for i in range(N_VARS) for j in range(i + 1, N_VARS))
    return m


def main():
    m = build_model()
    raw = m.encode(compress=False)
    size = len(raw)
    print(f"model: {N_VARS} binaries, all pairs; raw blob {size / 1e6:.1f} MB")

    def rate(seconds):
        return size / seconds / 1e9

    copy = best(lambda: bytearray(raw), REPEAT)
    print(f"{'copy of the blob':<22} {rate(copy):6.2f} GB/s")

    enc = best(lambda: m.encode(compress=False), REPEAT)
    dec = best(lambda: _ov.PyModel.decode(raw), REPEAT)
    print(f"{'encode raw':<22} {rate(enc):6.2f} GB/s   (target >= 2.0)")
    print(f"{'decode raw':<22} {rate(dec):6.2f} GB/s   (target >= 1.2)")

    packed = m.encode(compress=True, level=3)
    enc_z = best(lambda: m.encode(compress=True, level=3), REPEAT)
    dec_z = best(lambda: _ov.PyModel.decode(packed), REPEAT)
    print(f"{'encode zstd':<22} {rate(enc_z):6.2f} GB/s   ({len(packed) / 1e6:.1f} MB)")
    print(f"{'decode zstd':<22} {rate(dec_z):6.2f} GB/s")


def many_variables_model(n):
    rng = np.random.default_rng(1)
    rows = np.concatenate([np.arange(n - 1), np.arange(n - 2)]).astype(np.uint64)
    cols = np.concatenate([np.arange(1, n), np.arange(2, n)]).astype(np.uint64)
    return _ov.PyBqmTranslator.to_ov([f"x{i}" for i in range(n)], _ov.PyVtype.Binary, 0.0, rng.uniform(-1, 1, n),
                                     np.arange(n, dtype=np.uint64), rng.uniform(-1, 1, rows.size), rows, cols, "b")


def many_variables(n=10**6, runs=5):
    raw = many_variables_model(n).encode(compress=False)
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        _ov.PyModel.decode(raw)
        times.append(time.perf_counter() - t0)
    t = statistics.median(times)
    print(f"decode, {n} variables ({len(raw) / 1e6:.1f} MB raw): {t * 1e3:.0f} ms, {t / n * 1e9:.0f} ns per variable "
          f"(target <= 200), {len(raw) / t / 1e9:.3f} GB/s (target >= 0.15)")


def rows_model(rows=16_000, n=16_000, seed=5):
    rng = random.Random(seed)
    m = _ov.PyModel("rows", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(n)]
    for k in range(rows):
        a, b, c = rng.sample(range(n), 3)
        m.add_constraint(x[a] + 2 * x[b] - x[c] <= 1, f"c{k}")
    return m


# Run in a child: decodes the blob in the file, once for the memory and then
# for the time, and prints the memory before, the peak, the memory held with
# the model, and the median time.
CHILD = """
import gc, statistics, sys, time
import _ov
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
with open(sys.argv[1], "rb") as f:
    blob = f.read()
if sys.argv[2] == "raw":
    blob = _ov.PyModel.decode(blob).encode(compress=False)
gc.collect()
before = status("VmRSS:")
t0 = time.perf_counter()
model = _ov.PyModel.decode(blob)
first = time.perf_counter() - t0
gc.collect()
peak, held = status("VmHWM:"), status("VmRSS:")
times = [first]
for _ in range(4):
    t0 = time.perf_counter()
    _ov.PyModel.decode(blob)
    times.append(time.perf_counter() - t0)
print(before, peak, held, statistics.median(times))
"""


def streamed():
    packed = rows_model().encode(compress=True, level=3)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.bin")
        with open(path, "wb") as f:
            f.write(packed)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))

        def child(form):
            out = subprocess.run([sys.executable, "-c", CHILD, path, form], env=env, check=True,
                                 capture_output=True, text=True).stdout.split()
            before, peak, held = (int(v) for v in out[:3])
            return peak - before, held - before, float(out[3])

        peak, model_mb, t_packed = child("packed")
        _, _, t_raw = child("raw")
    print(f"decode zstd, 16000 rows x 3 terms over 16000 variables ({len(packed) / 1e6:.1f} MB compressed): "
          f"peak {peak / 1e6:.0f} MB above the blob, decoded model {model_mb / 1e6:.0f} MB: "
          f"{(peak - model_mb) / 1e6:+.0f} MB (target <= +200 MB); {t_packed:.2f} s, "
          f"from the raw bytes {t_raw:.2f} s")


def objective_model(n=3800, seed=7):
    rng = np.random.default_rng(seed)
    rows, cols = (a.astype(np.uint64) for a in np.triu_indices(n, 1))
    return _ov.PyBqmTranslator.to_ov([f"x{i}" for i in range(n)], _ov.PyVtype.Binary, 0.0, rng.uniform(-1, 1, n),
                                     np.arange(n, dtype=np.uint64), rng.uniform(-1, 1, rows.size), rows, cols, "o")


# Run in a child of either build: the median of 3 decodes of the blob in the
# file.
DECODE_CHILD = """
import statistics, sys, time
import _ov
with open(sys.argv[1], "rb") as f:
    blob = f.read()
times = []
for _ in range(3):
    t0 = time.perf_counter()
    _ov.PyModel.decode(blob)
    times.append(time.perf_counter() - t0)
print(statistics.median(times))
"""


def threshold(previous=None, runs=5):
    model = objective_model()
    raw_size = len(model.encode(compress=False))
    packed = model.encode(compress=True, level=3)
    del model
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.bin")
        with open(path, "wb") as f:
            f.write(packed)
        ours_env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        previous_env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}

        def child(python, env):
            out = subprocess.run([python, "-c", DECODE_CHILD, path], env=env, check=True, capture_output=True,
                                 text=True).stdout
            return float(out)

        ours, theirs = [], []
        for _ in range(runs):
            ours.append(child(sys.executable, ours_env))
            if previous:
                theirs.append(child(previous, previous_env))
    t = statistics.median(ours)
    line = (f"decode zstd, objective of 7218100 pairs ({raw_size / 1e6:.1f} MB raw, {len(packed) / 1e6:.1f} MB "
            f"compressed): {t * 1e3:.0f} ms")
    if theirs:
        p = statistics.median(theirs)
        line += f", previous build {p * 1e3:.0f} ms, ratio {t / p:.3f} (target <= 1.05)"
    print(line)


if __name__ == "__main__":
    previous = os.environ.get("OV_BENCH_PREVIOUS")
    if sys.argv[1:2] == ["streamed"]:
        streamed()
    elif sys.argv[1:2] == ["threshold"]:
        threshold(sys.argv[2] if len(sys.argv) > 2 else previous)
    else:
        main()
        many_variables()
        streamed()
        threshold(previous)
