"""Native benchmarks timed against an older build of the same benchmarks, so
that a change of where memory comes from (core/util/large_buffer), or any
other step back, shows as a ratio.

Work measured (Google benchmarks of build/bench, each in a process of its
own, new and old alternated, the order swapped every round):
- mapping back 100 samples through the penalty pipeline and evaluating the
  mapped solution on the input model (`BM_MapBack/{1,4}/100`,
  `BM_EvaluateMappedOnInput/{1,4}/100` of transform_bench): thousands of
  lists of a few kB each, allocated and freed per call;
- reading the columns of a mapped solution and of the one it came from
  (`BM_MapBackColumnsReadOnly`, warm and cold) and the passes' own mapping
  back (`BM_MapBackPassesOnly`): lists of 1-8 kB of their own, read whole;
- reading and evaluating sample columns (`BM_SparseColumnsReadOnly`, warm
  and cold, `BM_EvaluateManySamples` of evaluate_bench): columns of 16 kB
  and 800 kB drawn at random;
- an empty environment (`BM_CreateEnvironment`) and deep copies of a model
  (`BM_DeepClone` of deep_clone_bench, 512k and 2M variables: copies of 32
  MB and more);
- QUBO export, warm (`BM_ModelToQubo`, `BM_ModelToPackedQubo` at n = 1000
  and 2000 of translate_bench): one 4-32 MB matrix per call;
- aggregation and merging (`BM_Aggregate`, `BM_MergeHalves` of
  aggregate_bench): 64 columns of 4-8 MB and a 32 MB hash table per call;
- a solution's tables (`BM_ColumnTable`, `BM_RowTable` of
  solution_table_bench).

The read loops of the *ColumnsReadOnly benchmarks are the benchmarks' own
code: where both builds compile them to the same instructions, their ratio
measures where the columns lie, and also where the loop lies. A loop of a few
instructions is sensitive to the second: BM_SparseColumnsReadOnly's inner
loop (26 bytes, the same in both builds, over columns at the same heap
offsets) lay across a 32-byte boundary in one build and within one in an
older one, which alone gave 1.06-1.11; with loops aligned in both builds
(CMAKE_CXX_FLAGS=-falign-loops=64) the same pair gave 1.00-1.03. Compare
the loop's address in `objdump -d` of both before reading such a ratio as
the columns' memory.

The figure is Google Benchmark's CPU time (of the process for the benchmarks
that measure it so), per iteration. Target: for each, new / old at most
1.05, the median of the per-round ratios (each round one process of each
build). The instruction set the kernels use is the machine's unless OV_ISA
says otherwise (e.g. OV_ISA=avx2): both builds inherit it.

Usage: python memory_regression_bench.py [<old tree>/build/bench] [rounds] [filter]
(the old build's directory may instead be given in OV_BASELINE_BENCH; rounds
default 5; filter: a substring of the benchmark names to run). Pin the whole
script to one or two cores (e.g. `taskset -c 6,7`); the benchmarks inherit it.
"""
import os
import statistics
import sys
from pathlib import Path

import regression

NEW = regression.ROOT / "build" / "bench"
TARGET = regression.TARGET

CASES = [
    ("transform_bench", "BM_MapBack/1/100"),
    ("transform_bench", "BM_MapBack/4/100"),
    ("transform_bench", "BM_EvaluateMappedOnInput/1/100"),
    ("transform_bench", "BM_EvaluateMappedOnInput/4/100"),
    ("transform_bench", "BM_MapBackPassesOnly/1/1000"),
    ("transform_bench", "BM_MapBackPassesOnly/4/1000"),
    ("transform_bench", "BM_MapBackColumnsReadOnly/1/1000/0"),
    ("transform_bench", "BM_MapBackColumnsReadOnly/1/1000/1"),
    ("transform_bench", "BM_MapBackColumnsReadOnly/4/100/0"),
    ("transform_bench", "BM_MapBackColumnsReadOnly/4/1000/0"),
    ("transform_bench", "BM_MapBackColumnsReadOnly/4/1000/1"),
    ("transform_bench", "BM_MapBackColumnsReadOnlyCold/1/1000/0/iterations:10"),
    ("transform_bench", "BM_MapBackColumnsReadOnlyCold/4/1000/0/iterations:10"),
    ("evaluate_bench", "BM_SparseColumnsReadOnly/5000"),
    ("evaluate_bench", "BM_SparseColumnsReadOnly/20000"),
    ("evaluate_bench", "BM_SparseColumnsReadOnlyCold/5000/iterations:10"),
    ("evaluate_bench", "BM_SparseColumnsReadOnlyCold/20000/iterations:10"),
    ("evaluate_bench", "BM_EvaluateManySamples"),
    ("environment_bench", "BM_CreateEnvironment"),
    ("deep_clone_bench", "BM_DeepClone/524288"),
    ("deep_clone_bench", "BM_DeepClone/2097152"),
    ("translate_bench", "BM_ModelToQubo/1000/process_time/real_time"),
    ("translate_bench", "BM_ModelToQubo/2000/process_time/real_time"),
    ("translate_bench", "BM_ModelToPackedQubo/1000/process_time/real_time"),
    ("translate_bench", "BM_ModelToPackedQubo/2000/process_time/real_time"),
    ("aggregate_bench", "BM_Aggregate/iterations:5"),
    ("aggregate_bench", "BM_MergeHalves/iterations:3"),
    ("solution_table_bench", "BM_ColumnTable"),
    ("solution_table_bench", "BM_RowTable"),
]

def shown(seconds):
    return f"{seconds * 1e3:9.3f} ms" if seconds >= 1e-3 else f"{seconds * 1e9:9.1f} ns"


def main(args):
    base = os.environ.get("OV_BASELINE_BENCH")
    if args and Path(args[0]).is_dir():
        base, args = args[0], args[1:]
    if not base:
        raise SystemExit("give the older tree's build/bench as the first argument or in OV_BASELINE_BENCH")
    old_dir = Path(base)
    rounds = int(args[0]) if args else 5
    wanted = args[1] if len(args) > 1 else ""
    isa = os.environ.get("OV_ISA", "the machine's")
    print(f"new / old CPU time, median of {rounds} alternated rounds, instruction set {isa} "
          f"(target: at most {TARGET})")
    worst = 0.0
    for exe, name in CASES:
        if wanted not in name:
            continue
        pairs = regression.alternated(lambda: regression.run_native(NEW, exe, name),
                                      lambda: regression.run_native(old_dir, exe, name), rounds)
        new_times = [n for n, _ in pairs]
        old_times = [o for _, o in pairs]
        ratios = [n / o for n, o in pairs]
        ratio = statistics.median(ratios)
        worst = max(worst, ratio)
        mark = "ok" if ratio <= TARGET else "OVER"
        print(f"  {name.split('/process_time')[0]:<46} {shown(statistics.median(new_times))} vs "
              f"{shown(statistics.median(old_times))}  {ratio:5.3f} "
              f"[{min(ratios):.3f}-{max(ratios):.3f}]  {mark}", flush=True)
    print(f"worst median ratio {worst:.3f} (target {TARGET})")


if __name__ == "__main__":
    main(sys.argv[1:])
