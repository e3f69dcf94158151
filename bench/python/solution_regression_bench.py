"""Speed of solution paths against a previous build of the module: the
sample order behind a solution's tables, the constructors that append a
value at a time, filtering and the evaluation of one sample.

The previous build is another interpreter whose `_ov` is that build's: give
its python as the first argument or in OV_BASELINE_PYTHON. Its Release
benchmarks are looked for in build/bench of its tree (the tree two folders
above that python, or OV_BASELINE_BENCH), ours in build/bench of this one.
Each workload runs in processes of its own, alternated (regression.py says
how, and what is timed); RUNS rounds, 7 by default or OV_REGRESSION_RUNS.
The figure is the median over the rounds of new / old (target: at most
1.05).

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
- R6 `PySolution.from_counts` of a dict of 10^5 distinct bit strings of 20
  binary variables: the shortest of 40 calls in a process, and the first
  call in a new process (its memory given back to the system before).

Arguments after the baseline choose the workloads by name (default all).
"""
import sys

import regression

COMMON = """
import random, sys
import numpy as np
import _ov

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

COUNTS_SETUP = ("env = binary_model(20, 0, 6).environment\n"
                "rng = np.random.default_rng(6)\n"
                "rows = rng.choice(1 << 20, size=100_000, replace=False).tolist()\n"
                "data = dict(zip((format(r, '020b') for r in rows), rng.integers(1, 100, size=100_000).tolist()))\n"
                "labels = [f'x{i}' for i in range(20)]")
COUNTS_CALL = "_ov.PySolution.from_counts(data, env, None, None, None, 'LTR', None, labels)"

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
    "from_counts": ("R6 from_counts of 1e5 bit strings x 20", COUNTS_SETUP, COUNTS_CALL, 40),
    "from_counts_first": ("R6 from_counts of 1e5 bit strings x 20, first call in a process",
                          COUNTS_SETUP + "\nfresh()", COUNTS_CALL, 1),
}

# name: (what, benchmark binary, benchmark name)
NATIVE = {
    "column_table": ("R1 BM_ColumnTable", "solution_table_bench", "BM_ColumnTable"),
    "row_table": ("R1 BM_RowTable", "solution_table_bench", "BM_RowTable"),
}


if __name__ == "__main__":
    regression.main(sys.argv[1:], COMMON, WORKLOADS, NATIVE)
