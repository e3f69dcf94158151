"""PyIfElsePass: construction, names, requirements, branches run and mapped
back, and the condition's failures."""
import re

import numpy as np
import pytest

import _ov
from _ov import (PyActionType, PyIfElsePass, PyPassManager, PyPipeline, PySense)
from tpasses import AddVariable, Analysis, Transform, small, solution


def default_number(p):
    return int(re.fullmatch(r"if-else-(\d+)", p).group(1))


def name_of(ie):
    return re.search(r'name: "([^"]*)" \}\)', repr(PyPipeline([ie]))).group(1)


class Callable:
    def __call__(self, cache):
        return True


@pytest.mark.parametrize("cond", [lambda c: True, abs, Callable, Callable(), print])
def test_callable_conditions_are_accepted(cond):
    p = PyPipeline([])
    assert type(PyIfElsePass([], cond, p, p)) is PyIfElsePass


@pytest.mark.parametrize("cond", [None, 1, "f"])
def test_other_conditions_are_refused(cond):
    p = PyPipeline([])
    with pytest.raises(TypeError) as info:
        PyIfElsePass([], cond, p, p)
    assert info.value.args == ("The parameter 'condition' must be a callable",)


@pytest.mark.parametrize("args,arg,text", [
    (("ab", print, None, None), "requires", "Can't extract `str` to `Vec`"),
    ((5, print, None, None), "requires", "'int' object cannot be cast as 'Sequence'"),
    (([1], print, None, None), "requires", "'int' object cannot be cast as 'str'"),
    (([], None, [], None), "then", "'list' object cannot be cast as 'PyPipeline'"),
    (([], None, "x", 3), "then", "'str' object cannot be cast as 'PyPipeline'"),
    (([], None, "P", PyPassManager(None)), "otherwise", "'PyPassManager' object cannot be cast as 'PyPipeline'"),
    (([], print, "P", "P", 3), "name", "'int' object cannot be cast as 'str'"),
])
def test_argument_errors(args, arg, text):
    p = PyPipeline([])
    args = tuple(p if a == "P" else a for a in args)
    with pytest.raises(TypeError) as info:
        PyIfElsePass(*args)
    assert info.value.args == (f"argument '{arg}': {text}",)


def test_docstring_and_repr():
    assert PyIfElsePass.__text_signature__ == "(requires, condition, then, otherwise, name=None)"
    p = PyPipeline([])
    ie = PyIfElsePass([], print, p, p)
    assert repr(ie).startswith("<builtins.PyIfElsePass object at 0x")


def test_requirements_collect_both_branches():
    b = PyPipeline([Analysis("x", requires=["b"])])
    ie = PyIfElsePass(["a"], print, b, b, name="ie")
    assert 'requires: ["a", "b", "b"]' in repr(PyPipeline([ie]))


def test_default_names():
    p = PyPipeline([])
    first = name_of(PyIfElsePass([], print, p, p))
    assert name_of(PyIfElsePass([], print, p, p, name="named")) == "named"
    second = name_of(PyIfElsePass([], print, p, p))
    assert default_number(second) == default_number(first) + 1
    with pytest.raises(TypeError):
        PyIfElsePass([], None, p, p)
    assert default_number(name_of(PyIfElsePass([], print, p, p))) == default_number(second) + 1


def run_with(cond, then_passes, other_passes):
    then = PyPipeline(then_passes, name="then")
    other = PyPipeline(other_passes, name="other")
    ie = PyIfElsePass([], cond, then, other, name="ie")
    pm = PyPassManager([ie])
    return pm, pm.run(small())


@pytest.mark.parametrize("value,branch", [(True, "then"), (False, "other"),
                                          (np.bool_(True), "then"), (np.bool_(False), "other")])
def test_the_condition_chooses_the_branch(value, branch):
    seen = []

    def cond(cache):
        seen.append(cache)
        return value

    t, o = AddVariable("t", "vt"), AddVariable("o", "vo")
    pm, ir = run_with(cond, [t], [o])
    assert type(seen[0]) is _ov.PyAnalysisCache
    entry, = ir.execution_log
    assert entry.kind == PyActionType.DidIfElse and entry.pass_name == "ie"
    assert [e.pass_name for e in entry.components] == ["t" if branch == "then" else "o"]
    assert ir.cache["ie"].fulfilled_condition == bool(value)
    ran, idle = (t, o) if branch == "then" else (o, t)
    assert (ran.calls, idle.calls) == (["run"], [])
    out = pm.backwards(solution(_sample(ir.model), ir.model), ir)
    assert ran.calls == ["run", "backwards"] and idle.calls == []
    assert sorted(out.variable_names) == ["x", "y"]


def _sample(model):
    return {v.name: 0 for v in model.environment.variables()}


def test_empty_branches():
    pm, ir = run_with(lambda c: True, [], [])
    assert ir.execution_log[0].components == []
    assert str(PyPassManager([PyIfElsePass([], print, PyPipeline([]), PyPipeline([]), name="e")])) == \
        "PassManager\n❔ e (empty)"


@pytest.mark.parametrize("value", [1, None, [True], 0.0])
def test_a_condition_must_return_a_bool(value):
    with pytest.raises(_ov.PyIfElsePassError) as info:
        run_with(lambda c: value, [], [])
    text = info.value.args[0]
    assert text.startswith("error in IfElse pass: error during computation: TypeError: ")
    assert info.value.__cause__ is None


def test_a_raising_condition():
    def cond(cache):
        raise ValueError("bad")

    with pytest.raises(_ov.PyIfElsePassError) as info:
        run_with(cond, [], [])
    assert info.value.args == ("error in IfElse pass: error during computation: ValueError: bad",)


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_base_exceptions_of_a_condition_pass_unchanged(exc):
    def cond(cache):
        raise exc("stop")

    with pytest.raises(exc) as info:
        run_with(cond, [], [])
    assert info.value.args == ("stop",)


def test_a_failing_branch_keeps_only_the_text():
    class Boom(Transform):
        name = "boom"

        def _run(self, model, cache):
            raise ValueError("inner")

    with pytest.raises(_ov.PyIfElsePassError) as info:
        run_with(lambda c: True, [Boom()], [])
    assert info.value.args == ("error in IfElse pass: error in Transformation pass 'boom': ValueError: inner",)


def test_branches_are_held_by_reference():
    then = PyPipeline([], name="then")
    ie = PyIfElsePass([], lambda c: True, then, PyPipeline([]), name="ie")
    pm = PyPassManager([ie])
    then.add(AddVariable())
    ir = pm.run(small())
    assert [e.pass_name for e in ir.execution_log[0].components] == ["add-var"]


def test_the_same_pipeline_in_both_branches():
    p = PyPipeline([AddVariable()], name="both")
    ie = PyIfElsePass([], lambda c: False, p, p, name="ie")
    ir = PyPassManager([ie]).run(small())
    assert ir.cache["ie"].fulfilled_condition is False


def test_requirement_check_does_not_look_into_branches():
    then = PyPipeline([Analysis("inside")])
    ie = PyIfElsePass([], lambda c: True, then, PyPipeline([]), name="ie")
    PyPassManager([ie, Analysis("after", requires=["ie"])]).run(small())
    with pytest.raises(_ov.PyCompilationError) as info:
        PyPassManager([ie, Analysis("after", requires=["inside"])]).run(small())
    assert info.value.args == (
        "compilation error: Dependency issue: Pass 'after' requires 'inside', which is not satisfied.",)


def test_a_condition_sees_the_cache_at_its_place():
    seen = []

    def cond(cache):
        seen.append(cache["a"])
        return True

    ie = PyIfElsePass([], cond, PyPipeline([]), PyPipeline([]))
    PyPassManager([Analysis("a", result="found"), ie]).run(small())
    assert seen == ["found"]


def test_the_manager_maps_back_through_the_branch_that_ran_even_twice():
    # The same if-else pass twice in one list: each maps back through its own run.
    flips = iter([True, False])
    t, o = AddVariable("t", "vt"), AddVariable("o", "vo")
    ie = PyIfElsePass([], lambda c: next(flips), PyPipeline([t]), PyPipeline([o]), name="ie")
    pm = PyPassManager([ie, ie])
    ir = pm.run(small())
    out = pm.backwards(solution(_sample(ir.model), ir.model), ir)
    assert (t.calls, o.calls) == (["run", "backwards"], ["run", "backwards"])
    assert sorted(out.variable_names) == ["x", "y"]


def test_a_sense_change_inside_a_branch_is_mapped_back():
    from _ov import PyToBinaryMinimizationPipeline
    m = small()
    m.sense = PySense.Max
    ie = PyIfElsePass([], lambda c: True, PyToBinaryMinimizationPipeline.create(), PyPipeline([]))
    pm = PyPassManager([ie])
    ir = pm.run(m)
    assert ir.model.sense == PySense.Min
    out = pm.backwards(solution({"x": 1, "y": 1}, ir.model), ir)
    assert list(out.obj_values) == [3.0]
