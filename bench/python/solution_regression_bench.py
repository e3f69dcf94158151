"""Speed of solution paths against a previous build of the module: the
sample order behind a solution's tables, the constructors that append a
value at a time, filtering and the evaluation of one sample.

The previous build is another interpreter whose `_ov` is that build's: give
its python as the first argument or in OV_BASELINE_PYTHON. Its Release
benchmarks are looked for in build/bench of its tree (the tree two folders
above that python, or OV_BASELINE_BENCH), ours in build/bench of this one.
Each workload runs in a process of its own, ours and the baseline's in turn
(RUNS pairs, 7 by default or OV_REGRESSION_RUNS); a Python process builds its
data, then times the call a few times and keeps the shortest, in CPU time of
its thread, and a benchmark process reports Google Benchmark's CPU time: what
else runs on a shared machine does not count. The figure is the median over
the pairs of new / old (target: at most 1.05). With OV_BENCH_CPU set, every
process runs on that processor alone.

Work measured:
- R1 `str` of a solution of 10^5 evaluated samples of 50 binary variables
  (random rows; a model with linear terms, 200 random pairs and one
  constraint over half the variables, so samples are both feasible and not);
  natively `BM_ColumnTable` and `BM_RowTable` of solution_table_bench (10^5
  samples, 50 variables).
- R2 `PySolution.from_random` of 10^5 samples of 50 variables (binary,
  spin, integer in [-10, 10] and real in [0, 1] in turn), from the
  environment and from the model (which then evaluates: a linear objective
  over all variables); and of 10 samples of 20 binary variables, where the
  cost is the lists' allocation.
- R3 `PySolution.from_dicts` of 10^4 dicts of 50 binary variables.
- R4 `PySolution.filter` keeping every other sample of 2000 evaluated
  samples of 1000 binary variables (model: linear terms, 2000 pairs, one
  constraint).
- R5 `PyModel.evaluate_sample` of each of 20 samples of the same model: each
  sample is copied into a solution of its own, a one-value list per
  variable, so that allocating small lists is much of the cost.

Arguments after the baseline choose the workloads by name (default all).
"""
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

RUNS = int(os.environ.get("OV_REGRESSION_RUNS", "7"))
TARGET = 1.05

COMMON = """
import random, sys, time
import numpy as np
import _ov

def shortest(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.thread_time()
        fn()
        times.append(time.thread_time() - t0)
    return min(times)

def binary_model(n_vars, n_pairs, seed):
    rng = random.Random(seed)
    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(n_vars)]
    pairs = {tuple(sorted(rng.sample(range(n_vars), 2))) for _ in range(n_pairs)}
    m.objective = _ov.quicksum([rng.uniform(-1, 1) * v for v in x]
                               + [rng.uniform(-1, 1) * x[i] * x[j] for i, j in sorted(pairs)])
    m.add_constraint(_ov.quicksum(x[: n_vars // 2]) <= n_vars // 4, "c0")
    return m

def evaluated(model, n_vars, n_samples, seed):
    arr = np.random.default_rng(seed).integers(0, 2, size=(n_samples, n_vars)).astype(np.float64)
    labels = [f"x{i}" for i in range(n_vars)]
    plain = _ov.PySolution.from_arrays(arr, labels, model.environment, None, None, None, None, None, None)
    return model.evaluate(plain)

def mixed_model(n_vars):
    m = _ov.PyModel("mixed", _ov.PySense.Min, None)
    kinds = [(_ov.PyVtype.Binary, None, None), (_ov.PyVtype.Spin, None, None),
             (_ov.PyVtype.Integer, -10, 10), (_ov.PyVtype.Real, 0.0, 1.0)]
    x = []
    for i in range(n_vars):
        vtype, lower, upper = kinds[i % 4]
        x.append(m.add_variable(f"v{i}", vtype, lower=lower, upper=upper))
    m.objective = _ov.quicksum((i % 7 - 3) * v for i, v in enumerate(x))
    return m
"""

# name: (what, set-up, the timed call, repeats in a process)
WORKLOADS = {
    "str": ("R1 str of 1e5 evaluated samples x 50 variables",
            "s = evaluated(binary_model(50, 200, 1), 50, 100_000, 1)",
            "str(s)", 5),
    "from_random": ("R2 from_random 1e5 x 50 from the environment",
                    "env = mixed_model(50).environment",
                    "_ov.PySolution.from_random(100_000, 7, env, None, None)", 5),
    "from_random_model": ("R2 from_random 1e5 x 50 with the model",
                          "m = mixed_model(50)",
                          "_ov.PySolution.from_random(100_000, 7, None, m, None)", 5),
    "from_random_small": ("R2 from_random 10 x 20",
                          "env = binary_model(20, 0, 2).environment",
                          "_ov.PySolution.from_random(10, 7, env, None, None)", 101),
    "from_dicts": ("R3 from_dicts 1e4 x 50",
                   "m = binary_model(50, 0, 3); env = m.environment\n"
                   "rng = np.random.default_rng(3)\n"
                   "dicts = [dict(zip([f'x{i}' for i in range(50)], row))"
                   " for row in rng.integers(0, 2, size=(10_000, 50)).tolist()]",
                   "_ov.PySolution.from_dicts(dicts, env, None, None, None, None, None, None)", 5),
    "filter": ("R4 filter of 2000 samples x 1000 variables",
               "s = evaluated(binary_model(1000, 2000, 4), 1000, 2000, 4)\n"
               "def every_other():\n"
               "    flip = [False]\n"
               "    def keep(view):\n"
               "        flip[0] = not flip[0]\n"
               "        return flip[0]\n"
               "    return keep",
               "s.filter(every_other())", 7),
    "evaluate_sample": ("R5 evaluate_sample of 20 samples x 1000 variables",
                        "m = binary_model(1000, 2000, 5); s = evaluated(m, 1000, 20, 5)\n"
                        "views = [s[i].sample for i in range(len(s))]",
                        "[m.evaluate_sample(v) for v in views]", 7),
}

# name: (what, benchmark binary, benchmark name)
NATIVE = {
    "column_table": ("R1 BM_ColumnTable", "solution_table_bench", "BM_ColumnTable"),
    "row_table": ("R1 BM_RowTable", "solution_table_bench", "BM_RowTable"),
}


def child_code(setup, call, repeat):
    return f"{COMMON}\n{setup}\nprint(shortest(lambda: {call}, {repeat}))\n"


# NumPy's BLAS threads would spin beside the work on a machine others share.
CHILD_ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def run(python, code):
    out = subprocess.run([python, "-c", code], capture_output=True, text=True, env=CHILD_ENV)
    if out.returncode != 0:
        sys.exit(f"{python} failed:\n{out.stderr}")
    return float(out.stdout.split()[-1])


def run_native(bench_dir, binary, name):
    """Google Benchmark's CPU time of one benchmark, in seconds."""
    out = subprocess.run([str(bench_dir / binary), f"--benchmark_filter=^{name}$", "--benchmark_format=json"],
                         capture_output=True, text=True, env=CHILD_ENV)
    if out.returncode != 0:
        sys.exit(f"{bench_dir / binary} failed:\n{out.stderr}")
    (result,) = json.loads(out.stdout)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[result["time_unit"]]
    return result["cpu_time"] * scale


def shown(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:.1f} us"


def report(what, new_old):
    new = [n for n, _ in new_old]
    old = [o for _, o in new_old]
    ratio = statistics.median(n / o for n, o in new_old)
    print(f"{what}: new {shown(statistics.median(new))}, old {shown(statistics.median(old))}, "
          f"new/old {ratio:.3f} (target <= {TARGET}), pairs {' '.join(f'{n / o:.2f}' for n, o in new_old)}",
          flush=True)


def main(argv):
    baseline = os.environ.get("OV_BASELINE_PYTHON")
    if argv and argv[0] not in WORKLOADS and argv[0] not in NATIVE:
        baseline, argv = argv[0], argv[1:]
    if not baseline:
        sys.exit("give the baseline's python as the first argument or in OV_BASELINE_PYTHON")
    if os.environ.get("OV_BENCH_CPU"):
        os.sched_setaffinity(0, {int(os.environ["OV_BENCH_CPU"])})
    baseline_bench = Path(os.environ.get("OV_BASELINE_BENCH", Path(baseline).parents[2] / "build" / "bench"))
    own_bench = ROOT / "build" / "bench"
    for name in argv or [*WORKLOADS, *NATIVE]:
        if name in NATIVE:
            what, binary, bench = NATIVE[name]
            if not (own_bench / binary).exists() or not (baseline_bench / binary).exists():
                print(f"{what}: skipped, {binary} is not built in {own_bench} and {baseline_bench}")
                continue
            report(what, [(run_native(own_bench, binary, bench), run_native(baseline_bench, binary, bench))
                          for _ in range(RUNS)])
            continue
        what, setup, call, repeat = WORKLOADS[name]
        code = child_code(setup, call, repeat)
        report(what, [(run(sys.executable, code), run(baseline, code)) for _ in range(RUNS)])

if __name__ == "__main__":
    main(sys.argv[1:])
