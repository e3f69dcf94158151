"""Text forms of environments, variables, expressions and constraints."""
import pytest

import _ov
from _ov import PyBounds, PyEnvironment, PyExpression, PyVariable, PyVtype


def test_texts(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    n = PyVariable("n", PyVtype.Integer, PyBounds(0, 10), env=env)
    assert str(env) == f"Environment {env.id}\n  x, n"
    assert str(x) == "x: Binary" and str(n) == "n: Integer(lower=0, upper=10)"
    assert repr(x) == f'Variable(name="x", vtype=Binary, id=0, env={env.id})'
    e = 2 * x + 3 * x * n - 1
    assert str(e) == "3 x n + 2 x - 1"
    assert str(e <= 4) == "3 x n + 2 x <= 5"
    assert repr(PyExpression(env)).startswith("<builtins.PyExpression object at ")


def test_removed_variable_texts_raise(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    ghost = PyVariable._from_capsule((7, x._to_capsule()[1]))
    for text in (str, repr):
        with pytest.raises(_ov.PyVariableNotExistingError) as info:
            text(ghost)
        assert info.value.args == ("variable does not exist: 7",)
