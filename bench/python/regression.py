"""What the benchmarks against a previous build of the module share: the
previous build is another interpreter whose `_ov` is that build's, and each
measurement runs in a process of its own, ours and the baseline's in turn,
the order swapped every round, so that neither side always meets the machine
as the other left it.

A Python workload is code that builds its data (`setup`), then times a call
a few times and keeps the shortest, in CPU time of its thread; a native one
is a Google benchmark, of which Google Benchmark's CPU time is taken. What
else runs on a shared machine does not count in either. The figure of a
workload is the median over the rounds of new / old (target: at most 1.05),
printed beside each side's median time and every round's ratio.

The children inherit the environment (OV_ISA included, so that a run with
OV_ISA=avx2 compares both builds on the same instruction set), with NumPy's
BLAS held to one thread. With OV_BENCH_CPU set, every process runs on that
processor alone.
"""
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TARGET = 1.05

TIMER = """
import ctypes, gc, time

try:
    _malloc_trim = ctypes.CDLL(None).malloc_trim
except (OSError, AttributeError):
    _malloc_trim = None

def fresh():
    \"\"\"Gives the memory freed so far back to the system, so that the next
    call meets memory as a new process does.\"\"\"
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim(0)

def shortest(fn, repeat, before=None):
    times = []
    for _ in range(repeat):
        if before is not None:
            before()
        t0 = time.thread_time()
        fn()
        times.append(time.thread_time() - t0)
    return min(times)
"""

# NumPy's BLAS threads would spin beside the work on a machine others share.
CHILD_ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def child_code(common, setup, call, repeat, before=None):
    """A child that runs `setup`, then prints the shortest of `repeat` calls,
    each after `before` (untimed) when given."""
    before = f"lambda: {before}" if before else "None"
    return f"{TIMER}\n{common}\n{setup}\nprint(shortest(lambda: {call}, {repeat}, {before}))\n"


def run(python, code):
    """The seconds a child of `python` running `code` prints last."""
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


def alternated(new, old, rounds):
    """(new, old) seconds of `rounds` rounds, the order swapped every round."""
    pairs = []
    for r in range(rounds):
        if r % 2 == 0:
            n = new()
            o = old()
        else:
            o = old()
            n = new()
        pairs.append((n, o))
    return pairs


def shown(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:.1f} us"


def report(what, new_old):
    new = [n for n, _ in new_old]
    old = [o for _, o in new_old]
    ratio = statistics.median(n / o for n, o in new_old)
    print(f"{what}: new {shown(statistics.median(new))}, old {shown(statistics.median(old))}, "
          f"new/old {ratio:.3f} (target <= {TARGET}), rounds {' '.join(f'{n / o:.2f}' for n, o in new_old)}",
          flush=True)


def main(argv, common, workloads, native=None, rounds_default=7):
    """Runs the workloads named in argv (default all) against the baseline
    given first in argv or in OV_BASELINE_PYTHON.

    `workloads`: name -> (what, setup, timed call, repeats in a process), and
    optionally a fifth item, a statement run untimed before each call (such
    as `fresh()`, which gives freed memory back to the system);
    `native`: name -> (what, benchmark binary, benchmark name), looked for in
    build/bench of this tree and of the baseline's (the tree two folders
    above its python, or OV_BASELINE_BENCH). Rounds: OV_REGRESSION_RUNS."""
    native = native or {}
    rounds = int(os.environ.get("OV_REGRESSION_RUNS", str(rounds_default)))
    baseline = os.environ.get("OV_BASELINE_PYTHON")
    if argv and argv[0] not in workloads and argv[0] not in native:
        baseline, argv = argv[0], argv[1:]
    if not baseline:
        sys.exit("give the baseline's python as the first argument or in OV_BASELINE_PYTHON")
    if os.environ.get("OV_BENCH_CPU"):
        os.sched_setaffinity(0, {int(os.environ["OV_BENCH_CPU"])})
    baseline_bench = Path(os.environ.get("OV_BASELINE_BENCH", Path(baseline).parents[2] / "build" / "bench"))
    own_bench = ROOT / "build" / "bench"
    print(f"OV_ISA={os.environ.get('OV_ISA', '(default)')}, {rounds} alternated rounds", flush=True)
    for name in argv or [*workloads, *native]:
        if name in native:
            what, binary, bench = native[name]
            if not (own_bench / binary).exists() or not (baseline_bench / binary).exists():
                print(f"{what}: skipped, {binary} is not built in {own_bench} and {baseline_bench}")
                continue
            report(what, alternated(lambda: run_native(own_bench, binary, bench),
                                    lambda: run_native(baseline_bench, binary, bench), rounds))
            continue
        what, setup, call, repeat, *before = workloads[name]
        code = child_code(common, setup, call, repeat, *before)
        report(what, alternated(lambda: run(sys.executable, code), lambda: run(baseline, code), rounds))
