"""Reading an MPS file: our reader against HiGHS on the same file, in CPU time
and peak memory, at sizes 2^16 to 2^20.

The model is the translator benchmark's: columns Mean and E_1 .. E_{n-1}, all
free; row zum: the sum of the E is 0; rows v_z: Mean + E_z = z (n rows, n
columns, 3(n - 1) non-zeros), written as MPS by our own writer; and the LP benchmark's assignment model of
512 x 512 binaries x_i_j (a cost 1 + (7919 k mod 100) for the k-th pair, one
row per i and per j summing to 1), written as LP text here, read by HiGHS
and written as MPS by HiGHS (fixed columns, an integer marker block, a BV
bound per column). Every
measurement runs in a fresh process: `PyMpsTranslator.to_ov(path)` against
`highspy.Highs().readModel(path)`, warm page cache. The time is the CPU time
of the calling thread over the read call (HiGHS reads on it; the worker
threads it starts spin for a while and would add CPU time that is not
reading), the memory the growth of the process's peak resident set
(VmHWM) over the read. Figures are the medians of RUNS processes each.

A ratio above 1 means we are faster (time) or smaller (memory). Targets: time
ratio >= 3, memory ratio >= 1. OV_BENCH_SCALES (default "16 17 18 19 20")
chooses the sizes.
"""
import os
import statistics
import subprocess
import sys
import tempfile

from peers import PEERS  # noqa: F401  (puts the peer packages on the path)

import _ov
from mean_model import mean_model

RUNS = int(os.environ.get("OV_BENCH_RUNS", "5"))
SCALES = [int(s) for s in os.environ.get("OV_BENCH_SCALES", "16 17 18 19 20").split()]

# VmHWM, not ru_maxrss: Linux keeps ru_maxrss across exec, so a child would
# start with its parent's peak.
READ_SCRIPT = """
import sys, time
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key + ":"))
who, path = sys.argv[1], sys.argv[2]
if who == "ours":
    import _ov
    read = lambda: _ov.PyMpsTranslator.to_ov(path)
else:
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    def read():
        if h.readModel(path) != highspy.HighsStatus.kOk:
            sys.exit("HiGHS failed to read " + path)
        return h
before = max(status("VmHWM"), status("VmRSS"))
t0 = time.thread_time()
model = read()
cpu = time.thread_time() - t0
print(cpu, status("VmHWM") - before)
"""


def one_run(who, path):
    out = subprocess.run([sys.executable, "-c", READ_SCRIPT, who, path], check=True, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))).stdout
    cpu, kib = out.split("\n")[-2].split()  # HiGHS may print a banner first
    return float(cpu), int(kib) / 1024


def median(who, path):
    runs = [one_run(who, path) for _ in range(RUNS)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def main():
    try:
        import highspy  # noqa: F401
    except ImportError:
        print("mps_read_bench: highspy is not installed; skipped")
        return
    print(f"MPS read, CPU seconds and peak MiB of the read, median of {RUNS} fresh processes each")
    with tempfile.TemporaryDirectory() as tmp:
        for scale in SCALES:
            path = os.path.join(tmp, f"bench{scale}.mps")
            _ov.PyMpsTranslator.from_ov(mean_model(1 << scale), path)
            report(f"2^{scale}", path)
        report("assignment 512x512, written by HiGHS", assignment_mps(tmp))


def report(label, path):
    size = os.path.getsize(path) / (1 << 20)
    our_t, our_m = median("ours", path)
    hi_t, hi_m = median("highs", path)
    print(f"  {label} ({size:.0f} MiB file): ours {our_t:.3f} s {our_m:.0f} MiB, "
          f"HiGHS {hi_t:.3f} s {hi_m:.0f} MiB; time ratio {hi_t / our_t:.2f} (target >= 3), "
          f"memory ratio {hi_m / max(our_m, 1e-9):.2f} (target >= 1)")
    os.remove(path)


def assignment_mps(tmp, n=512):
    """The assignment model as an MPS file written by HiGHS, in `tmp`."""
    import highspy

    def name(k):
        return f"x_{k // n}_{k % n}"

    lines = ["Minimize", " obj: " + " + ".join(f"{1 + (k * 7919) % 100} {name(k)}" for k in range(n * n)),
             "Subject To"]
    lines += [f" row_{i}: " + " + ".join(name(i * n + j) for j in range(n)) + " = 1" for i in range(n)]
    lines += [f" col_{j}: " + " + ".join(name(i * n + j) for i in range(n)) + " = 1" for j in range(n)]
    lines += ["Binary"] + [" " + name(k) for k in range(n * n)] + ["End"]
    lp = os.path.join(tmp, "assignment.lp")
    with open(lp, "w") as f:
        f.write("\n".join(lines) + "\n")
    path = os.path.join(tmp, "assignment.mps")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if h.readModel(lp) != highspy.HighsStatus.kOk or h.writeModel(path) != highspy.HighsStatus.kOk:
        sys.exit("HiGHS failed to write the assignment model")
    os.remove(lp)
    return path

if __name__ == "__main__":
    main()
