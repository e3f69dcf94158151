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


def _last_level_cache_bytes():
    """The size of the last-level cache as the kernel reports it, or None."""
    base = Path("/sys/devices/system/cpu/cpu0/cache")
    sizes = []
    for index in base.glob("index*"):
        try:
            text = (index / "size").read_text().strip()
        except OSError:
            continue
        scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:], 1)
        digits = text[:-1] if text[-1:] in "KMG" else text
        if digits.isdigit():
            sizes.append(int(digits) * scale)
    return max(sizes) if sizes else None


_EVICTION = None


def evict_caches():
    """Empties the caches of what was touched before: every line of a buffer
    twice the last-level cache (at least 64 MB, 1 GB when the size is not
    reported) is read and written. Growth figures compare sizes of which the
    smaller may stay in that cache between repetitions and the larger not;
    timed after this, both start from memory."""
    global _EVICTION
    import numpy as np
    if _EVICTION is None:
        llc = _last_level_cache_bytes() or (512 << 20)
        _EVICTION = np.ones(max(2 * llc, 64 << 20), dtype=np.uint8)
    _EVICTION += 1


def best(fn, repeat, cold=False):
    """The shortest of `repeat` timed calls of `fn`, in seconds; with `cold`,
    the caches emptied before each call (`evict_caches`)."""
    times = []
    for _ in range(repeat):
        if cold:
            evict_caches()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)
