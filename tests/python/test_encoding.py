"""encode/serialize and decode/deserialize of environments and expressions."""
import pytest

import _ov
from _ov import PyEnvironment, PyExpression, PyVariable, PyVtype


@pytest.fixture
def env():
    e = PyEnvironment()
    PyVariable("x", PyVtype.Binary, env=e)
    PyVariable("n", PyVtype.Integer, _ov.PyBounds(0, 9), env=e)
    return e


@pytest.fixture
def expr(env):
    x, n = env.variables()
    return 2 * x + 3 * x * n + 1


@pytest.mark.parametrize("kind", ["env", "expr"])
def test_options(env, expr, kind):
    obj = env if kind == "env" else expr
    assert obj.encode() == obj.encode(True, 3) == obj.serialize() == obj.encode(level=None)
    assert obj.encode(None) == obj.encode(False) == obj.encode(False, 22)
    assert obj.encode(False) != obj.encode()
    with pytest.raises(TypeError, match="^argument 'compress': "):
        obj.encode("yes")
    with pytest.raises(OverflowError):
        obj.encode(True, 2 ** 40)


@pytest.mark.parametrize("compress", [True, False])
def test_environment_round_trip(env, compress):
    for decode in (PyEnvironment.decode, PyEnvironment.deserialize):
        d = decode(env.encode(compress))
        assert d.id != env.id and d != env
        assert d.equal_contents(env) and env.equal_contents(d)


def test_expression_round_trip(env, expr):
    same = PyExpression.decode(expr.encode(), env)
    assert same.is_equal(expr) and same.get_offset() == 1.0 and same.environment == env
    fresh = PyExpression.deserialize(expr.serialize(), env.encode())
    assert not fresh.is_equal(expr) and fresh.equal_contents(expr)
    assert str(fresh) == str(expr)

    class Sub(PyExpression):
        pass
    assert type(Sub.decode(expr.encode(), env)) is PyExpression


def test_decode_errors(env, expr):
    with pytest.raises(_ov.PyDecodeError):
        PyExpression.decode(b"\x07", env)
    with pytest.raises(TypeError, match="^argument 'data': "):
        PyExpression.decode("a", env)
    with pytest.raises(TypeError, match=r"^argument 'env': failed to extract enum DecodeEnvData \('Env \| Bytes'\)"):
        PyExpression.decode(expr.encode(), 3)
    with pytest.raises(TypeError, match="^argument 'data': "):
        PyEnvironment.decode(bytearray(env.encode()))
    # A version the readers do not know, and a compressed payload that is no zstd frame.
    with pytest.raises(_ov.PyInternalPanicError):
        PyEnvironment.decode(bytes([8, 2, 18, 0]))
    with pytest.raises(OSError):
        PyEnvironment.decode(bytes([8, 0, 18, 4, 8, 1, 18, 0]))
