"""Speed of the QUBO export and import against a previous build of the
module, each call timed in processes of its own, alternated with the
baseline's (regression.py says how, and what is timed; 7 rounds by default
or OV_REGRESSION_RUNS). Give the baseline's python as the first argument or
in OV_BASELINE_PYTHON; run it once more with OV_ISA set to compare both
builds on a lower instruction set.

Work measured (the matrices of translate_bench.py: all pairs of n binary
variables, linear terms and an offset):
- Q1 `PyQuboTranslator.from_ov(model).matrix` at n = 1000, 2000 and 4000,
  warm: the shortest of several calls in a process.
- Q3 the export's first call in a new process, `PyQuboTranslator.from_ov`
  of a model read from an n x n upper triangle (n = 500 ... 4000) whose
  matrix was then freed, as in a script: a freed block of up to 32 MB
  raises glibc's mapping threshold, so that the triangle of a later export
  comes from its heap. Before the call the freed memory goes back to the
  system (a garbage collection and `malloc_trim`). Beside it the calls after
  it, memory given back before each (the shortest of five). `.matrix` is
  left out: it is NumPy's new array written whole, timed in Q1.
- Q2 `PyQuboTranslator.to_ov` of the dense 2000 x 2000 float64 matrix,
  warm; and the first call in a process of a 2000 x 2000 upper triangle
  (NumPy's `triu` of random numbers, summed once before), which meets the
  memory for its 32 MB of terms fresh from the system.

Arguments after the baseline choose the workloads by name (default all).
"""
import sys

import regression

COMMON = """
import numpy as np
import _ov

def dense(n):
    rng = np.random.default_rng(5)
    upper = np.triu(rng.uniform(-1, 1, (n, n)), 1)
    return upper + upper.T + np.diag(rng.uniform(-1, 1, n))

def triangle(n):
    return np.triu(np.random.default_rng(5).uniform(-1, 1, (n, n)))

def exported(n):
    return _ov.PyQuboTranslator.to_ov(dense(n), 2.5, None, "q", None)

def read_and_freed(n):
    q = triangle(n)
    model = _ov.PyQuboTranslator.to_ov(q, 2.5, None, "q", None)
    del q
    fresh()
    return model
"""

EXPORT = "_ov.PyQuboTranslator.from_ov(model).matrix"
IMPORT = "_ov.PyQuboTranslator.to_ov(q, 2.5, None, None, None)"
FROM_OV = "_ov.PyQuboTranslator.from_ov(model)"
FIRST_SIZES = (500, 1000, 2000, 2800, 4000)

# name: (what, set-up, the timed call, repeats in a process)
WORKLOADS = {
    "export_1000": ("Q1 QUBO export n=1000", "model = exported(1000)", EXPORT, 15),
    "export_2000": ("Q1 QUBO export n=2000", "model = exported(2000)", EXPORT, 9),
    "export_4000": ("Q1 QUBO export n=4000", "model = exported(4000)", EXPORT, 5),
    "import": ("Q2 QUBO import 2000 x 2000, warm", "q = dense(2000); q.sum()", IMPORT, 7),
    "import_first": ("Q2 QUBO import 2000 x 2000 triangle, first call", "q = triangle(2000); q.sum()", IMPORT, 1),
}
for n in FIRST_SIZES:
    WORKLOADS[f"first_{n}"] = (f"Q3 from_ov n={n}, first call in a process", f"model = read_and_freed({n})", FROM_OV, 1)
    WORKLOADS[f"after_{n}"] = (f"Q3 from_ov n={n}, calls after the first, memory given back before each",
                               f"model = read_and_freed({n}); {FROM_OV}", FROM_OV, 5, "fresh()")

if __name__ == "__main__":
    regression.main(sys.argv[1:], COMMON, WORKLOADS)
