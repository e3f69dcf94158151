"""Speed of decoding models whose objective holds many quadratic terms,
against a previous build of the module: each decode timed in processes of
its own, alternated with the baseline's (regression.py says how, and what is
timed; 8 rounds by default or OV_REGRESSION_RUNS). Give the baseline's
python as the first argument or in OV_BASELINE_PYTHON.

Work measured, `PyModel.decode` of a blob encoded with `compress=False`:
- D1 2000 binary variables, an objective of all 1,999,000 pairs of them and
  linear terms (pseudo-random biases), and 50 constraints of 20 linear
  terms each: about 21 MB.
- D2 1415 binary variables, an objective of all pairs built by `quicksum`
  of `c * x[i] * x[j]` with random `c`: about 10 MB; the shortest of 25
  decodes in a process.

Arguments after the baseline choose the workloads by name (default all).
"""
import sys

import regression

COMMON = """
import random
import numpy as np
import _ov

def all_pairs_with_rows(n=2000, rows=50, width=20):
    rng = np.random.default_rng(3)
    u, v = (a.astype(np.uint64) for a in np.triu_indices(n, 1))
    m = _ov.PyBqmTranslator.to_ov([f"x{i}" for i in range(n)], _ov.PyVtype.Binary, 0.0, rng.uniform(-1, 1, n),
                                  np.arange(n, dtype=np.uint64), rng.uniform(-1, 1, u.size), u, v, "d1")
    x = m.variables()
    for k in range(rows):
        ids = rng.choice(n, width, replace=False)
        m.add_constraint(_ov.quicksum(float(c) * x[int(i)] for c, i in zip(rng.uniform(1, 5, width), ids)) <= 10,
                         f"c{k}")
    return m.encode(compress=False)

def all_pairs_summed(n=1415):
    rng = random.Random(26)
    m = _ov.PyModel("d2", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(n)]
    m.objective = _ov.quicksum(rng.uniform(-1, 1) * x[i] * x[j] for i in range(n) for j in range(i + 1, n))
    return m.encode(compress=False)
"""

DECODE = "_ov.PyModel.decode(blob)"

# name: (what, set-up, the timed call, repeats in a process)
WORKLOADS = {
    "pairs_rows": ("D1 decode, 2000 variables, all pairs, 50 rows of 20 (21 MB)", "blob = all_pairs_with_rows()",
                   DECODE, 9),
    "pairs_summed": ("D2 decode, 1415 binaries, all pairs by quicksum (10 MB)", "blob = all_pairs_summed()", DECODE,
                     25),
}

if __name__ == "__main__":
    regression.main(sys.argv[1:], COMMON, WORKLOADS, rounds_default=8)
