"""Comparisons that build constraints, and PyConstraint."""
import math

import pytest

import _ov
from _ov import PyComparator, PyConstraint, PyEnvironment, PyExpression, PyVariable, PyVtype

from helpers import lin


@pytest.fixture
def y(env):
    return PyVariable("y", PyVtype.Integer, env=env)


def shape(c):
    return lin(c.lhs), c.comparator, c.rhs, c.lhs.get_offset()


@pytest.mark.parametrize("make,linear,cmp,rhs", [
    (lambda x, y: x <= 3, [("x", 1.0)], PyComparator.Le, 3.0),
    (lambda x, y: x == 3, [("x", 1.0)], PyComparator.Eq, 3.0),
    (lambda x, y: 3 == x, [("x", 1.0)], PyComparator.Eq, 3.0),
    (lambda x, y: 3 <= x, [("x", 1.0)], PyComparator.Ge, 3.0),
    (lambda x, y: 2 * x + 1 <= 5, [("x", 2.0)], PyComparator.Le, 4.0),
    (lambda x, y: x >= y + 4, [("x", 1.0), ("y", -1.0)], PyComparator.Ge, 4.0),
    (lambda x, y: x <= y, [("x", 1.0), ("y", -1.0)], PyComparator.Le, 0.0),
    (lambda x, y: x + 0 == y, [("x", 1.0), ("y", -1.0)], PyComparator.Eq, 0.0),
    (lambda x, y: y == x + 0, [("x", -1.0), ("y", 1.0)], PyComparator.Eq, 0.0),
    (lambda x, y: 3 >= x + y, [("x", 1.0), ("y", 1.0)], PyComparator.Le, 3.0),
    (lambda x, y: PyConstraint(3, x, PyComparator.Le), [("x", -1.0)], PyComparator.Le, -3.0),
    (lambda x, y: PyConstraint(3, 2 * x + 5, PyComparator.Le), [("x", -2.0)], PyComparator.Le, 2.0),
    (lambda x, y: PyConstraint(x, y, PyComparator.Ge), [("x", 1.0), ("y", -1.0)], PyComparator.Ge, 0.0),
])
def test_builder(x, y, make, linear, cmp, rhs):
    c = make(x, y)
    assert type(c) is PyConstraint
    assert shape(c) == (linear, cmp, rhs, 0.0)


def test_not_equal_and_fallbacks(x, y):
    e = x + y
    assert (x != 3) is False and (e != e) is False
    assert (x == "a") is False and (x != "a") is True
    with pytest.raises(_ov.PyOrvoModelError) as info:
        x != y
    assert info.value.args == ("cannot use '__eq__' on two PyVariables directly. Use '.is_equal'",)
    with pytest.raises(_ov.PyOrvoModelError):
        x == (y, "n")
    for op in (lambda: x < 3, lambda: x > 3, lambda: 3 < x, lambda: e < 3, lambda: x <= "a",
               lambda: x <= (3, 5)):
        with pytest.raises(TypeError):
            op()


def test_names(x):
    c = x <= (3, "cap")
    assert c.name == "cap"
    a, b = x <= 1, x <= 2
    assert int(b.name[1:]) == int(a.name[1:]) + 1
    x <= (1, "named")
    assert int((x <= 3).name[1:]) == int(b.name[1:]) + 1
    for bad in ("Infeasible_cap", "NaNcap", "1st", ""):
        with pytest.raises(_ov.PyIllegalConstraintNameError):
            x <= (3, bad)
    with pytest.raises(_ov.PyIllegalConstraintNameError) as info:
        x <= (3, "infinity")
    assert info.value.args == (
        "constraint name invalid: constraint names cannot start with one of 'inf, nan', is infinity",)


def test_rename(x):
    c = x <= 1
    c.name = "cap"
    assert c.name == "cap"
    for bad in ("", "1st", "NaN_cap"):
        with pytest.raises(_ov.PyIllegalConstraintNameError):
            c.name = bad
    assert c.name == "cap"
    with pytest.raises(AttributeError) as info:
        del c.name
    assert info.value.args == ("can't delete attribute",)
    with pytest.raises(TypeError, match="^argument 'name': "):
        c.name = 3


def test_constructor_errors(x):
    with pytest.raises(_ov.PyOrvoModelError) as info:
        PyConstraint(1, 2, PyComparator.Eq)
    assert info.value.args == ("cannot create a constraint from two numerical values.",)
    other = PyVariable("o", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(_ov.PyDifferentEnvsError):
        PyConstraint(x, other, PyComparator.Eq)
    with pytest.raises(_ov.PyDifferentEnvsError):
        x <= other + 1
    with pytest.raises(TypeError, match="^argument 'cmp': "):
        PyConstraint(x, 1, 2)
    with pytest.raises(TypeError, match="^argument 'lhs': failed to extract enum OpsOther"):
        PyConstraint("a", 1, PyComparator.Eq)


def test_subclass(x):
    class Sub(PyConstraint):
        pass
    assert type(Sub(x, 1, PyComparator.Le)) is Sub


def test_lhs_is_a_copy(x, y):
    c = x + y <= 1
    lhs = c.lhs
    lhs += 5 * y
    assert lin(c.lhs) == [("x", 1.0), ("y", 1.0)]


def test_comparison_copies_its_operands(x, y):
    e = x + 0
    c = e <= 1
    e += y
    assert lin(c.lhs) == [("x", 1.0)]


def test_equality(x, y):
    a = x + y <= (1, "a")
    b = x + y <= (1, "b")
    assert not (a == b) and a.equal_contents(b)
    assert a == a and (a == 5) is False and (a != 5) is True
    nan = x <= float("nan")
    assert not (nan == nan) and nan != nan and not nan.equal_contents(nan)
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError) as info:
        a.equal_contents(3)
    assert info.value.args == ("argument 'other': Expected (Py)Constraint",)


def test_capsule_shares_the_holder(x):
    c = x <= 1
    twin = PyConstraint._from_capsule(c._to_capsule())
    twin.name = "renamed"
    assert c.name == "renamed" and twin == c
    with pytest.raises(ValueError):
        PyConstraint._from_capsule(PyEnvironment()._to_capsule())


def test_refcounts_stable(x, y):
    import sys
    c = x + y <= 1
    before = (sys.getrefcount(x), sys.getrefcount(c))
    for _ in range(100):
        x <= (1, "n"), c.lhs, c.name, c == c, c.equal_contents(c), str(c), c.comparator
        PyConstraint(x, y, PyComparator.Eq)
    assert (sys.getrefcount(x), sys.getrefcount(c)) == before
