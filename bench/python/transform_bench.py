"""The model transformation from Python: the pass manager's run of the
constrained-to-unconstrained pipeline and the mapping back of its solutions,
against the same work done natively and against qiskit-optimization.

Workload (the seeded model of bench/core/transform/transform_workload.h,
rebuilt here from the same splitmix64 stream): at scale s, n = 10^4·s
variables (80% binary, 10% spin, 10% integer in [-8, 7]), a Max objective of
one linear term per variable and 2n random pairs, and 10^3·s constraints of
20 variables each, comparators cycling <=, >=, ==.

Work measured:
- run: `PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)]).run(model)`
  at s = 1, against `BM_ConstrainedToUnconstrainedRun/1` of
  build/bench/transform_bench (target: at most 1.5 times the native run);
- map back: `backwards` of a 100-sample random solution of the rewritten
  model, against `BM_MapBack/1/100`;
- growth: mapping back (which ends with the evaluation on the input model)
  at s = 4 against s = 1, from Python with 100 samples, and natively
  (`BM_MapBack` and `BM_EvaluateMappedOnInput`, 100 and 1,000 samples, the
  median of 5 repetitions) (target: at most 4.4, near the 4 of the
  workload's growth), beside the growth of its floor
  (`BM_MapBackColumnsReadOnly`: the mapped solution's columns read once);
  each again with the caches emptied before every repetition (natively the
  `...Cold` benchmarks): where the last-level cache holds the smaller scale's
  solutions but not the larger's, the warm figures measure the cache and
  the cold ones the work;
- qiskit-optimization: its `QuadraticProgramToQubo` (penalty 10) converting
  the s = 0.1 model, spin variables made binary (it has no spins), and its
  `interpret` of the same 100 samples, against our run and mapping back of
  that model (target: at least 20 times faster). Installed from PyPI into
  build/bench-peers by `make bench`; skipped when it cannot be imported;
- pipeline growth: a loop of `PyPipeline.add` appending n = 4,096 and
  16,384 change-sense passes one at a time to an empty pipeline, beside
  `PyPipeline` built from the same list of 16,384 (target: the loop grows at
  most 5x per 4x passes). `python transform_bench.py pipeline` prints only
  this figure.

Each figure is the best of several runs.
"""
import gc
import json
import math
import random
import statistics
import subprocess
import sys
import time

from peers import ROOT, best  # noqa: E402  (also puts the peer packages on the path)

import _ov  # noqa: E402

PENALTY = 10.0
SAMPLES = 100
MASK = (1 << 64) - 1


class Rng:
    """The workload's splitmix64 stream."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, k):
        return self.next() % k

    def coefficient(self, magnitude):
        c = 1.0 + self.below(magnitude)
        return -c if self.below(2) == 1 else c


def kind(i):
    r = i % 10
    return "binary" if r < 8 else "spin" if r == 8 else "integer"


RANGES = {"binary": (0.0, 1.0), "spin": (-1.0, 1.0), "integer": (-8.0, 7.0)}


def workload(n, m, seed=1):
    """The workload as plain data: kinds, linear biases, pairs and rows."""
    rng = Rng(seed)
    kinds = [kind(i) for i in range(n)]
    linear = [rng.coefficient(9) for _ in range(n)]
    pairs = []
    for _ in range(2 * n):
        i = rng.below(n)
        j = rng.below(n)
        while j == i:
            j = rng.below(n)
        pairs.append((i, j, rng.coefficient(9)))
    rows = []
    for k in range(m):
        row = []
        lo = hi = 0.0
        while len(row) < 20:
            v = rng.below(n)
            if any(u == v for u, _ in row):
                continue
            c = rng.coefficient(5)
            row.append((v, c))
            a, b = RANGES[kinds[v]]
            lo += min(c * a, c * b)
            hi += max(c * a, c * b)
        rows.append((row, "<=" if k % 3 == 0 else ">=" if k % 3 == 1 else "==", math.floor((lo + hi) / 2.0)))
    return kinds, linear, pairs, rows


VTYPES = {"binary": _ov.PyVtype.Binary, "spin": _ov.PyVtype.Spin, "integer": _ov.PyVtype.Integer}


def ov_model(data, spins_binary=False):
    kinds, linear, pairs, rows = data
    m = _ov.PyModel("transform-workload", _ov.PySense.Max, None)
    x = []
    for i, k in enumerate(kinds):
        if k == "spin" and spins_binary:
            k = "binary"
        if k == "integer":
            x.append(m.add_variable(f"x{i}", VTYPES[k], -8, 7))
        else:
            x.append(m.add_variable(f"x{i}", VTYPES[k]))
    q = _ov.quicksum
    m.objective = q(c * v for c, v in zip(linear, x)) + q(c * x[i] * x[j] for i, j, c in pairs)
    for k, (row, op, rhs) in enumerate(rows):
        lhs = q(c * x[v] for v, c in row)
        con = lhs <= rhs if op == "<=" else lhs >= rhs if op == ">=" else lhs == rhs
        m.add_constraint(con, f"c{k}")
    return m


def native_times():
    """Milliseconds of the native run and mapping back at s = 1, or None."""
    exe = ROOT / "build" / "bench" / "transform_bench"
    if not exe.exists():
        return None
    out = subprocess.run([str(exe), "--benchmark_filter=^(BM_ConstrainedToUnconstrainedRun/1|BM_MapBack/1/100)$",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    times = {b["run_name"].split("/")[0]: b["real_time"] for b in json.loads(out)["benchmarks"]}
    return times["BM_ConstrainedToUnconstrainedRun"], times["BM_MapBack"]


def native_growth():
    """Median milliseconds of the native mapping back and evaluation by
    (name, scale, samples), or None."""
    exe = ROOT / "build" / "bench" / "transform_bench"
    if not exe.exists():
        return None
    wanted = "^(BM_MapBack|BM_EvaluateMappedOnInput|BM_MapBackColumnsReadOnly)(Cold)?/"
    out = subprocess.run([str(exe), f"--benchmark_filter={wanted}",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, scale, samples, *which = [p for p in b["run_name"].split("/") if not p.startswith("iterations:")]
            if which and which[0] != "0":
                continue  # the floor is that of the solution mapped back
            times[(name, int(scale), int(samples))] = b["real_time"]
    return times


def ov_times(model, repeat):
    """Seconds of our run and of our mapping back of 100 random samples, and
    that mapping back as a call, to be timed again."""
    pm = _ov.PyPassManager([_ov.PyToUnconstrainedBinaryPipeline.create(PENALTY)])
    run = best(lambda: pm.run(model), repeat)
    ir = pm.run(model)
    samples = _ov.PySolution.from_random(SAMPLES, 7, ir.model.environment, None, _ov.PySense.Min)
    map_back = lambda: pm.backwards(samples, ir)  # noqa: E731
    return run, best(map_back, repeat), map_back


def qiskit_times(data, repeat):
    """Seconds of qiskit-optimization's conversion and of its interpretation
    of 100 points, or None when it is not installed."""
    try:
        from qiskit_optimization import QuadraticProgram
        from qiskit_optimization.converters import QuadraticProgramToQubo
    except ImportError:
        return None
    kinds, linear, pairs, rows = data
    qp = QuadraticProgram("transform-workload")
    for i, k in enumerate(kinds):
        if k == "integer":
            qp.integer_var(-8, 7, f"x{i}")
        else:
            qp.binary_var(f"x{i}")
    quad = {}
    for i, j, c in pairs:
        key = (f"x{i}", f"x{j}")
        quad[key] = quad.get(key, 0.0) + c
    qp.maximize(linear={f"x{i}": c for i, c in enumerate(linear)}, quadratic=quad)
    for k, (row, op, rhs) in enumerate(rows):
        qp.linear_constraint({f"x{v}": c for v, c in row}, op, rhs, f"c{k}")
    conv = QuadraticProgramToQubo(penalty=PENALTY)
    convert = best(lambda: QuadraticProgramToQubo(penalty=PENALTY).convert(qp), repeat)
    qubo = conv.convert(qp)
    # Its variables are its own (slack and bit names differ from ours): 100
    # random points of its QUBO, as many as we map back.
    rng = random.Random(7)
    points = [[rng.randrange(2) for _ in range(qubo.get_num_vars())] for _ in range(SAMPLES)]
    interpret = best(lambda: [conv.interpret(p) for p in points], repeat)
    return convert, interpret


class Noop(_ov.PyAnalysisPass):
    """An analysis written in Python that the pipeline only holds."""
    name = "noop"
    requires = []

    def run(self, model, cache):
        return None


def pipeline_growth():
    """A loop of `PyPipeline.add` at n and 4n passes (median of 5), beside
    the pipeline built from the list of 4n."""
    # With the collector off while timed, as timeit does: its passes over the
    # young objects come at intervals that do not scale with the loop.
    def timed(fn):
        gc.disable()
        try:
            t0 = time.perf_counter()
            fn()
            return time.perf_counter() - t0
        finally:
            gc.enable()

    def add_loop(passes):
        p = _ov.PyPipeline([])
        return timed(lambda: [p.add(one) for one in passes])

    def from_list(passes):
        return timed(lambda: _ov.PyPipeline(passes))

    n = 4_096
    small = [Noop() for _ in range(n)]
    large = [Noop() for _ in range(4 * n)]
    t1 = statistics.median(add_loop(small) for _ in range(5))
    t4 = statistics.median(add_loop(large) for _ in range(5))
    built = statistics.median(from_list(large) for _ in range(5))
    print(f"pipeline: PyPipeline.add loop, {n} passes {t1 * 1e3:.1f} ms, {4 * n} passes {t4 * 1e3:.1f} ms: "
          f"{t4 / t1:.2f}x per 4x passes (target <= 5x); built from the list of {4 * n}: {built * 1e3:.1f} ms")


def main():
    pipeline_growth()
    if sys.argv[1:] == ["pipeline"]:
        return
    print("transform (constrained-to-unconstrained, penalty 10, 100 samples mapped back)")
    big = workload(10_000, 1_000)
    model = ov_model(big)
    run, back, map_back = ov_times(model, 5)
    native = native_times()
    if native is None:
        print(f"  s=1 run {run * 1e3:.1f} ms, map back {back * 1e3:.1f} ms (native benchmark not built)")
    else:
        print(f"  s=1 run {run * 1e3:.1f} ms vs native {native[0]:.1f} ms: {run * 1e3 / native[0]:.2f}x (target <= 1.5x)")
        print(f"  s=1 map back {back * 1e3:.1f} ms vs native {native[1]:.1f} ms: {back * 1e3 / native[1]:.2f}x")
    ir_model = ov_model(workload(40_000, 4_000))
    _, back4, map_back4 = ov_times(ir_model, 3)
    print(f"  map back s=1 {back * 1e3:.1f} ms, s=4 {back4 * 1e3:.1f} ms: {back4 / back:.2f}x (target <= 4.4x)")
    cold, cold4 = best(map_back, 5, cold=True), best(map_back4, 3, cold=True)
    print(f"  map back, cold caches: s=1 {cold * 1e3:.1f} ms, s=4 {cold4 * 1e3:.1f} ms: {cold4 / cold:.2f}x "
          f"(target <= 4.4x)")
    growth = native_growth()
    if growth is not None:
        for cold in ("", "Cold"):
            for name in ("BM_MapBack", "BM_EvaluateMappedOnInput"):
                for samples in (100, 1000):
                    t1, t4 = growth[(name + cold, 1, samples)], growth[(name + cold, 4, samples)]
                    print(f"  native {name + cold} {samples} samples: s=1 {t1:.1f} ms, s=4 {t4:.1f} ms: "
                          f"{t4 / t1:.2f}x (target <= 4.4x)")
            for samples in (100, 1000):
                floor = "BM_MapBackColumnsReadOnly" + cold
                t1, t4 = growth[(floor, 1, samples)], growth[(floor, 4, samples)]
                print(f"  floor{', cold caches' if cold else ''}: the mapped columns read once, {samples} samples: "
                      f"s=1 {t1:.2f} ms, s=4 {t4:.2f} ms: {t4 / t1:.2f}x")
    small = workload(1_000, 100)
    model = ov_model(small, spins_binary=True)
    run, back, _ = ov_times(model, 5)
    ours = run + back
    peer = qiskit_times(small, 3)
    if peer is None:
        print(f"  s=0.1 ours {ours * 1e3:.1f} ms; qiskit-optimization not installed, skipped")
    else:
        theirs = peer[0] + peer[1]
        print(f"  s=0.1 ours {ours * 1e3:.1f} ms vs qiskit-optimization {theirs * 1e3:.1f} ms "
              f"(convert {peer[0] * 1e3:.1f}, interpret {peer[1] * 1e3:.1f}): {theirs / ours:.1f}x faster "
              f"(target >= 20x)")


if __name__ == "__main__":
    main()
