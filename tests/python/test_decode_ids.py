"""Decoding into an environment: every variable id of what a blob holds must
be one the environment holds, whatever the object, layout version,
compression or form of the environment argument; anything else is refused
with `PyDecodeError` naming the id, never accepted to fail at its first use."""
import random
import struct

import pytest

import _ov
from _ov import (PyConstraintCollection, PyEnvironment, PyExpression, PyLpTranslator, PyModel, PySense,
                 PyVariable, PyVtype)


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append(v & 0x7F | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def field(number, payload):
    """A length-delimited field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def blob(message, version=0):
    """`message` in both envelopes, uncompressed."""
    head = varint(1 << 3) + varint(version) if version else b""
    return head + field(2, field(2, message))


def message_of(b):
    """The message inside an uncompressed blob of version 0."""
    for _ in range(2):
        assert b[0] == 0x12
        n, i = 0, 1
        shift = 0
        while True:
            n |= (b[i] & 0x7F) << shift
            shift += 7
            i += 1
            if b[i - 1] < 0x80:
                break
        b = b[i:i + n]
    return b


@pytest.fixture
def envs():
    """The writer's environment (a, b, c: ids 0 to 2) and one that holds only id 0."""
    mine = PyEnvironment()
    a, b, c = (PyVariable(n, PyVtype.Binary, None, mine) for n in "abc")
    other = PyEnvironment()
    PyVariable("z", PyVtype.Binary, None, other)
    return mine, other, (a, b, c)


def with_hole():
    """An environment holding ids 0 and 2 but not 1."""
    m = PyModel("h", PySense.Min, None)
    x, y, z = (m.add_variable(n) for n in "xyz")
    m.objective = x + y + z
    m.substitute(y, z)
    return m.environment


def expression_blob(vs, compress):
    a, b, c = vs
    return (2 * c + a * b).encode(compress=compress)


def collection_blob(vs, compress):
    a, b, c = vs
    cc = PyConstraintCollection()
    cc.add_constraint(a + c <= 1, "k")
    return cc.encode(compress=compress)


# The layout-1 expression with a sparse linear part: 1.0 on id 2.
SPARSE_V1 = blob(field(4, struct.pack("<d", 1.0)) + field(14, varint(2)) + varint(19 << 3) + b"\x01", version=1)

EXPR = "decoding failed: the expression uses variable id {}, which the environment does not hold"
CONSTRAINT = "decoding failed: the constraint 'k' uses variable id {}, which the environment does not hold"

# name: (decoder, blob maker over the writer's variables, refusal text)
PATHS = {
    "expression": (PyExpression.decode, lambda vs: expression_blob(vs, False), EXPR),
    "expression compressed": (PyExpression.deserialize, lambda vs: expression_blob(vs, True), EXPR),
    "expression, version 1 envelope": (
        PyExpression.decode, lambda vs: blob(message_of(expression_blob(vs, False)), version=1), EXPR),
    "expression, sparse layout 1": (PyExpression.decode, lambda vs: SPARSE_V1, EXPR),
    "collection": (PyConstraintCollection.decode, lambda vs: collection_blob(vs, False), CONSTRAINT),
    "collection compressed": (PyConstraintCollection.deserialize, lambda vs: collection_blob(vs, True), CONSTRAINT),
    "collection, version 1 envelope": (
        PyConstraintCollection.decode, lambda vs: blob(message_of(collection_blob(vs, False)), version=1), CONSTRAINT),
}


@pytest.mark.parametrize("env_as_bytes", [False, True], ids=["env", "env bytes"])
@pytest.mark.parametrize("path", list(PATHS))
def test_ids_the_environment_lacks_are_refused(envs, path, env_as_bytes):
    mine, other, vs = envs
    decode, make, text = PATHS[path]
    data = make(vs)
    target = other.encode() if env_as_bytes else other
    with pytest.raises(_ov.PyDecodeError) as raised:
        decode(data, target)
    assert str(raised.value) == text.format(2)
    # The writer's own environment holds them all.
    held = decode(data, mine.encode() if env_as_bytes else mine)
    str(held)
    held.encode()


@pytest.mark.parametrize("path", list(PATHS))
def test_an_id_in_a_hole_of_the_environment_is_refused(path):
    env = with_hole()
    decode, _, text = PATHS[path]
    mine = PyEnvironment()
    vs = [PyVariable(n, PyVtype.Binary, None, mine) for n in "xyz"]
    # Only id 1 is missing: every term here uses it.
    e = 3 * vs[1] + vs[0] * vs[1]
    if decode in (PyExpression.decode, PyExpression.deserialize):
        data = e.encode()
    else:
        cc = PyConstraintCollection()
        cc.add_constraint(e <= 1, "k")
        data = cc.encode()
    with pytest.raises(_ov.PyDecodeError) as raised:
        decode(data, env)
    assert str(raised.value) == text.format(1)


def model_message(objective, constraints, environment):
    return field(1, objective) + field(2, constraints) + field(3, environment) + field(5, b"Minimize")


@pytest.mark.parametrize("part, text", [
    ("objective", "decoding failed: the objective uses variable id 2, which the environment does not hold"),
    ("constraints", "decoding failed: the constraint 'k' uses variable id 2, which the environment does not hold"),
])
def test_a_model_whose_parts_name_ids_its_environment_lacks_is_refused(envs, part, text):
    mine, other, vs = envs
    objective = message_of(expression_blob(vs, False)) if part == "objective" else b""
    constraints = message_of(collection_blob(vs, False)) if part == "constraints" else b""
    data = blob(model_message(objective, constraints, message_of(other.encode(compress=False))))
    with pytest.raises(_ov.PyDecodeError) as raised:
        PyModel.decode(data)
    assert str(raised.value) == text


def sample_model():
    m = PyModel("s", PySense.Max, None)
    x, y, z = (m.add_variable(n) for n in "xyz")
    n = m.add_variable("n", PyVtype.Integer, 0, 9)
    m.objective = 2 * x + x * y - 3 * y * z * n + 1.5
    m.add_constraint(x + 2 * n <= 3, "c1")
    m.add_constraint(y * z == 1, "c2")
    m.add_constraint(x * y * z >= 0, "c3")
    return m


def mutations(data, rng, count):
    """`count` variants of `data`: bytes changed, inserted, dropped or cut."""
    for _ in range(count):
        b = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            op = rng.randrange(4)
            i = rng.randrange(len(b)) if b else 0
            if op == 0 and b:
                b[i] = rng.randrange(256)
            elif op == 1:
                b.insert(i, rng.choice([0, 1, 2, 0x7F, 0x80, 0xFF, rng.randrange(256)]))
            elif op == 2 and b:
                del b[i]
            else:
                del b[i:]
        yield bytes(b)


def use_expression(e):
    str(e)
    e.variables()
    e.encode()
    e.encode(compress=False)


def use_collection(c):
    str(c)
    c.encode()
    for _, constraint in c.items():
        str(constraint)


def use_model(m):
    str(m)
    m.encode()
    m.hash()
    try:
        PyLpTranslator.from_ov(m)
    except _ov.PyTranslationError:  # higher-order terms, which LP text lacks
        pass


@pytest.mark.parametrize("kind", ["expression", "collection", "model"])
def test_mutated_blobs_that_decode_are_whole(kind):
    """Whatever a mutated blob decodes to can be printed, listed, encoded
    and written: no id that its environment lacks gets through."""
    m = sample_model()
    env = m.environment
    if kind == "expression":
        sources, decode, use = [m.objective.encode(c) for c in (False, True)], \
            lambda d: PyExpression.decode(d, env), use_expression
    elif kind == "collection":
        sources, decode, use = [m.constraints.encode(c) for c in (False, True)], \
            lambda d: PyConstraintCollection.decode(d, env), use_collection
    else:
        sources, decode, use = [m.encode(c) for c in (False, True)], PyModel.decode, use_model
    rng = random.Random(38)
    decoded = 0
    for source in sources:
        for data in mutations(source, rng, 1500):
            try:
                obj = decode(data)
            except (_ov.PyOrvoModelError, OSError):
                continue
            decoded += 1
            use(obj)
    assert decoded > 50
