"""The paths whose memory comes from the large buffers (core/util/large_buffer),
timed against an older build of the same benchmarks, so that a change of
where memory comes from shows as a ratio.

Work measured (Google benchmarks of build/bench, each in a process of its
own, new and old alternated, the order swapped every round):
- mapping back 100 samples through the penalty pipeline and evaluating the
  mapped solution on the input model (`BM_MapBack/{1,4}/100`,
  `BM_EvaluateMappedOnInput/{1,4}/100` of transform_bench): thousands of
  lists of a few kB each, allocated and freed per call;
- QUBO export, warm (`BM_ModelToQubo`, `BM_ModelToPackedQubo` at n = 1000
  and 2000 of translate_bench): one 4-32 MB matrix per call;
- aggregation and merging (`BM_Aggregate`, `BM_MergeHalves` of
  aggregate_bench): 64 columns of 4-8 MB and a 32 MB hash table per call.

Target: for each, new / old at most 1.05, the median of the per-round
ratios (each round one process of each build).

Usage: OV_BASELINE_BENCH=<old tree>/build/bench python memory_regression_bench.py [rounds] [filter]
(rounds default 5; filter: a substring of the benchmark names to run). Pin
the whole script to one core (e.g. `taskset -c 3`); the benchmarks inherit it.
"""
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NEW = ROOT / "build" / "bench"
TARGET = 1.05

CASES = [
    ("transform_bench", "BM_MapBack/1/100"),
    ("transform_bench", "BM_MapBack/4/100"),
    ("transform_bench", "BM_EvaluateMappedOnInput/1/100"),
    ("transform_bench", "BM_EvaluateMappedOnInput/4/100"),
    ("translate_bench", "BM_ModelToQubo/1000/process_time/real_time"),
    ("translate_bench", "BM_ModelToQubo/2000/process_time/real_time"),
    ("translate_bench", "BM_ModelToPackedQubo/1000/process_time/real_time"),
    ("translate_bench", "BM_ModelToPackedQubo/2000/process_time/real_time"),
    ("aggregate_bench", "BM_Aggregate/iterations:5"),
    ("aggregate_bench", "BM_MergeHalves/iterations:3"),
]


def time_of(exe, name):
    """The benchmark's real time per iteration, from one process."""
    out = subprocess.run([str(exe), f"--benchmark_filter=^{name}$", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    runs = json.loads(out)["benchmarks"]
    if len(runs) != 1:
        raise SystemExit(f"{exe.name}: {name} matched {len(runs)} benchmarks")
    return runs[0]["real_time"], runs[0]["time_unit"]


def main():
    base = os.environ.get("OV_BASELINE_BENCH")
    if not base:
        raise SystemExit("set OV_BASELINE_BENCH to the older tree's build/bench")
    old_dir = Path(base)
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    wanted = sys.argv[2] if len(sys.argv) > 2 else ""
    print(f"new / old, median of {rounds} alternated rounds (target: at most {TARGET})")
    worst = 0.0
    for exe, name in CASES:
        if wanted not in name:
            continue
        ratios, new_times, old_times = [], [], []
        for r in range(rounds):
            order = (NEW, old_dir) if r % 2 == 0 else (old_dir, NEW)
            got = {d: time_of(d / exe, name) for d in order}
            (t_new, unit), (t_old, _) = got[NEW], got[old_dir]
            ratios.append(t_new / t_old)
            new_times.append(t_new)
            old_times.append(t_old)
        ratio = statistics.median(ratios)
        worst = max(worst, ratio)
        mark = "ok" if ratio <= TARGET else "OVER"
        print(f"  {name.split('/process_time')[0]:<40} {statistics.median(new_times):9.3f} vs "
              f"{statistics.median(old_times):9.3f} {unit}  {ratio:5.3f} "
              f"[{min(ratios):.3f}-{max(ratios):.3f}]  {mark}", flush=True)
    print(f"worst median ratio {worst:.3f} (target {TARGET})")


if __name__ == "__main__":
    main()
