"""Cost of building models from Python, against PuLP installed from PyPI in
the same run (`make bench` installs it into build/bench-peers; when it cannot
be imported it is skipped).

Work measured:
- model: a model with 10,000 constraints of 10 terms each over 300 binary
  variables (variables created beforehand, not timed), a linear objective over
  all of them, written to bytes with `encode()`. PuLP: an LpProblem with the
  same objective and constraints (its building alone; it has no binary format).
- add_variables: one call creating a 1000 x 1000 array of binary variables;
  reported in nanoseconds per variable (the target is at most 300).

Each figure is the best of several runs.
"""
import os
import random

from peers import best  # noqa: E402  (also puts the peer packages on the path)

import _ov  # noqa: E402

N_VARS = 300
N_CONSTRAINTS = 10_000
TERMS = 10
GRID = 1000

rng = random.Random(11)
OBJ = [rng.uniform(-5, 5) for _ in range(N_VARS)]
ROWS = [([rng.randrange(N_VARS) for _ in range(TERMS)], [rng.uniform(-5, 5) for _ in range(TERMS)],
         rng.uniform(0, 10)) for _ in range(N_CONSTRAINTS)]



def ov_model():
    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(N_VARS)]
    quicksum = _ov.quicksum

    def build():
        m.constraints = _ov.PyConstraintCollection()
        m.objective = quicksum(c * v for c, v in zip(OBJ, x))
        m.add_constraints([quicksum(a * x[k] for k, a in zip(ks, cs)) <= b for ks, cs, b in ROWS], "r")
        return m.encode()

    return build


def pulp_model():
    import pulp
    x = [pulp.LpVariable(f"x{i}", cat="Binary") for i in range(N_VARS)]

    def build():
        p = pulp.LpProblem("bench", pulp.LpMinimize)
        p += pulp.lpSum(c * v for c, v in zip(OBJ, x))
        for i, (ks, cs, b) in enumerate(ROWS):
            p += pulp.lpSum(a * x[k] for k, a in zip(ks, cs)) <= b, f"r_{i}"
        return p

    return build


def ov_add_variables():
    def run():
        m = _ov.PyModel("grid", _ov.PySense.Min, None)
        return m.add_variables("x", (GRID, GRID))

    return run


def main():
    repeat = int(os.environ.get("OV_BENCH_REPEAT", "5"))
    ours = best(ov_model(), repeat)
    print(f"model (10^4 constraints of 10 terms, encoded): _ov {ours:.4f} s")
    try:
        theirs = best(pulp_model(), max(1, repeat // 2))
        print(f"  PuLP    {theirs:.4f} s  ratio {theirs / ours:.1f} (target >= 3)")
    except ImportError as e:
        print(f"  PuLP: skipped ({e})")
    t = best(ov_add_variables(), max(1, repeat // 2))
    print(f"add_variables 1000x1000: {t:.3f} s, {t / (GRID * GRID) * 1e9:.0f} ns per variable (target <= 300)")


if __name__ == "__main__":
    main()
