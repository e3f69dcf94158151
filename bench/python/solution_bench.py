"""Cost of building and evaluating solutions, against dimod installed from PyPI
in the same run (`make bench` installs it into build/bench-peers; when it
cannot be imported it is skipped).

Work measured (each figure the median of 5 runs):
- W1 from_counts: 100 binary variables; 10^5 distinct random 100-character
  bit strings (seeded) with counts 1-100; a model with linear terms, 500
  random pairs and 5 constraints of 20 variables <= 10. Ours:
  `PySolution.from_counts(..., model, ...)`, which also evaluates. dimod: the
  strings to an int8 array with NumPy (timed), then `SampleSet.from_samples_cqm`.
  Then the same strings with the model's objective alone (no constraints),
  against `SampleSet.from_samples` with the energies of dimod's `energies`
  (target: at least 3 times faster), and without a model, against
  `SampleSet.from_samples` alone (target: at least 2 times faster).
- W2 from_arrays: 1000 binary variables, a 10^5 x 1000 float64 0/1 array,
  once with all rows distinct and once with rows drawn from 10^3 distinct
  ones. dimod: `SampleSet.from_samples(..., 'BINARY', energy=zeros).aggregate()`.
  The ratio is over the two arrays together.
- W3 evaluation: a model of 1000 binary variables, 5000 pairs and 10
  constraints of 100 terms <= 50, evaluated on 10^4 random samples.
  Ours: `PyModel.evaluate(sol)`; dimod: `SampleSet.from_samples_cqm(ss, cqm)`.
- W4 evaluation of many samples: the unconstrained model of W1 (100 binary
  variables, 500 pairs) on 10^5 random samples. Ours: `PyModel.evaluate`;
  dimod: `BinaryQuadraticModel.energies` of an int8 array (target: at least 4
  times faster).
- W5 evaluation as the model grows: n binary variables in 4 random pairs each
  (and linearly), 2,000 random samples, n = 5,000 and 20,000. The time at
  20,000 over the time at 5,000 (target: at most 4.4, near the 4 of the
  model's growth), from Python and natively (`BM_EvaluateSparseQuadratic` of
  build/bench/evaluate_bench, the median of 5 repetitions, when it is built),
  beside the growth of only reading the sample columns once
  (`BM_SparseColumnsReadOnly`), the floor of any evaluation's. Each also
  with the caches emptied before every repetition (`evict_caches`; natively
  the `...Cold` benchmarks): where the last-level cache holds the smaller
  model's samples but not the larger's, the warm figures measure the cache
  and the cold ones the work.
- W6 the constructors by shape: random binary samples of 10^5 x 100, 10^6 x
  20 (all rows distinct) and 10^3 x 10^4 (samples x variables), as a dict of
  bit strings with counts 1-99 for `from_counts` and as a float64 array for
  `from_arrays`. Without a model, against `SampleSet.from_samples` with zero
  energies (for the strings, their conversion to an int8 array is timed too;
  target: at least 1.5 times faster). With evaluation, against
  `SampleSet.from_samples` with the energies of dimod's `energies`: a model of
  the variables with linear terms and random pairs (5 per variable, at most a
  quarter of all pairs), given to `from_counts`, and given to `from_arrays`
  whose result `PyModel.evaluate` then evaluates (target: at least 3 times
  faster).
"""
import json
import subprocess
import random
import statistics
import sys
import time

import numpy as np

from peers import ROOT, evict_caches  # noqa: E402  (also puts the peer packages on the path)

import _ov

REPEAT = 5


def median_time(fn, cold=False):
    times = []
    for _ in range(REPEAT):
        if cold:
            evict_caches()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def models(n_vars, n_pairs, constraints, terms, rhs, seed):
    """The same model for both libraries: (PyModel, dimod CQM or None). Without
    constraints the second is dimod's BinaryQuadraticModel of the objective."""
    rng = random.Random(seed)
    linear = [rng.uniform(-1, 1) for _ in range(n_vars)]
    pairs = {}
    while len(pairs) < n_pairs:
        i, j = rng.sample(range(n_vars), 2)
        pairs[(min(i, j), max(i, j))] = rng.uniform(-1, 1)
    rows = [(rng.sample(range(n_vars), terms), [rng.uniform(0, 1) for _ in range(terms)])
            for _ in range(constraints)]

    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(n_vars)]
    m.objective = (_ov.quicksum(c * v for c, v in zip(linear, x))
                   + _ov.quicksum(b * x[i] * x[j] for (i, j), b in pairs.items()))
    for k, (ids, cs) in enumerate(rows):
        m.add_constraint(_ov.quicksum(c * x[i] for i, c in zip(ids, cs)) <= rhs, f"c{k}")

    try:
        import dimod
    except ImportError:
        return m, None
    cqm = dimod.ConstrainedQuadraticModel()
    obj = dimod.BinaryQuadraticModel("BINARY")
    for i, c in enumerate(linear):
        obj.add_linear(f"x{i}", c)
    for (i, j), b in pairs.items():
        obj.add_quadratic(f"x{i}", f"x{j}", b)
    if constraints == 0:
        return m, obj
    cqm.set_objective(obj)
    for k, (ids, cs) in enumerate(rows):
        cqm.add_constraint_from_iterable([(f"x{i}", c) for i, c in zip(ids, cs)], "<=", rhs, label=f"c{k}")
    return m, cqm


def report(name, ours, peer, target=None):
    if peer is None:
        print(f"{name}: ours {ours * 1e3:.1f} ms; dimod not available")
        return
    goal = f" (target >= {target}x)" if target else ""
    print(f"{name}: ours {ours * 1e3:.1f} ms, dimod {peer * 1e3:.1f} ms, ratio {peer / ours:.2f}x{goal}")


def w1():
    n_vars, n_strings = 100, 100_000
    model, cqm = models(n_vars, 500, 5, 20, 10, seed=1)
    rng = np.random.default_rng(1)
    bits = rng.integers(0, 2, size=(n_strings, n_vars), dtype=np.uint8)
    bits = np.unique(bits, axis=0)
    strings = ["".join(map(str, row)) for row in bits.tolist()]
    counts = rng.integers(1, 101, size=len(strings)).tolist()
    data = dict(zip(strings, counts))
    labels = [f"x{i}" for i in range(n_vars)]

    ours = median_time(lambda: _ov.PySolution.from_counts(data, None, model, None, None, "LTR", None, labels))
    if cqm is None:
        return report("W1 from_counts", ours, None)
    import dimod

    def peer():
        arr = (np.frombuffer("".join(data).encode(), dtype=np.uint8).reshape(len(data), n_vars) - 48)
        arr = arr.astype(np.int8)
        return dimod.SampleSet.from_samples_cqm((arr, labels), cqm,
                                                num_occurrences=np.fromiter(data.values(), dtype=np.int64))

    report("W1 from_counts", ours, median_time(peer))

    plain, bqm = models(n_vars, 500, 0, 0, 0, seed=1)
    env = plain.environment
    ours_evaluated = median_time(lambda: _ov.PySolution.from_counts(data, None, plain, None, None, "LTR", None, labels))
    ours_bare = median_time(lambda: _ov.PySolution.from_counts(data, env, None, None, None, "LTR", None, labels))

    def peer_arrays(energies):
        arr = (np.frombuffer("".join(data).encode(), dtype=np.uint8).reshape(len(data), n_vars) - 48)
        arr = arr.astype(np.int8)
        energy = bqm.energies((arr, labels)) if energies else np.zeros(len(arr))
        return dimod.SampleSet.from_samples((arr, labels), "BINARY", energy=energy,
                                            num_occurrences=np.fromiter(data.values(), dtype=np.int64))

    report("W1 from_counts with evaluation", ours_evaluated, median_time(lambda: peer_arrays(True)), 3)
    report("W1 from_counts without model", ours_bare, median_time(lambda: peer_arrays(False)), 2)


def w2():
    n_vars, n_rows = 1000, 100_000
    env = _ov.PyEnvironment()
    for i in range(n_vars):
        _ov.PyVariable(f"x{i}", _ov.PyVtype.Binary, env=env)
    labels = [f"x{i}" for i in range(n_vars)]
    rng = np.random.default_rng(2)
    try:
        import dimod
    except ImportError:
        dimod = None
    total_ours = total_peer = 0.0
    for kind in ("distinct", "drawn"):
        if kind == "distinct":
            arr = rng.integers(0, 2, size=(n_rows, n_vars)).astype(np.float64)
        else:
            pool = rng.integers(0, 2, size=(1000, n_vars)).astype(np.float64)
            arr = pool[rng.integers(0, 1000, size=n_rows)]
        ours = median_time(lambda: _ov.PySolution.from_arrays(arr, None, env, None, None, None, None, None, None))
        total_ours += ours
        if dimod is not None:
            zeros = np.zeros(n_rows)
            peer = median_time(lambda: dimod.SampleSet.from_samples((arr, labels), "BINARY", energy=zeros).aggregate())
            total_peer += peer
            print(f"  W2 {kind}: ours {ours * 1e3:.1f} ms, dimod {peer * 1e3:.1f} ms")
        del arr
    report("W2 from_arrays", total_ours, total_peer if dimod is not None else None)


def random_samples(model, n_vars, n_samples, seed):
    """Random 0/1 samples of the model's variables x0, x1, ...: (the array,
    the labels, our solution of it)."""
    arr = np.random.default_rng(seed).integers(0, 2, size=(n_samples, n_vars)).astype(np.float64)
    labels = [f"x{i}" for i in range(n_vars)]
    return arr, labels, _ov.PySolution.from_arrays(arr, labels, model.environment, None, None, None, None, None, None)


def w3():
    n_vars, n_samples = 1000, 10_000
    model, cqm = models(n_vars, 5000, 10, 100, 50, seed=3)
    arr, labels, sol = random_samples(model, n_vars, n_samples, 3)
    ours = median_time(lambda: model.evaluate(sol))
    if cqm is None:
        return report("W3 evaluate", ours, None)
    import dimod
    ss = dimod.SampleSet.from_samples((arr.astype(np.int8), labels), "BINARY", energy=np.zeros(n_samples))
    report("W3 evaluate", ours, median_time(lambda: dimod.SampleSet.from_samples_cqm(ss, cqm)))


def w4():
    n_vars, n_samples = 100, 100_000
    model, bqm = models(n_vars, 500, 0, 0, 0, seed=1)
    arr, labels, sol = random_samples(model, n_vars, n_samples, 4)
    ours = median_time(lambda: model.evaluate(sol))
    if bqm is None:
        return report("W4 evaluate 10^5 samples", ours, None)
    arr8 = arr.astype(np.int8)
    report("W4 evaluate 10^5 samples", ours, median_time(lambda: bqm.energies((arr8, labels))), 4)


def w5():
    times, cold = {}, {}
    for n_vars in (5_000, 20_000):
        model, _ = models(n_vars, 4 * n_vars, 0, 0, 0, seed=5)
        _, _, sol = random_samples(model, n_vars, 2_000, 5)
        times[n_vars] = median_time(lambda: model.evaluate(sol))
        cold[n_vars] = median_time(lambda: model.evaluate(sol), cold=True)
    for what, t in (("W5 evaluate 2,000 samples", times), ("W5 evaluate 2,000 samples, cold caches", cold)):
        print(f"{what}: n=5,000 {t[5_000] * 1e3:.1f} ms, n=20,000 {t[20_000] * 1e3:.1f} ms, "
              f"ratio {t[20_000] / t[5_000]:.2f} (target <= 4.4)")
    for what, name in (("W5 native", "BM_EvaluateSparseQuadratic"),
                       ("W5 native, cold caches", "BM_EvaluateSparseQuadraticCold"),
                       ("W5 floor (the sample columns read once, nothing else)", "BM_SparseColumnsReadOnly"),
                       ("W5 floor, cold caches", "BM_SparseColumnsReadOnlyCold")):
        native = native_sparse_times(name)
        if native is not None:
            print(f"{what}: n=5,000 {native[5_000]:.1f} ms, n=20,000 {native[20_000]:.1f} ms, "
                  f"ratio {native[20_000] / native[5_000]:.2f}")


def native_sparse_times(name):
    """Median milliseconds of the native benchmark `name` by n, or None."""
    exe = ROOT / "build" / "bench" / "evaluate_bench"
    if not exe.exists():
        return None
    out = subprocess.run([str(exe), f"--benchmark_filter=^{name}/", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    return {int(b["run_name"].split("/")[1]): b["real_time"] for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"}


W6_SHAPES = ((100_000, 100), (1_000_000, 20), (1_000, 10_000))


def w6_samples(n_samples, n_vars, seed):
    """Random 0/1 rows as a uint8 array; with 20 variables every row differs."""
    rng = np.random.default_rng(seed)
    if n_vars <= 20:
        ints = rng.choice(2 ** n_vars, n_samples, replace=False)
        return ((ints[:, None] >> np.arange(n_vars)[::-1]) & 1).astype(np.uint8)
    return rng.integers(0, 2, size=(n_samples, n_vars), dtype=np.uint8)


def w6_workloads():
    """The W6 work by shape: (the shape's label, the model, dimod's model of
    its objective or None, the samples as a float64 array and as a dict of
    bit strings with counts, the labels)."""
    for n_samples, n_vars in W6_SHAPES:
        shape = f"{n_samples:.0e} x {n_vars:.0e}".replace("e+0", "e")
        n_pairs = min(5 * n_vars, n_vars * (n_vars - 1) // 4)
        model, bqm = models(n_vars, n_pairs, 0, 0, 0, seed=6)
        bits = w6_samples(n_samples, n_vars, 6)
        arr = bits.astype(np.float64)
        data = dict(zip(("".join(map(str, row)) for row in bits.tolist()),
                        np.random.default_rng(7).integers(1, 100, size=n_samples).tolist()))
        del bits
        yield shape, model, bqm, arr, data, [f"x{i}" for i in range(n_vars)]


def w6_calls(model, bqm, arr, data, labels, dimod):
    """The W6 calls of one workload by name: (ours, dimod's or None)."""
    env = model.environment
    n_vars = len(labels)

    def arrays(m=None):
        return _ov.PySolution.from_arrays(arr, labels, None if m else env, m, None, None, None, None, None)

    ours = {
        "from_counts": lambda: _ov.PySolution.from_counts(data, env, None, None, None, "LTR", None, labels),
        "from_arrays": arrays,
        "from_counts with evaluation": lambda: _ov.PySolution.from_counts(data, None, model, None, None, "LTR",
                                                                          None, labels),
        "from_arrays with evaluation": lambda: model.evaluate(arrays(model)),
    }
    if dimod is None:
        return ours, None

    def strings_to_array():
        raw = np.frombuffer("".join(data).encode(), dtype=np.uint8).reshape(len(data), n_vars)
        return (raw - 48).astype(np.int8)

    def peer(samples, energies, counts=None):
        energy = bqm.energies((samples, labels)) if energies else np.zeros(len(samples))
        return dimod.SampleSet.from_samples((samples, labels), "BINARY", energy=energy, num_occurrences=counts)

    def counts_array():
        return np.fromiter(data.values(), dtype=np.int64, count=len(data))

    theirs = {
        "from_counts": lambda: peer(strings_to_array(), False, counts_array()),
        "from_arrays": lambda: peer(arr, False),
        "from_counts with evaluation": lambda: peer(strings_to_array(), True, counts_array()),
        "from_arrays with evaluation": lambda: peer(arr, True),
    }
    return ours, theirs


def w6():
    try:
        import dimod
    except ImportError:
        dimod = None
    for shape, model, bqm, arr, data, labels in w6_workloads():
        ours, theirs = w6_calls(model, bqm, arr, data, labels, dimod)
        ours = {what: median_time(fn) for what, fn in ours.items()}
        theirs = {what: median_time(fn) for what, fn in theirs.items()} if theirs else None
        for what, t in ours.items():
            report(f"W6 {what} {shape}", t, theirs[what] if theirs else None, 3 if "evaluation" in what else 1.5)
        del arr, data


if __name__ == "__main__":
    # Workloads by name (w1 ... w6) run alone; none named runs them all.
    chosen = sys.argv[1:] or ["w1", "w2", "w3", "w4", "w5", "w6"]
    for name in chosen:
        globals()[name]()
