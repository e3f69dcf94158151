"""Reading an LP file: our reader against HiGHS on the same file.

The model (2^20 free columns, 2^20 rows, 3,145,725 non-zeros) is generated and
written by the C++ benchmark build/bench/lp_reader_bench, which also times our
reader on the file (reading it, checking UTF-8, parsing, building the model).
HiGHS's `readModel` then reads the same file here. Both are timed in CPU time
(the machine may be shared), warm page cache, least and median of 5 runs.
"""

import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BENCH = ROOT / "build" / "bench" / "lp_reader_bench"
RUNS = 5
ROWS = COLUMNS = 1 << 20
NON_ZEROS = 3 * (COLUMNS - 1)


def ours(path):
    env = dict(os.environ, OV_LP_BENCH_FILE=str(path))
    out = subprocess.run(
        [str(BENCH), "--benchmark_filter=BM_LpReadFile", f"--benchmark_repetitions={RUNS}",
         "--benchmark_format=json"],
        env=env, check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "aggregate"]
    cpu = {b["aggregate_name"]: b["cpu_time"] / 1000.0 for b in runs}  # ms -> s
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    return cpu["min"], cpu["median"], peak


def highs(path):
    import highspy

    times = []
    for _ in range(RUNS):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        start = time.process_time()
        status = h.readModel(str(path))
        times.append(time.process_time() - start)
        lp = h.getLp()
        counts = (lp.num_row_, lp.num_col_, len(lp.a_matrix_.index_))
        if status != highspy.HighsStatus.kOk or counts != (ROWS, COLUMNS, NON_ZEROS):
            sys.exit(f"HiGHS read {counts} with status {status}, expected {(ROWS, COLUMNS, NON_ZEROS)}")
        del h, lp
    return min(times), statistics.median(times)


def main():
    if not BENCH.exists():
        sys.exit(f"{BENCH} is missing: build the C++ benchmarks first (make bench)")
    try:
        import highspy  # noqa: F401
    except ImportError:
        print("lp_read_bench: highspy is not installed; skipped")
        return
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "mean.lp"
        our_min, our_median, peak = ours(path)
        path.read_bytes()  # warm page cache for HiGHS as for us
        their_min, their_median = highs(path)
        size = path.stat().st_size
    print(f"LP read, {size / 1e6:.1f} MB file of "
          f"{ROWS} rows x {COLUMNS} columns, {NON_ZEROS} non-zeros (CPU seconds, least / median of {RUNS})")
    print(f"  ours  {our_min:.3f} / {our_median:.3f}   (benchmark process peak {peak:.0f} MB, "
          "generating the model included)")
    print(f"  HiGHS {their_min:.3f} / {their_median:.3f}")
    print(f"  ratio (HiGHS / ours): {their_min / our_min:.2f}x least, {their_median / our_median:.2f}x median")


if __name__ == "__main__":
    main()
