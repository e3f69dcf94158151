"""Reading an LP file: our reader against HiGHS on the same file.

The files are generated and written by our writer in the C++ benchmark
build/bench/lp_reader_bench, which also times our reader on them in C++:
- the "mean" model at 2^16 .. 2^20 columns (2^k free columns Mean, E_1 ..,
  2^k rows: the sum of every E is 0, and Mean + E_z = z);
- an assignment model of 512 x 512 binaries named x_i_j (a cost per pair,
  one row per i and per j summing to 1).
Each reading here runs in a fresh Python process, which reports the CPU time
of the calling thread over the read call alone (`PyLpTranslator.to_ov` on the
path, or HiGHS's `readModel`; HiGHS reads on the calling thread, while the
worker threads it starts spin for a while and would add CPU time that is not
reading) and the growth of the process's peak resident set (VmHWM) over
that call; the least of RUNS runs is kept. The page cache is warm for both.
The ratios are HiGHS / ours: above 1 means we take less. Targets: time ratio
>= 3, memory ratio >= 1. OV_BENCH_RUNS (default 3) sets RUNS; OV_BENCH_MODELS
(say "mean16 mean20 assignment") chooses the models.
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
BENCH = ROOT / "build" / "bench" / "lp_reader_bench"
RUNS = int(os.environ.get("OV_BENCH_RUNS", "3"))
ALL_MODELS = {f"mean{k}": ("mean", 1 << k) for k in range(16, 21)}
ALL_MODELS["assignment"] = ("assignment", 512)
MODELS = [ALL_MODELS[m] for m in os.environ.get("OV_BENCH_MODELS", " ".join(ALL_MODELS)).split()]

# The peak resident set read before and after the call, in KiB: VmHWM, not
# ru_maxrss, since Linux keeps ru_maxrss across exec and a child would start
# with its parent's peak.
STATUS = """
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key + ":"))
def peak():
    return max(status("VmHWM"), status("VmRSS"))
"""
CHILD = {
    "ours": STATUS + """
import sys, time
import _ov
before = peak()
start = time.thread_time()
m = _ov.PyLpTranslator.to_ov(sys.argv[1])
cpu = time.thread_time() - start
print(cpu, peak() - before, m.num_variables, len(m.constraints))
""",
    "HiGHS": STATUS + """
import sys, time
import highspy
h = highspy.Highs()
h.setOptionValue("output_flag", False)
before = peak()
start = time.thread_time()
read_status = h.readModel(sys.argv[1])
cpu = time.thread_time() - start
grown = peak() - before
lp = h.getLp()
assert read_status == highspy.HighsStatus.kOk, read_status
print(cpu, grown, lp.num_col_, lp.num_row_)
""",
}


def write_file(kind, size, path):
    """Writes the model's file through the C++ benchmark; returns its C++ read time (s)."""
    env = dict(os.environ, OV_LP_BENCH_FILE=str(path), OV_LP_BENCH_MODEL=kind, OV_LP_BENCH_COLUMNS=str(size))
    out = subprocess.run(
        [str(BENCH), "--benchmark_filter=BM_LpReadFile/", "--benchmark_format=json"],
        env=env, check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    return min(b["cpu_time"] for b in runs if b.get("aggregate_name") == "min") / 1000.0


def measure(who, path):
    """Least CPU seconds and least peak growth in MiB over RUNS fresh processes, and the counts read."""
    cpus, peaks, counts = [], [], None
    for _ in range(RUNS):
        out = subprocess.run([sys.executable, "-c", CHILD[who], str(path)], check=True, capture_output=True,
                             text=True).stdout.splitlines()[-1].split()  # after HiGHS's banner
        cpus.append(float(out[0]))
        peaks.append(int(out[1]) / 1024)
        counts = (int(out[2]), int(out[3]))
    return min(cpus), min(peaks), counts


def main():
    if not BENCH.exists():
        sys.exit(f"{BENCH} is missing: build the C++ benchmarks first (make bench)")
    try:
        import highspy  # noqa: F401
    except ImportError:
        print("lp_read_bench: highspy is not installed; skipped")
        return
    print(f"LP read, fresh process per run, least of {RUNS} (CPU seconds of the read call; growth of the peak "
          f"resident set over it in MiB); targets: time ratio >= 3, memory ratio >= 1")
    print(f"{'model':>16} {'MB':>6} {'ours s':>7} {'HiGHS s':>8} {'ratio':>6} {'ours MiB':>9} {'HiGHS MiB':>10} "
          f"{'ratio':>6} {'C++ s':>6}  targets")
    with tempfile.TemporaryDirectory() as tmp:
        for kind, size in MODELS:
            path = pathlib.Path(tmp) / f"{kind}_{size}.lp"
            cpp = write_file(kind, size, path)
            ours_cpu, ours_peak, ours_counts = measure("ours", path)
            their_cpu, their_peak, their_counts = measure("HiGHS", path)
            if ours_counts != their_counts:
                sys.exit(f"{path.name}: we read {ours_counts} (columns, rows), HiGHS {their_counts}")
            label = f"{kind} 2^{size.bit_length() - 1}" if kind == "mean" else f"{kind} {size}x{size}"
            time_ratio = their_cpu / ours_cpu
            mem_ratio = their_peak / max(ours_peak, 1e-9)
            met = f"time {'met' if time_ratio >= 3 else 'MISSED'}, memory {'met' if mem_ratio >= 1 else 'MISSED'}"
            print(f"{label:>16} {path.stat().st_size / 1e6:6.1f} {ours_cpu:7.3f} {their_cpu:8.3f} "
                  f"{time_ratio:5.2f}x {ours_peak:9.0f} {their_peak:10.0f} {mem_ratio:5.2f}x {cpp:6.3f}  {met}")
            path.unlink()


if __name__ == "__main__":
    main()
