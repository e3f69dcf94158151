"""Blobs and content hashes of models whose dense expression lists grow with
rows x variables: the bytes and hashes stay those of the plain layout (pinned
from before the encoders wrote piece by piece), encoding takes memory near
its output, the hash almost none, a blob past the 2 GiB a Protocol
Buffers message may hold is refused before anything is built, and a large
compressed model decodes without ever holding its message. Memory is
bounded in a child process under an address-space cap; AddressSanitizer's
shadow memory rules such a cap out, so under it only the results are checked."""
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _ov
import _ov_testing as t
from _ov import PyModel, PySense, PyVtype
from build_tree import UNDER_ASAN


def ring(n):
    """n two-term rows over n variables: x_i + 2 x_(i+1 mod n) <= 1."""
    m = PyModel("ring", PySense.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(n)]
    m.objective = _ov.quicksum(x)
    m.add_constraints([x[i] + 2 * x[(i + 1) % n] <= 1 for i in range(n)], [f"c{i}" for i in range(n)])
    return m


def empty():
    return PyModel("unnamed", PySense.Min, None)


def linear_gaps():
    m = PyModel("lin", PySense.Max, None)
    x = [m.add_variable(f"x{i}") for i in range(6)]
    m.objective = 2 * x[0] + 3.5 * x[4] - 1.25
    m.add_constraint(x[1] + 2 * x[5] <= 3, "c1")
    m.add_constraint(x[3] - x[0] >= -1, "c2")
    m.add_constraint(x[2] == 1, "eq")
    return m


def mixed_types():
    m = PyModel("", PySense.Min, None)
    b = m.add_variable("b")
    s = m.add_variable("s", PyVtype.Spin)
    n = m.add_variable("n", PyVtype.Integer, -3, 7)
    r = m.add_variable("r", PyVtype.Real, None, 2.5)
    u = m.add_variable("u", PyVtype.Integer, None, None)
    m.objective = 1.5 * b * s + n * r - 0.5 * u + 7
    m.add_constraint(b * n + r <= 4.25, "q1")
    m.add_constraint(s + u >= -2, "g")
    m.add_constraint(2 * b * s * n == 1, "ho")
    return m


def inverted_and_removed():
    m = PyModel("inv", PySense.Min, None)
    x, y, z, w = (m.add_variable(n) for n in "xyzw")
    m.objective = x + y + z * w
    m.substitute(y, z)
    m.objective = m.objective + ~x
    m.add_constraint(~x + w <= 1, "k")
    m.add_constraint(x * ~x * w <= 1, "h3")
    return m


def quadratic_dense():
    m = PyModel("quad", PySense.Min, None)
    x = [m.add_variable(f"v{i}") for i in range(40)]
    obj = 0
    for i in range(40):
        for j in range(i, 40, 3):
            obj = obj + ((i * 7 + j * 3) % 11 - 5) / 4 * x[i] * x[j]
    m.objective = obj + 0.0 * x[39]
    for i in range(0, 38, 2):
        m.add_constraint(x[i] + 2 * x[i + 1] - x[i + 2] <= i % 5, f"r{i}")
    return m


def high_ids():
    m = PyModel("high", PySense.Max, None)
    x = [m.add_variable(f"h{i}") for i in range(300)]
    m.objective = x[299] * 1e-3 + x[150] * x[299]
    m.add_constraint(x[0] + x[299] <= 1, "ends")
    m.add_constraint(x[200] * x[201] * x[250] >= 0, "tri")
    return m


def ring_1024():
    return ring(1024)


# Hash, then the first 128 bits of the SHA-256 of the uncompressed blobs of
# the model, its objective, its constraints and its environment.
PINNED = {
    empty: (11681817232003527292, "a8726d0e8fef8f4169739aaa3883ce6f", "e3b0c44298fc1c149afbf4c8996fb924",
            "e3b0c44298fc1c149afbf4c8996fb924", "78045ffb9fb2b6abf6380ddbc27881b7"),
    linear_gaps: (4072759029039884139, "cb8d5b9ea04aa88c8a4809f2f31c4f31", "bd759ef6d29b8baaacb75f3c48f8e684",
                  "df10713605132ba2dab093c4abf7f16f", "07bd1d2836f617dc4ef86dc214d257c9"),
    mixed_types: (16656905386726898710, "44d2ccfa28f6bd7aef6e0b08a9733ef6", "a524844e842a8338fe6bad251ed72f39",
                  "9eca4a171f4bcba797f5618d8661f3c2", "b3ad91d285095bd0199db55ead110072"),
    inverted_and_removed: (8914796334474379479, "a8de1e2ab0d43bbb556ab4574b2faf03",
                           "8f1a9e58c77d5490cd4111b3c4f7b1fe", "b0a513ccf468b8d6a5d4cd5bda215c86",
                           "f4e8623c7b7852de1f06f8a7a3efe7d4"),
    quadratic_dense: (15760980758170004504, "9368c6ba64ba621ea559a75db9959864", "946e09d312480e3f506fce17bf2a8028",
                      "3319a2537cb37142e2ae7e6635fd68b8", "7910b4ae28b14d7f5bfeccae21665407"),
    high_ids: (14888009895083179369, "f2b3197d5338582247d507f1e0256cb9", "f033f8711ecca7cdb1eff1e2fa05f224",
               "0eb6d4d8ce3b7efb655ff4d73a1d4260", "52a29bdb715409f121a86c71506fe899"),
    ring_1024: (16277807703860918462, "0f0677df960e64b29bfcef547995b826", None, None, None),
}


def digest(b):
    return hashlib.sha256(b).hexdigest()[:32]


@pytest.mark.parametrize("make", list(PINNED), ids=[f.__name__ for f in PINNED])
def test_hashes_and_blobs_are_the_pinned_ones(make):
    m = make()
    pinned = PINNED[make]
    parts = [m, m.objective, m.constraints, m.environment]
    assert m.hash() == pinned[0]
    for part, want in zip(parts, pinned[1:]):
        if want is None:
            continue
        raw = part.encode(compress=False)
        assert digest(raw) == want
        # Compressed piece by piece, the blob is the one a single call of
        # zstd over the whole message gives.
        message, version = t.decode_blob(raw)
        assert part.encode() == t.encode_blob(message, version)


# The child's tools: `capped(extra, call)` runs `call` with the address space
# capped `extra` bytes above what the process maps now (no cap under ASan)
# and returns its result, or its exception's class and text, with the growth
# of the resident peak meanwhile.
CHILD = r'''
import json, resource, sys
sys.path.insert(0, {tests!r})
from test_encoding_scale import ring

CAP = {cap}

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024

def capped(extra, call):
    if CAP:
        resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + extra, resource.RLIM_INFINITY))
    base = status("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the resident peak starts again from here
    try:
        result = call()
    except Exception as e:
        result = [type(e).__name__, str(e)]
    if CAP:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    return result, status("VmHWM") - base

{body}
'''

MB = 1 << 20


def run_child(body):
    script = CHILD.format(tests=str(Path(__file__).parent), cap=not UNDER_ASAN, body=body)
    # The child only measures; leaks are checked in the test process.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def refused(what, size):
    return ["PyUnsupportedOperationError",
            f"unsupported operation: the encoded {what} would take {size} bytes, more than the 2147483647 bytes "
            "a Protocol Buffers message can hold"]


def test_a_blob_past_2_gib_is_refused_before_it_is_built():
    # 2^15 rows over 2^15 variables: 4.8 GB of dense lists, refused within
    # 64 MB of address space.
    out = run_child("""
m = ring(1 << 15)
print(json.dumps([capped(64 << 20, call) for call in [
    lambda: m.encode(), lambda: m.encode(compress=False),
    lambda: m.constraints.encode(), lambda: m.constraints.encode(compress=False)]]))
""")
    results = [r for r, _ in out]
    assert results == [refused("model", 4833892680)] * 2 + [refused("constraint collection", 4833264887)] * 2
    if not UNDER_ASAN:
        assert all(peak < 64 * MB for _, peak in out)


def test_the_hash_of_2_14_rows_over_2_14_variables_streams():
    # The hash record is 1.2 GB; streamed, the hash needs well under 100 MB.
    (value, peak), = run_child("""
m = ring(1 << 14)
print(json.dumps([capped(100 << 20, m.hash)]))
""")
    assert value == 1362238238592026551
    if not UNDER_ASAN:
        assert peak < 100 * MB


def test_encoding_takes_memory_near_its_output():
    # 4,096 rows: a 75.7 MB blob, 0.1 MB compressed. The cap allows the
    # output and 32 MB more.
    out = run_child("""
import hashlib
m = ring(4096)
def sized(compress):
    b = m.encode(compress=compress)
    return [len(b), hashlib.sha256(b).hexdigest()[:32]] if not compress else len(b)
print(json.dumps([capped(108 << 20, lambda: sized(False)), capped(32 << 20, lambda: sized(True))]))
""")
    (raw, raw_peak), (packed, packed_peak) = out
    assert raw == [75738973, "d0c4dd8bdd7b9066dc6bc78a5e77263f"]
    assert isinstance(packed, int) and packed < 1 * MB
    if not UNDER_ASAN:
        assert raw_peak < 76 * MB + 32 * MB and packed_peak < 32 * MB


def test_a_large_compressed_model_decodes_without_holding_its_message():
    # 4,096 rows: a 75.7 MB message, 0.1 MB compressed, read within 32 MB;
    # broken where only its end tells (an unknown sense, the last
    # comparator code), it fails as the same message read uncompressed.
    out = run_child("""
import _ov_testing as t
from _ov import PyModel
m = ring(4096)
message, version = t.decode_blob(m.encode(compress=False))
codes = b"\\x1a\\x80\\x20" + bytes(4096)
assert message.count(codes) == 1 and message.count(b"Minimize") == 1
broken = [message.replace(b"Minimize", b"minimize"), message.replace(codes, codes[:-1] + b"\\x05")]
def read(blob):
    d = PyModel.decode(blob)
    return [d.hash(), len(d.constraints)]
raw = [capped(1 << 30, lambda b=b: read(t.encode_blob(b, 0, False))) for b in broken]
packed = [m.encode()] + [t.encode_blob(b, 0) for b in broken]
del message, broken
print(json.dumps([m.hash(), raw] + [capped(32 << 20, lambda b=b: read(b)) for b in packed]))
""")
    expected, raw, good, *bad = out
    assert good[0] == [expected, 4096]
    assert [r for r, _ in raw] == [
        ["PyDecodeError", "decoding failed: Matching variant not found"],
        ["PyInternalPanicError", "internal panic: internal error: entered unreachable code: undefined comparator '5'"]]
    assert [r for r, _ in bad] == [r for r, _ in raw]
    if not UNDER_ASAN:
        assert all(peak < 32 * MB for _, peak in [good] + bad)
