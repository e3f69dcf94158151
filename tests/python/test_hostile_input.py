"""What the module does with input a careless or hostile caller hands it:
blobs of awkward sizes and of forged content, iterables whose length lies,
and a second thread using a model while it grows."""
import struct
import sys
import threading

import numpy as np
import pytest

import _ov
from _ov import (PyConstraintCollection, PyEnvironment, PyExpression, PyModel, PySense, PyVtype, quicksum)


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field(key, data):
    return bytes([key]) + varint(len(data)) + data


def blob(message):
    """An uncompressed layout-0 blob around a message."""
    return field(0x12, field(0x12, message))


def message_size(encoded):
    """The size of the message inside an uncompressed layout-0 blob."""
    inner = encoded[1 + len(varint(len(encoded))):]
    n = len(inner) - 1
    while len(varint(n)) + 1 + n != len(inner):
        n -= 1
    return n


# Compressed blobs whose message is a power of two in size, or next to one.

def env_with_name_of(length):
    env = PyEnvironment()
    _ov.PyVariable("x" * length, PyVtype.Binary, env=env)
    return env


def sized(make, size):
    length = size - 16
    for _ in range(8):
        got = message_size(make(length).encode(compress=False))
        if got == size:
            return make(length)
        length += size - got
    raise AssertionError(f"no name length gives a message of {size} bytes")


def model_with_name_of(length):
    m = PyModel("m", PySense.Min, None)
    m.add_variable("x" * length)
    return m


@pytest.mark.parametrize("size", [2**k + d for k in (20, 21) for d in (-1, 0, 1)])
@pytest.mark.parametrize("kind", [PyEnvironment, PyModel], ids=["environment", "model"])
def test_compressed_blobs_of_every_size_decode(kind, size):
    value = sized(env_with_name_of if kind is PyEnvironment else model_with_name_of, size)
    back = kind.decode(value.encode())
    assert back.encode(compress=False) == value.encode(compress=False)


# Forged blobs: what the bytes cannot back, or what no built object holds.

FAR_ENVIRONMENT = bytes.fromhex("1a05ffffffff0f3a0178")  # binary "x" at id 2**32 - 1


def ho_expression(lens):
    """An expression message with one higher-order term of `lens` ids."""
    return (bytes([0x50, 0x01]) + field(0x5A, struct.pack("<d", 1.0)) + field(0x62, bytes([0, 1, 2]))
            + field(0x6A, bytes([lens])))


def three_variables():
    env = PyEnvironment()
    for n in "abc":
        _ov.PyVariable(n, PyVtype.Binary, env=env)
    return env


@pytest.mark.parametrize("decode", [
    pytest.param(lambda: PyEnvironment.decode(bytes.fromhex("120c120a") + FAR_ENVIRONMENT), id="id 2**32-1"),
    pytest.param(lambda: PyModel.decode(blob(field(0x1A, FAR_ENVIRONMENT) + field(0x2A, b"Minimize"))),
                 id="id 2**32-1 in a model"),
    pytest.param(lambda: PyModel.decode(bytes.fromhex(
        "123612340a180801120200012210000000000000000000000000000000401a0b10021a01003a017898010222016d2a084d696e"
        "696d697a65")), id="model naming an id its environment lacks"),
    pytest.param(lambda: PyExpression.decode(blob(ho_expression(1)), three_variables()), id="term of 1 id"),
    pytest.param(lambda: PyExpression.decode(blob(ho_expression(2)), three_variables()), id="term of 2 ids"),
])
def test_forged_blobs_are_decode_errors(decode):
    with pytest.raises(_ov.PyDecodeError):
        decode()


def test_written_environments_with_removed_variables_decode():
    m = PyModel("m", PySense.Min, None)
    xs = [m.add_variable(f"x{i}") for i in range(300)]
    m.objective = xs[0] + xs[299]
    m.substitute(xs[150], xs[0])  # removes x150
    back = PyModel.decode(m.encode())
    assert str(back) == str(m)
    assert PyEnvironment.decode(m.environment.encode()).num_variables == m.environment.num_variables


def test_a_three_id_term_reads_back_as_that_product():
    env = PyEnvironment()
    a, b, c = (_ov.PyVariable(n, PyVtype.Binary, env=env) for n in "abc")
    e = PyExpression.decode(blob(ho_expression(3)), env)
    assert e.equal_contents(a * b * c)
    assert not e.equal_contents(2 * a * b * c)
    assert e.degree() == 3


# Iterables whose length hint lies: the iteration decides.

class Liar:
    def __init__(self, items, length=2**62):
        self.items = list(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, i):
        return self.items[i]


@pytest.fixture
def xyz():
    m = PyModel("m", PySense.Min, None)
    return m, m.add_variable("x"), m.add_variable("y"), m.add_variable("z")


def collection_add(m, items):
    cc = PyConstraintCollection()
    cc.add_constraints(items, None)
    return len(list(cc.items()))


def collection_iadd(m, items):
    cc = PyConstraintCollection()
    cc += items
    return len(list(cc.items()))


CALLS = {
    "quicksum": (lambda m, x, y, z: [x, y, z], lambda m, it: str(quicksum(it))),
    "model add_constraints": (lambda m, x, y, z: [x <= 1, y <= 1], lambda m, it: m.add_constraints(it, None)),
    "collection add_constraints": (lambda m, x, y, z: [x <= 1, y <= 1], collection_add),
    "collection +=": (lambda m, x, y, z: [x <= 1, y <= 1], collection_iadd),
    "add_variables shape": (lambda m, x, y, z: [2, 3], lambda m, it: m.add_variables("v", it).shape),
    "separate": (lambda m, x, y, z: [x], lambda m, it: [str(e) for e in (m.get_variable("x") + 2).separate(it)]),
    "get_higher_order": (lambda m, x, y, z: [x, y, z], lambda m, it: (x_y_z(m)).get_higher_order(it)),
    "deep_clone_many": (lambda m, x, y, z: [x + y, 2 * z],
                        lambda m, it: [str(e) for e in PyExpression.deep_clone_many(it)]),
}


def x_y_z(m):
    return m.get_variable("x") * m.get_variable("y") * m.get_variable("z")


@pytest.mark.parametrize("length", [2**62, 0, 10**6, OverflowError("too long"), ValueError("no length")],
                         ids=["2**62", "0", "10**6", "raising OverflowError", "raising ValueError"])
@pytest.mark.parametrize("call", list(CALLS), ids=list(CALLS))
def test_a_lying_length_hint_does_not_change_the_result(call, length):
    items, run = CALLS[call]
    m1 = PyModel("m", PySense.Min, None)
    m2 = PyModel("m", PySense.Min, None)
    args1 = items(m1, *(m1.add_variable(n) for n in "xyz"))
    args2 = items(m2, *(m2.add_variable(n) for n in "xyz"))
    assert run(m1, Liar(args1, length)) == run(m2, args2)


# Threads: a model growing on one thread stays usable on another.

def test_add_variables_leaves_the_model_usable_by_other_threads():
    m = PyModel("m", PySense.Min, None)
    errors = []
    done = threading.Event()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)

    def grow():
        try:
            for i in range(10):
                m.add_variables(f"x{i}_", (200, 100))
        finally:
            done.set()

    def read():
        while not done.is_set():
            try:
                m.name
                m.num_constraints
            except RuntimeError as e:
                errors.append(e)

    threads = [threading.Thread(target=grow), threading.Thread(target=read)]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert errors == []
    assert m.environment.num_variables == 10 * 200 * 100
    assert isinstance(m.add_variables("last", 2), np.ndarray)


def test_str_of_metadata_leaves_the_map_usable_by_its_values():
    md = _ov.PyModelMetadata()

    class Noisy:
        def __str__(self):
            md["seen"] = "yes"
            return "v"

    md["a"] = Noisy()
    assert str(md) == "{'a': 'v'}"
    assert str(md) == "{'a': 'v', 'seen': 'yes'}"
