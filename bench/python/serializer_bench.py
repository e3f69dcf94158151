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
"""
import random
import statistics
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


if __name__ == "__main__":
    main()
    many_variables()
