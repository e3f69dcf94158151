"""Statistics, aggregation and filtering of solutions."""
import math

import numpy as np
import pytest

import _ov
from _ov import PyModel, PySense, PySolution, PyValueSource

from sol_helpers import binaries, solution

RAW, OBJ = PyValueSource.Raw, PyValueSource.Obj


def stats_solution(obj=None, raw=None, counts=None, feasible=None, sense=None, constraints=None):
    n = len(obj if obj is not None else raw if raw is not None else counts)
    env, _ = binaries(*[f"x{i}" for i in range(max(n, 1).bit_length() + 1)])
    names = [f"x{i}" for i in range(max(n, 1).bit_length() + 1)]
    samples = [{nm: (i >> k) & 1 for k, nm in enumerate(names)} for i in range(n)]
    return solution(samples, env, counts=counts, raw=raw, obj=obj, feasible=feasible, sense=sense,
                    constraints=constraints)


@pytest.mark.parametrize("call, expected", [
    (lambda s: s.expectation_value(OBJ), 3.5),
    (lambda s: s.expectation_value(RAW), 13.5),
    (lambda s: s.temperature_weighted(0.0, OBJ), 3.5),
    (lambda s: s.temperature_weighted(-0.0, OBJ), 3.5),
    (lambda s: s.cvar(1.0, OBJ), 3.0),
    (lambda s: s.cvar(0.5, OBJ), 2.0),
    (lambda s: s.feasibility_ratio(), 0.25),
])
def test_values(call, expected):
    s = stats_solution(obj=[2.0, 4.0], raw=[12.0, 14.0], counts=[1, 3], feasible=[True, False])
    assert call(s) == expected


@pytest.mark.parametrize("call, text", [
    (lambda s: s.cvar(0.0, OBJ), "alpha not in (0, 1], is 0"),
    (lambda s: s.cvar(1.0000001, OBJ), "alpha not in (0, 1], is 1.0000001"),
    (lambda s: s.temperature_weighted(float("inf"), OBJ), "beta needs to be >= 0, is inf"),
    (lambda s: s.temperature_weighted(-1.0, RAW), "beta needs to be >= 0, is -1"),
    (lambda s: s.expectation_value(RAW), "Field 'raw_energies' not evaluated."),
    (lambda s: s.cvar(0.5, RAW), "Field 'raw_energies' not evaluated."),
    (lambda s: s.feasibility_ratio(), "feasible is not set."),
    (lambda s: s.highest_constraint_violation(), "constraints is not set."),
])
def test_failures(call, text):
    s = stats_solution(obj=[1.0, 2.0])
    with pytest.raises(_ov.PyComputationError) as e:
        call(s)
    assert str(e.value) == "error during computation: " + text


def test_no_samples_and_zero_counts_give_nan():
    s = stats_solution(obj=[1.0, 2.0], counts=[0, 0], feasible=[True, True])
    assert math.isnan(s.expectation_value(OBJ)) and math.isnan(s.feasibility_ratio())


def test_temperature_weighted_recomputes_where_the_formula_overflows():
    # exp(709.5) is finite but -709.5 * exp(709.5) is not: the finite answer is -709.5.
    assert stats_solution(obj=[-709.5]).temperature_weighted(1.0, OBJ) == -709.5
    two = stats_solution(obj=[1000.0, 1001.0]).temperature_weighted(1.0, OBJ)
    assert two == pytest.approx((1000 + 1001 * math.exp(-1)) / (1 + math.exp(-1)))
    s = stats_solution(obj=[0.0, 1.0])
    assert s.temperature_weighted(1.0, OBJ) == math.exp(-1) / (1 + math.exp(-1))


def test_feasibility_ratio_count_sum_overflow_is_an_error():
    s = stats_solution(obj=[1.0, 2.0], counts=[2**64 - 1, 1], feasible=[False, True])
    with pytest.raises(_ov.PyComputationError) as e:
        s.feasibility_ratio()
    assert str(e.value) == "error during computation: the counts add up to more than 18446744073709551615"


def test_best():
    s = stats_solution(obj=[3.0, 3.0000000000000004, 2.0], feasible=[True, True, True], sense=PySense.Max)
    assert [v.obj_value for v in s.best()] == [3.0, 3.0000000000000004]
    assert stats_solution(obj=[1.0], feasible=[False]).best() is None
    assert stats_solution(obj=[1.0]).best() is None
    assert stats_solution(obj=[float("nan"), 1.0], feasible=[True, True], sense=PySense.Max).best() == []


def test_highest_constraint_violation_and_aggregate():
    s = stats_solution(obj=[1.0, 2.0], constraints=[{"a": True, "b": False}, {"a": True, "b": False}])
    assert s.highest_constraint_violation() == "b"
    env, _ = binaries("x")
    dup = solution([{"x": 1}, {"x": 0}], env, counts=[2, 3])
    dup.add_var("x", [1, 1], None)
    agg = dup.aggregate()
    assert agg.counts.tolist() == [5] and dup.counts.tolist() == [2, 3]


def test_filter_keeps_views_and_refuses_non_bools():
    s = stats_solution(obj=[1.0, 2.0, 3.0])
    kept = []

    def keep_odd(v):
        kept.append(v)
        return v.obj_value != 2.0

    f = s.filter(keep_odd)
    assert f.obj_values.tolist() == [1.0, 3.0] and len(s) == 3
    assert [v.obj_value for v in kept] == [1.0, 2.0, 3.0]
    s.obj_values = np.array([9.0, 9.0, 9.0])
    assert [v.obj_value for v in kept] == [1.0, 2.0, 3.0]
    assert len(s.filter(lambda v: np.bool_(False))) == 0
    with pytest.raises(_ov.PyComputationError) as e:
        s.filter(lambda v: 1)
    assert str(e.value) == "error during computation: TypeError: 'int' object cannot be cast as 'PyBool'"
    assert isinstance(e.value.__cause__, TypeError)


def test_filter_predicate_failures_stop_at_once():
    s = stats_solution(obj=[1.0, 2.0, 3.0])
    calls = []

    def bad(v):
        calls.append(v.obj_value)
        if v.obj_value == 2.0:
            raise ValueError("bad")
        return True

    with pytest.raises(_ov.PyComputationError) as e:
        s.filter(bad)
    assert str(e.value) == "error during computation: ValueError: bad" and calls == [1.0, 2.0]
    assert isinstance(e.value.__cause__, ValueError)
    for f in (None, 3):
        with pytest.raises(TypeError) as e:
            s.filter(f)
        assert str(e.value) == "The parameter 'f' must be a callable"


def test_filter_receiver_stays_borrowed():
    s = stats_solution(obj=[1.0, 2.0])
    seen = []

    def setter(v):
        try:
            s.obj_values = None
        except RuntimeError as exc:
            seen.append(str(exc))
        return True

    s.filter(setter)
    assert seen == ["Already borrowed", "Already borrowed"]
    empty = PySolution([], None, None, None, None, None, None, None, None, None, None, None)
    assert len(empty.filter(lambda v: 1 / 0)) == 0


def test_filter_feasible():
    env, (x, y) = binaries("x", "y")
    m = PyModel("m", PySense.Min, env)
    m.objective = x + y
    m.add_constraint(x + y <= 1)
    e = m.evaluate(solution([{"x": 1, "y": 1}, {"x": 1, "y": 0}, {"x": 0, "y": 0}], env, counts=[1, 2, 3]))
    f = e.filter_feasible()
    assert f.counts.tolist() == [2, 3] and f.obj_values.tolist() == [1.0, 0.0]
    with pytest.raises(_ov.PyComputationError) as exc:
        solution([{"x": 1, "y": 1}], env).filter_feasible()
    assert str(exc.value) == "error during computation: no feasible information on solution, evaluate first."
    with pytest.raises(_ov.PyComputationError) as exc:
        solution([{"x": 1, "y": 1}], env, feasible=[True, False]).filter_feasible()
    assert str(exc.value) == "error during computation: The mask's length does not match the number of samples"
