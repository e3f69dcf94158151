"""What the peer benchmarks share: where the peer packages are found and how
a piece of work is timed.

`make bench` installs the peers into build/bench-peers (never into the
machine's packages); OV_BENCH_PEERS points elsewhere. They are appended after
the machine's own packages, so those keep precedence.
"""
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PEERS = Path(os.environ.get("OV_BENCH_PEERS", ROOT / "build" / "bench-peers"))
if PEERS.is_dir():
    sys.path.append(str(PEERS))


def best(fn, repeat):
    """The shortest of `repeat` timed calls of `fn`, in seconds."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)
