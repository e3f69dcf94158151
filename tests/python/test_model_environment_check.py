"""What a model lets in: expressions and constraints whose variables mean the
same thing in the model's environment, through every path that puts one
into a model; and copies of several expressions of one environment."""
import math

import numpy as np
import pytest

import _ov
from _ov import PyConstraintCollection, PyEnvironment, PyExpression, PyModel, PySense, PyVtype


def model_with_constraint():
    """A model over x and y with one constraint "k"; x <= 1 is the own
    constraint that batches carry beside a foreign one."""
    m = PyModel("m", PySense.Min, None)
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = x + 2 * y
    m.add_constraint(x + y <= 1, "k")
    return m, x, y


def view_iadd(m, c):
    view = m.constraints
    view += c


def view_setitem(m, c):
    m.constraints["k"] = c


def collection_of(*constraints):
    cc = PyConstraintCollection()
    for i, c in enumerate(constraints):
        cc.add_constraint(c, f"n{i}")
    return cc


# Each path, given the model, one of its own variables, and the incoming
# expression: puts the expression (or a constraint on it) into the model.
PATHS = {
    "objective setter": lambda m, x, e: setattr(m, "objective", e),
    "set_objective": lambda m, x, e: m.set_objective(e),
    "constraints setter": lambda m, x, e: setattr(m, "constraints", collection_of(x <= 1, e <= 1)),
    "add_constraint": lambda m, x, e: m.add_constraint(e <= 1),
    "add_constraints list": lambda m, x, e: m.add_constraints([x <= 1, e <= 1], None),
    "add_constraints list with names": lambda m, x, e: m.add_constraints([x <= 1, e <= 1], ["a", "b"]),
    "add_constraints collection": lambda m, x, e: m.add_constraints(collection_of(x <= 1, e <= 1), None),
    "add_constraints named pairs": lambda m, x, e: m.add_constraints([("a", x <= 1), ("b", e <= 1)], None),
    "add_constraints array": lambda m, x, e: m.add_constraints(np.array([x <= 1, e <= 1], dtype=object), "p"),
    "view +=": lambda m, x, e: view_iadd(m, e <= 1),
    "view item assignment": lambda m, x, e: view_setitem(m, e <= 1),
    "view add_constraint": lambda m, x, e: m.constraints.add_constraint(e <= 1, "b"),
    "view add_constraints": lambda m, x, e: m.constraints.add_constraints([x <= 1, e <= 1], None),
}


def foreign_variable(m):
    other = PyModel("o", PySense.Min, None)
    other.add_variable("p")
    other.add_variable("q")
    return other.add_variable("z")


def renamed_variable(m):
    other = PyModel("o", PySense.Min, None)
    return other.add_variable("w")  # id 0, like x


def retyped_variable(m):
    other = PyModel("o", PySense.Min, None)
    return other.add_variable("x", PyVtype.Spin)


@pytest.mark.parametrize("make", [foreign_variable, renamed_variable, retyped_variable],
                         ids=["unknown id", "other name", "other vtype"])
@pytest.mark.parametrize("path", list(PATHS), ids=list(PATHS))
def test_foreign_variables_are_refused_and_the_model_is_unchanged(path, make):
    m, x, y = model_with_constraint()
    before = m.encode(compress=False)
    text = str(m)
    with pytest.raises(_ov.PyDifferentEnvsError, match="^different environments encountered$"):
        PATHS[path](m, x, 3 * make(m))
    assert m.encode(compress=False) == before
    assert str(PyModel.decode(m.encode())) == text


def decoded_x(m):
    return PyEnvironment.decode(m.environment.encode()).get_variable("x")


def cloned_x(m):
    return m.deep_clone().get_variable("x")


def same_name_elsewhere(m):
    other = PyModel("o", PySense.Min, None)
    return other.add_variable("x")


@pytest.mark.parametrize("make", [decoded_x, cloned_x, same_name_elsewhere],
                         ids=["decoded environment", "cloned environment", "same id, name and vtype"])
@pytest.mark.parametrize("path", list(PATHS), ids=list(PATHS))
def test_the_same_variables_of_another_environment_are_taken_over(path, make):
    m, x, y = model_with_constraint()
    PATHS[path](m, x, 3 * make(m))
    # What went in refers to the model's environment: it reads the same
    # after a round trip, and the model's own x stands for it.
    assert str(PyModel.decode(m.encode())) == str(m)
    assert m.objective.environment.id == m.environment.id
    for _, c in m.constraints.items():
        assert c.lhs.environment.id == m.environment.id
    assert "x" in str(m)


@pytest.mark.parametrize("path", list(PATHS), ids=list(PATHS))
def test_a_constant_of_another_environment_is_taken_over(path):
    m, x, y = model_with_constraint()
    PATHS[path](m, x, PyExpression.const(2.0, PyEnvironment()))
    assert str(PyModel.decode(m.encode())) == str(m)


def test_a_batch_with_one_foreign_constraint_inserts_nothing():
    m, x, y = model_with_constraint()
    z = foreign_variable(m)
    with pytest.raises(_ov.PyDifferentEnvsError):
        m.add_constraints([x <= 1, y <= 1, z <= 1], "b")
    assert m.num_constraints == 1


def test_standalone_collections_keep_constraints_of_any_environment():
    m, x, y = model_with_constraint()
    cc = collection_of(x <= 1, foreign_variable(m) <= 1)
    assert len(list(cc.items())) == 2


def test_add_objective_and_substitute_still_refuse_another_environment():
    m, x, y = model_with_constraint()
    z = foreign_variable(m)
    with pytest.raises(_ov.PyDifferentEnvsError):
        m.add_objective(2 * z)
    with pytest.raises(_ov.PyDifferentEnvsError):
        m.substitute(x, 2 * z)


def test_deep_clone_many_takes_expressions_of_one_environment_with_a_nan_bound():
    env = PyEnvironment()
    x = _ov.PyVariable("x", PyVtype.Binary, env=env)
    r = _ov.PyVariable("r", PyVtype.Real, _ov.PyBounds(float("nan"), 1), env=env)
    a, b = PyExpression.deep_clone_many([x + r, 2 * x])
    assert a.environment.id == b.environment.id != env.id
    assert sorted(v.name for v in a.variables()) == ["r", "x"]
    assert math.isnan(a.environment.get_variable("r").bounds.lower)
    other = PyEnvironment()
    w = _ov.PyVariable("x", PyVtype.Binary, env=other)
    with pytest.raises(_ov.PyDifferentEnvsError):
        PyExpression.deep_clone_many([x + r, 2 * w])
