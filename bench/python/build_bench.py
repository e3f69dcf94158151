"""Cost of building expressions and constraints from Python, against peers
installed from PyPI in the same run (`make bench` installs them into
build/bench-peers; a peer that cannot be imported is skipped).

Work measured, variables created beforehand and not timed:
- linear: quicksum(c[i] * x[i] for i in range(100_000)) over binary variables
  with float coefficients. PuLP: lpSum of the same products; dimod: its
  quicksum over Binary symbols; PyQUBO: sum of the products, then compile()
  (PyQUBO builds a lazy tree; compiling is what merges it into a polynomial,
  which is what the others hand back).
- quadratic: quicksum(x[i] * x[j] for every pair i < j of 300 variables)
  (44,850 products). dimod and PyQUBO as above; PuLP has no quadratic terms.
- constraints: 10,000 constraints quicksum(c[k] * x[k] for 10 variables) <= b.
  PuLP: lpSum(...) <= b.

Each figure is the best of several runs. Prints seconds per work and the
ratio peer / _ov for each peer (the target is at least 3 against the fastest
peer of each work).
"""
import os
import random

from peers import best  # noqa: E402  (also puts the peer packages on the path)

import _ov  # noqa: E402

N_LINEAR = 100_000
N_QUAD = 300
N_CONSTRAINTS = 10_000
TERMS = 10

rng = random.Random(7)
COEFS = [rng.uniform(-5, 5) for _ in range(N_LINEAR)]
PAIRS = [(i, j) for i in range(N_QUAD) for j in range(i + 1, N_QUAD)]
ROWS = [([rng.randrange(N_QUAD) for _ in range(TERMS)], [rng.uniform(-5, 5) for _ in range(TERMS)],
         rng.uniform(0, 10)) for _ in range(N_CONSTRAINTS)]



def ov_works():
    env = _ov.PyEnvironment()
    x = [_ov.PyVariable(f"x{i}", _ov.PyVtype.Binary, env=env) for i in range(N_LINEAR)]
    c = COEFS
    q = x[:N_QUAD]
    return {
        "linear": lambda: _ov.quicksum(c[i] * x[i] for i in range(N_LINEAR)),
        "quadratic": lambda: _ov.quicksum(q[i] * q[j] for i, j in PAIRS),
        "constraints": lambda: [_ov.quicksum(a * q[k] for k, a in zip(ks, cs)) <= b for ks, cs, b in ROWS],
    }


def pulp_works():
    import pulp
    x = [pulp.LpVariable(f"x{i}", cat="Binary") for i in range(N_LINEAR)]
    c = COEFS
    q = x[:N_QUAD]
    return {
        "linear": lambda: pulp.lpSum(c[i] * x[i] for i in range(N_LINEAR)),
        "constraints": lambda: [pulp.lpSum(a * q[k] for k, a in zip(ks, cs)) <= b for ks, cs, b in ROWS],
    }


def dimod_works():
    import dimod
    x = [dimod.Binary(f"x{i}") for i in range(N_LINEAR)]
    c = COEFS
    q = x[:N_QUAD]
    return {
        "linear": lambda: dimod.quicksum(c[i] * x[i] for i in range(N_LINEAR)),
        "quadratic": lambda: dimod.quicksum(q[i] * q[j] for i, j in PAIRS),
    }


def pyqubo_works():
    import pyqubo
    x = [pyqubo.Binary(f"x{i}") for i in range(N_LINEAR)]
    c = COEFS
    q = x[:N_QUAD]
    return {
        "linear": lambda: sum(c[i] * x[i] for i in range(N_LINEAR)).compile(),
        "quadratic": lambda: sum(q[i] * q[j] for i, j in PAIRS).compile(),
    }


def main():
    repeat = int(os.environ.get("OV_BENCH_REPEAT", "5"))
    ours = {name: best(fn, repeat) for name, fn in ov_works().items()}
    peers = {}
    for peer, make in (("PuLP", pulp_works), ("dimod", dimod_works), ("PyQUBO", pyqubo_works)):
        try:
            works = make()
        except ImportError as e:
            print(f"{peer}: skipped ({e})")
            continue
        peers[peer] = {name: best(fn, max(1, repeat // 2)) for name, fn in works.items()}
    for name, t in ours.items():
        print(f"{name}: _ov {t:.4f} s")
        fastest = None
        for peer, times in peers.items():
            if name in times:
                ratio = times[name] / t
                fastest = ratio if fastest is None else min(fastest, ratio)
                print(f"  {peer:7s} {times[name]:.4f} s  ratio {ratio:.1f}")
        if fastest is not None:
            print(f"  against the fastest peer: {fastest:.1f} (target >= 3)")


if __name__ == "__main__":
    main()
