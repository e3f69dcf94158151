"""Growth of public operations with their input, from Python: each operation
is timed at n, 4n and 16n and the ratio T(16n)/T(4n) printed beside the limit
5 (a cost linear in the input gives about 4; one growing with the square of
the input about 16).

Each timing is the best of 3 calls, each on fresh objects built beforehand
(not timed). The shapes, with n as printed on each line:
- from_arrays: 10 samples of n binary variables as a float64 array, with a
  list of names, a list of variables, or variables=None (the environment's).
- from_counts: 4 distinct bit strings of n characters, without var_order.
- quicksum: n linear terms whose ids arrive descending, then shuffled; n
  products of random pairs of distinct variables among n.
- e += x, model.add_objective(x), model.objective += x: n variables added one
  by one, ids descending (add_objective takes each as an expression 1.0 * x,
  made beforehand).
- constraints.remove: n constraints of one term, removed from the front;
  renaming every constraint in order by adding it under a new name and
  removing the old one.
- remove_vars(names) in one call, and remove_var in a loop, on a solution of
  n columns (one sample), names in column order.
- substitute: a model of n binary variables with the constraints
  x_i + x_(i+1) <= 1 and the objective x_0; every x_i in turn is replaced by
  a variable y_i made beforehand. (An objective holding every variable would
  be rebuilt at each call, as a substitution builds its result afresh: that
  loop is quadratic by design.)
- deep_clone of a model whose objective sums n variables, with n constraints
  of two terms; str of a model of n variables with n/4 constraints.
"""
import random

import numpy as np

from peers import best  # noqa: E402  (also puts the peer packages on the path)

import _ov  # noqa: E402

Vt = _ov.PyVtype
LIMIT = 5.0
REPEAT = 3


def env_vars(n, prefix="x"):
    env = _ov.PyEnvironment()
    return env, [_ov.PyVariable(f"{prefix}{i}", Vt.Binary, env=env) for i in range(n)]


def model_vars(n):
    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    return m, [m.add_variable(f"x{i}") for i in range(n)]


def timed(setup):
    """The best of REPEAT calls, each of a fresh callable that `setup()` returns."""
    return min(best(setup(), 1) for _ in range(REPEAT))


# Each case: a function n -> (callable timed once), its objects fresh.

def loop(items, step):
    """A callable running `step` on each of `items` in turn."""
    def work():
        for item in items:
            step(item)
    return work


def from_arrays(which):
    def setup(n):
        env, xs = env_vars(n)
        arr = np.random.default_rng(1).integers(0, 2, size=(10, n)).astype(np.float64)
        variables = {"names": [f"x{i}" for i in range(n)], "variables": xs, "None": None}[which]
        return lambda: _ov.PySolution.from_arrays(arr, variables, env, None, None, None, None, None, None)
    return setup


def from_counts(n):
    env, _ = env_vars(n)
    rng = random.Random(2)
    strings = set()
    while len(strings) < 4:
        strings.add("".join(rng.choice("01") for _ in range(n)))
    data = {s: 1 for s in strings}
    return lambda: _ov.PySolution.from_counts(data, env, None, None, None, "LTR", None, None)


def quicksum_descending(n):
    _, xs = env_vars(n)
    terms = [2.0 * x for x in reversed(xs)]
    return lambda: _ov.quicksum(terms)


def quicksum_shuffled(n):
    _, xs = env_vars(n)
    terms = [2.0 * x for x in xs]
    random.Random(3).shuffle(terms)
    return lambda: _ov.quicksum(terms)


def quicksum_pairs(n):
    _, xs = env_vars(n)
    rng = random.Random(4)
    terms = [xs[i] * xs[j] for i, j in (rng.sample(range(n), 2) for _ in range(n))]
    return lambda: _ov.quicksum(terms)


def iadd_expression(n):
    env, xs = env_vars(n)
    xs.reverse()

    def work():
        e = _ov.PyExpression(env)
        for x in xs:
            e += x
    return work


def add_objective(n):
    m, xs = model_vars(n)
    return loop([1.0 * x for x in reversed(xs)], m.add_objective)


def objective_iadd(n):
    m, xs = model_vars(n)
    xs.reverse()

    def work():
        for x in xs:
            m.objective += x
    return work


def constraint_model(n):
    m, xs = model_vars(n)
    m.add_constraints([x <= 1 for x in xs], [f"c{i}" for i in range(n)])
    return m, xs


def remove_front(n):
    m, _ = constraint_model(n)
    return loop([f"c{i}" for i in range(n)], m.constraints.remove)


def rename(n):
    m, _ = constraint_model(n)
    cc = m.constraints

    def step(k):
        cc.add_constraint(cc[k], "r" + k)
        cc.remove(k)
    return loop([f"c{i}" for i in range(n)], step)


def solution_columns(n):
    env, _ = env_vars(n)
    arr = np.ones((1, n))
    return _ov.PySolution.from_arrays(arr, None, env, None, None, None, None, None, None), [f"x{i}" for i in range(n)]


def remove_vars(n):
    s, names = solution_columns(n)
    return lambda: s.remove_vars(names)


def remove_var_loop(n):
    s, names = solution_columns(n)
    return loop(names, s.remove_var)


def substitute(n):
    m, xs = model_vars(n)
    ys = [m.add_variable(f"y{i}") for i in range(n)]
    m.add_constraints([xs[i] + xs[(i + 1) % n] <= 1 for i in range(n)], None)
    m.objective = xs[0] + 0.0
    return loop(list(zip(xs, ys)), lambda pair: m.substitute(*pair))


def deep_clone(n):
    m, xs = model_vars(n)
    m.objective = _ov.quicksum(xs)
    m.add_constraints([xs[i] + xs[(i + 1) % n] <= 1 for i in range(n)], None)
    return m.deep_clone


def model_text(n):
    m, xs = model_vars(n)
    m.objective = _ov.quicksum(xs)
    m.add_constraints([xs[i] + 2 * xs[(i + 1) % n] <= 1 for i in range(0, n, 4)], None)
    return lambda: str(m)


CASES = [
    ("from_arrays, names list", from_arrays("names"), 1000),
    ("from_arrays, variables list", from_arrays("variables"), 1000),
    ("from_arrays, variables=None", from_arrays("None"), 1000),
    ("from_counts", from_counts, 1000),
    ("quicksum, ids descending", quicksum_descending, 2000),
    ("quicksum, ids shuffled", quicksum_shuffled, 2000),
    ("quicksum, random quadratic pairs", quicksum_pairs, 2000),
    ("e += x, ids descending", iadd_expression, 2000),
    ("model.add_objective(x), ids descending", add_objective, 2000),
    ("model.objective += x, ids descending", objective_iadd, 1000),
    ("constraints.remove from the front", remove_front, 500),
    ("rename: add new, remove old", rename, 500),
    ("solution.remove_vars(names)", remove_vars, 500),
    ("solution.remove_var in a loop", remove_var_loop, 500),
    ("model.substitute of every variable", substitute, 250),
    ("model.deep_clone", deep_clone, 4000),
    ("str(model)", model_text, 2000),
]


def main():
    print(f"growth: T(16n)/T(4n), limit {LIMIT:g}")
    for name, case, n in CASES:
        t = [timed(lambda: case(size)) for size in (n, 4 * n, 16 * n)]
        ratio = t[2] / t[1]
        mark = "ok" if ratio <= LIMIT else "OVER"
        print(f"{name}: n={n}: {t[0] * 1e3:.2f} / {t[1] * 1e3:.2f} / {t[2] * 1e3:.2f} ms, "
              f"ratio {ratio:.1f} (limit {LIMIT:g}) {mark}")


if __name__ == "__main__":
    main()
