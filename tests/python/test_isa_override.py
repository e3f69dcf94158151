"""OV_ISA lowers the instruction set the kernels use for the whole process:
solutions built from arrays and from bit strings, and their evaluation, are
the same bytes whichever set runs, NaN bits included. Each set runs in a
process of its own (the choice is settled once per process), so the baseline
kernels run here even on a processor with wider ones; a set above what the
processor runs falls back to the widest it does. Each child reports the set
it ran (through the test-only extension), which the test checks against the
processor's flags. A value that names no set is reported once on the child's
error stream; any other leaves it empty."""
import os
import platform
import subprocess
import sys
import textwrap

import pytest

# Prints one line per case: its name and the hex of the encoded result. The
# shapes reach past the vector steps' tails and past 64 columns (where rows
# are hashed rather than packed), with repeated rows so that aggregation
# folds some.
SCRIPT = textwrap.dedent("""
    import hashlib
    import numpy as np
    from _ov import PyEnvironment, PyModel, PySense, PySolution, PyVariable, PyVtype

    def digest(blob):
        return hashlib.sha256(blob).hexdigest()

    rng = np.random.default_rng(39)
    for n_vars, rows, distinct in ((21, 3001, 700), (70, 1203, 300), (130, 257, 257)):
        env = PyEnvironment()
        kinds = [PyVtype.Spin if i % 3 == 1 else PyVtype.Binary for i in range(n_vars)]
        vs = [PyVariable(f"v{i}", k, env=env) for i, k in enumerate(kinds)]
        model = PyModel("m", PySense.Min, env)
        obj = 0.5 * vs[0]
        for i in range(n_vars):
            obj += (i % 7 - 3.25) * vs[i] + 0.125 * vs[i] * vs[(5 * i + 3) % n_vars]
        model.objective = obj
        model.add_constraint(sum(vs[: n_vars // 2]) <= n_vars // 4)
        bits = rng.integers(0, 2, size=(distinct, n_vars))[rng.integers(0, distinct, size=rows)]
        values = bits.astype(np.float64)
        spin = np.array([k == PyVtype.Spin for k in kinds])
        values[:, spin] = np.where(bits[:, spin] == 1, 1.0, -1.0)
        names = [v.name for v in vs]
        arrays = PySolution.from_arrays(values, names, env, None, None, None, None, None, None)
        print(f"arrays-{n_vars}", digest(arrays.encode()))
        print(f"arrays-evaluated-{n_vars}", digest(model.evaluate(arrays).encode()))
        counts = {"".join(map(str, row)): int(c) for row, c in zip(bits.tolist(), rng.integers(1, 9, rows))}
        strings = PySolution.from_counts(counts, env, None, None, None, "LTR", None, names)
        print(f"counts-{n_vars}", digest(strings.encode()))
        evaluated = PySolution.from_counts(counts, None, model, None, None, "RTL", None, names)
        print(f"counts-evaluated-{n_vars}", digest(evaluated.encode()))

    # Where two NaNs meet in a sum (inf - inf, and a NaN bias), the NaN it
    # passes on shows the order of its operands.
    env = PyEnvironment()
    vs = [PyVariable(f"n{i}", PyVtype.Binary, env=env) for i in range(40)]
    model = PyModel("nans", PySense.Min, env)
    obj = 0.25 * vs[0]
    for i in range(40):
        obj += (i % 5 - 2) * vs[i] + 0.5 * vs[i] * vs[(3 * i + 1) % 40]
    obj += float("inf") * vs[1] - float("inf") * vs[2] + float("nan") * vs[3]
    model.objective = obj
    values = rng.integers(0, 2, size=(300, 40)).astype(np.float64)
    arrays = PySolution.from_arrays(values, [v.name for v in vs], env, None, None, None, None, None, None)
    print("nans-evaluated", digest(np.asarray(model.evaluate(arrays).obj_values).tobytes()))

    import _ov_testing
    print("isa", _ov_testing.active_isa())
""")

SETS = ["baseline", "avx2", "avx512"]


def widest_set():
    """The widest set this processor runs, from its flags as the kernels
    need them (AVX-512 F, BW, DQ and VL for avx512); None where the flags
    cannot be read."""
    if platform.machine() not in ("x86_64", "AMD64"):
        return "baseline"
    try:
        with open("/proc/cpuinfo") as f:
            flags = set(next(line for line in f if line.startswith("flags")).split(":", 1)[1].split())
    except (OSError, StopIteration):
        return None
    if {"avx512f", "avx512bw", "avx512dq", "avx512vl"} <= flags:
        return "avx512"
    return "avx2" if "avx2" in flags else "baseline"


def run_with(isa):
    """The child's output lines and what it wrote to its error stream."""
    # Under the sanitizers the interpreter's own allocations at exit would
    # read as leaks of the child.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    env.pop("OV_ISA", None)
    if isa is not None:
        env["OV_ISA"] = isa
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines(), done.stderr


@pytest.fixture(scope="module")
def unset():
    return run_with(None)


# A value that names no set leaves the widest, and is reported once, at the
# first kernel chosen (the child chooses many); a set's name, and an empty
# value, are not.
@pytest.mark.parametrize(
    "isa, warning",
    [
        ("baseline", ""),
        ("avx2", ""),
        ("avx512", ""),
        ("", ""),
        ("no-such-set", '_ov: ignoring unknown OV_ISA value "no-such-set" (accepted values: baseline, avx2, avx512)\n'),
    ],
)
def test_every_set_gives_the_same_bytes_and_runs_the_set_asked(unset, isa, warning):
    widest = widest_set()
    if widest is None:
        pytest.skip("the processor's flags cannot be read from /proc/cpuinfo")
    unset_lines, unset_errors = unset
    assert len(unset_lines) == 14
    assert unset_errors == ""
    assert unset_lines[-1] == f"isa {widest}"
    lines, errors = run_with(isa)
    ran = isa if isa in SETS and SETS.index(isa) < SETS.index(widest) else widest
    assert lines[-1] == f"isa {ran}"
    assert lines[:-1] == unset_lines[:-1]
    assert errors == warning
