"""Members of PyModel and PyExpression that take or give solutions."""
import numpy as np
import pytest

import _ov
from _ov import PyModel, PySense

from sol_helpers import binaries, solution


@pytest.fixture
def setup():
    env, (x, y) = binaries("x", "y")
    m = PyModel("m", PySense.Min, env)
    m.objective = x * y + 2 * x
    m.add_constraint(x + y <= 1)
    m.add_constraint(x == 1)
    s = solution([{"x": 1, "y": 1}, {"x": 1, "y": 0}, {"x": 0, "y": 0}], env)
    return env, x, y, m, s


def test_model_evaluate_returns_a_new_solution(setup):
    env, x, y, m, s = setup
    e = m.evaluate(s)
    assert e is not s and s.obj_values is None
    assert e.obj_values.tolist() == [3.0, 2.0, 0.0]
    assert [r.feasible for r in e] == [False, True, False]
    assert e[0].constraints == {"c0": False, "c1": True}
    with pytest.raises(TypeError) as exc:
        m.evaluate(3)
    assert str(exc.value) == "argument 'solution': Expected (Py)Solution"


def test_model_evaluate_missing_column(setup):
    env, x, y, m, s = setup
    s.remove_var("y")
    with pytest.raises(_ov.PyEvaluationError) as exc:
        m.evaluate(s)
    assert str(exc.value) == "error in evaluation: variable 'y' is not contained in sample"


def test_model_evaluate_sample_and_violated_constraints(setup):
    env, x, y, m, s = setup
    view = s[0].sample
    r = m.evaluate_sample(view)
    assert r.obj_value == 3.0 and r.sample.to_dict() == {"x": 1, "y": 1}
    violated = m.violated_constraints(view)
    assert len(violated) == 1
    assert len(m.violated_constraints(s[1].sample)) == 0
    for member in (m.evaluate_sample, m.violated_constraints):
        with pytest.raises(TypeError) as exc:
            member({"x": 1, "y": 1})
        assert str(exc.value).startswith("argument 'sample': ")


def test_model_evaluate_sample_past_a_short_list(setup):
    env, x, y, m, s = setup
    s.raw_energies = np.array([-1.0])
    assert m.evaluate_sample(s[0].sample).raw_energy == -1.0
    r = m.evaluate_sample(s[2].sample)
    assert r.raw_energy is None and r.obj_value == 0.0


def test_expression_evaluate_and_evaluate_sample(setup):
    env, x, y, m, s = setup
    e = x * y + 2 * x + 0.5
    values = e.evaluate(s)
    assert values.dtype == np.float64 and values.tolist() == [3.5, 2.5, 0.5]
    assert [e.evaluate_sample(v.sample) for v in s] == values.tolist()
    assert e.evaluate_sample({"x": 1, "y": 0}) == 2.5
    s.remove_var("y")
    with pytest.raises(_ov.PyVariableNotExistingError) as exc:
        e.evaluate(s)
    assert str(exc.value) == "variable does not exist: y"
    empty = solution([{"x": 1, "y": 1}], env)
    empty.remove_vars(["x", "y"])
    assert e.evaluate(empty).tolist() == []
