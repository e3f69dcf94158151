"""PyVariable: construction, properties, hashing, inversion, capsules and arithmetic."""
import sys

import pytest

import _ov
from _ov import PyBounds, PyEnvironment, PyExpression, PyUnbounded, PyVariable, PyVtype

from helpers import lin


def quad(e):
    return [(u.name, v.name, b) for u, v, b in e.quadratic_items()]


def test_inverted_binary_is_refused_before_the_environment_is_looked_at():
    with pytest.raises(_ov.PyUnsupportedOperationError) as info:
        PyVariable("x", PyVtype.InvertedBinary)
    assert info.value.args == (
        "unsupported operation: cannot create an inverted binary variable directly. "
        "Use the '.inv` method or the '~' operator.",)


def test_environment_from_argument_or_active_slot(env):
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
        PyVariable("x", PyVtype.Binary)
    x = PyVariable("x", PyVtype.Binary, env=env)
    with PyEnvironment():
        y = PyVariable("y", PyVtype.Binary, env=env)
        z = PyVariable("z", PyVtype.Binary)
    assert x.environment == env and y.environment == env and z.environment != env
    PyVariable("w", PyVtype.Binary, env=x.environment)
    assert "w" in env


@pytest.mark.parametrize("vtype,bounds,message", [
    (PyVtype.Binary, PyBounds(0, 1), "invalid bounds: cannot set bounds for vtype Binary"),
    (PyVtype.Spin, PyBounds(), "invalid bounds: cannot set bounds for vtype Spin"),
    (PyVtype.Integer, PyBounds(0.5, 3), "invalid bounds: Invalid lower bound for integer variable."),
])
def test_bounds_errors(env, vtype, bounds, message):
    with pytest.raises(_ov.PyVariableCreationError) as info:
        PyVariable("x", vtype, bounds, env)
    assert info.value.args == (message,)
    assert env.num_variables == 0


def test_name_errors(env):
    PyVariable("x", PyVtype.Binary, env=env)
    with pytest.raises(_ov.PyVariableExistsError) as info:
        PyVariable("x", PyVtype.Real, env=env)
    assert info.value.args == ("variable exists: x",)
    with pytest.raises(_ov.PyVariableNamesError):
        PyVariable("1x", PyVtype.Real, env=env)


@pytest.mark.parametrize("args,name", [
    ((1, PyVtype.Binary), "name"), (("x", 1), "vtype"), (("x", PyVtype.Real, 3), "bounds"),
    (("x", PyVtype.Real, None, 3), "env"),
])
def test_argument_errors_name_the_argument(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        PyVariable(*args)


def test_properties(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    r = PyVariable("r", PyVtype.Real, PyBounds(upper=4), env=env)
    assert (x.id, x.name, x.vtype) == (0, "x", PyVtype.Binary)
    assert x.bounds == PyBounds(0, 1) and repr(x.bounds) == "Bounds(lower=0, upper=1)"
    assert r.bounds.lower == 0.0 and r.bounds.upper == 4.0
    assert PyVariable("i", PyVtype.Integer, env=env).bounds.upper is PyUnbounded


@pytest.mark.parametrize("name,expected", [("x", 8312289520117458465), ("abc", -1222198482973350627)])
def test_hash_depends_on_the_name_alone(name, expected):
    assert hash(PyVariable(name, PyVtype.Binary, env=PyEnvironment())) == expected
    assert hash(PyVariable(name, PyVtype.Real, env=PyEnvironment())) == expected


def test_inversion(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    a, b = ~x, x.inv()
    assert a is not b and a.is_equal(b)
    assert a.name == "~x" and a.vtype == PyVtype.InvertedBinary
    assert env.num_variables == 2
    assert (~a).is_equal(x)
    s = PyVariable("s", PyVtype.Spin, env=env)
    with pytest.raises(_ov.PyUnsupportedOperationError) as info:
        ~s
    assert info.value.args == ("unsupported operation: not",)


def test_capsule_round_trip_and_unknown_id(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    vid, cap = x._to_capsule()
    assert vid == 0
    assert PyVariable._from_capsule((vid, cap)).is_equal(x)
    ghost = PyVariable._from_capsule((999, cap))
    for use in (lambda: ghost.name, lambda: ghost.id, lambda: hash(ghost), lambda: ghost + 1,
                lambda: ghost * 2, lambda: -ghost, lambda: ghost ** 2, lambda: ~ghost,
                lambda: PyExpression(env) + ghost, lambda: ghost <= 3, lambda: ghost.environment,
                lambda: (x + 1).separate([ghost]), lambda: (x + 1).substitute(ghost, x),
                lambda: _ov.quicksum([ghost]), lambda: (x + 1).evaluate_sample({ghost: 1.0})):
        with pytest.raises(_ov.PyVariableNotExistingError) as info:
            use()
        assert info.value.args == ("variable does not exist: 999",)
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        PyVariable._from_capsule((-1, cap))
    with pytest.raises(ValueError):
        PyVariable._from_capsule((0, env._to_capsule()))


@pytest.fixture
def xyz(env):
    return (PyVariable("x", PyVtype.Binary, env=env), PyVariable("i", PyVtype.Integer, env=env),
            PyVariable("s", PyVtype.Spin, env=env))


@pytest.mark.parametrize("make,linear,offset", [
    (lambda x: x + 3, [("x", 1.0)], 3.0),
    (lambda x: 3 + x, [("x", 1.0)], 3.0),
    (lambda x: x + True, [("x", 1.0)], 1.0),
    (lambda x: 3 - x, [("x", -1.0)], 3.0),
    (lambda x: x - 3, [("x", 1.0)], -3.0),
    (lambda x: 2 * x, [("x", 2.0)], 0.0),
    (lambda x: x * 2, [("x", 2.0)], 0.0),
    (lambda x: x * 0, [], 0.0),
    (lambda x: -x, [("x", -1.0)], 0.0),
    (lambda x: x - x, [("x", 0.0)], 0.0),
    (lambda x: x + x, [("x", 2.0)], 0.0),
    (lambda x: x ** 0, [], 1.0),
    (lambda x: x ** 1, [("x", 1.0)], 0.0),
    (lambda x: x ** True, [("x", 1.0)], 0.0),
    (lambda x: x ** 2, [("x", 1.0)], 0.0),
    (lambda x: pow(x, 2, None), [("x", 1.0)], 0.0),
])
def test_arithmetic_of_a_binary_variable(xyz, make, linear, offset):
    e = make(xyz[0])
    assert type(e) is PyExpression
    assert lin(e) == linear and e.get_offset() == offset


def test_products_follow_the_variable_types(xyz):
    x, i, s = xyz
    assert quad(i * i) == [("i", "i", 1.0)] and quad(i ** 2) == [("i", "i", 1.0)]
    assert (s * s).get_offset() == 1.0 and (s * s).linear_items() == []
    assert (x * ~x).linear_items() == [] and (x * ~x).get_offset() == 0.0
    assert quad(x * i) == [("x", "i", 1.0)]


def test_nan_and_inf_are_numbers(xyz):
    x = xyz[0]
    import math
    assert math.isnan((x + float("nan")).get_offset())
    e = x * float("inf")
    assert lin(e) == [("x", float("inf"))] and math.isnan(e.get_offset())


@pytest.mark.parametrize("op", [
    lambda x: x / 2, lambda x: +x, lambda x: abs(x), lambda x: 2 ** x, lambda x: x + "a",
    lambda x: x * None, lambda x: x + 10 ** 400, lambda x: pow(x, 2, 3.5), lambda x: x ** 2.0,
])
def test_unsupported_operands_raise_type_error(xyz, op):
    with pytest.raises(TypeError):
        op(xyz[0])


@pytest.mark.parametrize("op,exc,args", [
    (lambda x: x ** -1, ValueError, ("Expected a non-negative number, received: -1",)),
    (lambda x: pow(x, 2, 3), _ov.PyOrvoModelError, ("the 'modulo' parameter is not supported.",)),
    (lambda x: pow(x, 2, 0), _ov.PyOrvoModelError, ("the 'modulo' parameter is not supported.",)),
    (lambda x: x ** (2 ** 70), OverflowError, None),
])
def test_power_errors(xyz, op, exc, args):
    with pytest.raises(exc) as info:
        op(xyz[0])
    if args is not None:
        assert info.value.args == args


@pytest.mark.parametrize("op", [
    lambda x, y: x + y, lambda x, y: x - y, lambda x, y: x * y, lambda x, y: x + (y + 1),
    lambda x, y: (y + 1) + x, lambda x, y: x - (y + 1), lambda x, y: x * (y + 1),
])
def test_different_environments(op):
    x = PyVariable("x", PyVtype.Binary, env=PyEnvironment())
    y = PyVariable("y", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(_ov.PyDifferentEnvsError) as info:
        op(x, y)
    assert info.value.args == ("different environments encountered",)


def test_objects_carrying_a_variable_or_expression_are_operands(xyz):
    x, i, _ = xyz

    class V:
        _v = i

    class E:
        _expr = i + 1

    assert lin(x + V()) == [("x", 1.0), ("i", 1.0)]
    assert lin(V() + x) == [("x", 1.0), ("i", 1.0)]
    assert lin(x + E()) == [("x", 1.0), ("i", 1.0)] and (x + E()).get_offset() == 1.0


def test_in_place_on_a_variable_rebinds(xyz):
    x = xyz[0]
    y = x
    y += 1
    assert type(y) is PyExpression and type(x) is PyVariable


def test_refcounts_stable(xyz):
    x, i, _ = xyz
    before = (sys.getrefcount(x), sys.getrefcount(i))
    for _ in range(100):
        x + i, x * 2, 3 - x, x ** 2, -x, x.name, hash(x), x.bounds, x.is_equal(i)
    assert (sys.getrefcount(x), sys.getrefcount(i)) == before
