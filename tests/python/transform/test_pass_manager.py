"""PyPassManager, PyIR and PyLogElement: runs, copies, the execution log, the
mapping back of solutions, and the text forms of a manager."""
import re

import pytest

import _ov
from _ov import (PyActionType, PyIfElsePass, PyModel, PyPassManager, PyPipeline, PySense,
                 PyToBinaryMinimizationPipeline, PyToUnconstrainedBinaryPipeline, PyVtype)
from tpasses import AddVariable, Analysis, Meta, Transform, knapsack, small, solution


def names(m):
    return [v.name for v in m.environment.variables()]


@pytest.mark.parametrize("passes", [None, [], ()])
def test_a_manager_without_passes(passes):
    pm = PyPassManager(passes)
    assert str(pm) == "PassManager\n"
    assert repr(pm) == "PassManager { passes: [] }"
    m = knapsack()
    ir = pm.run(m)
    assert str(ir.model) == str(m)
    assert (ir.model.name, ir.model.sense, ir.model.num_constraints) == ("knapsack", PySense.Max, 2)
    assert ir.model.environment.id != m.environment.id
    assert ir.execution_log == []
    assert ir.cache["anything"] is None
    out = pm.backwards(solution({"a": 1, "b": 1, "c": 0}, ir.model), ir)
    assert list(out.obj_values) == [5.0]
    assert list(out.raw_energies) == [5.0]


@pytest.mark.parametrize("passes,arg,text", [
    ("ab", "passes", "Can't extract `str` to `Vec`"),
    (3, "passes", "'int' object cannot be cast as 'Sequence'"),
])
def test_constructor_argument_errors(passes, arg, text):
    with pytest.raises(TypeError) as info:
        PyPassManager(passes)
    assert info.value.args == (f"argument '{arg}': {text}",)
    with pytest.raises(TypeError):
        PyPassManager()


def test_docstrings_and_class_properties():
    assert PyPassManager.__text_signature__ == "(passes)"
    assert PyPassManager.run.__text_signature__ == "($self, model)"
    assert PyPassManager.backwards.__text_signature__ == "($self, solution, ir)"
    assert PyPassManager.add.__text_signature__ == "($self, pass)"
    with pytest.raises(TypeError):
        type("Sub", (PyPassManager,), {})
    with pytest.raises(TypeError):
        _ov.PyIR()


class Carrier:
    def __init__(self, m):
        self._m = m


@pytest.mark.parametrize("call,arg,text", [
    (lambda pm, m, s, ir: pm.run(Carrier(m)), "model", "'Carrier' object cannot be cast as 'PyModel'"),
    (lambda pm, m, s, ir: pm.run(None), "model", "'NoneType' object cannot be cast as 'PyModel'"),
    (lambda pm, m, s, ir: pm.backwards(m, ir), "solution", "'PyModel' object cannot be cast as 'PySolution'"),
    (lambda pm, m, s, ir: pm.backwards(s, m), "ir", "'PyModel' object cannot be cast as 'PyIR'"),
    (lambda pm, m, s, ir: pm.add(3), "pass", None),
])
def test_method_argument_errors(call, arg, text):
    pm = PyPassManager([])
    m = small()
    ir = pm.run(m)
    s = solution({"x": 0, "y": 0}, m)
    with pytest.raises(TypeError) as info:
        call(pm, m, s, ir)
    assert info.value.args[0].startswith(f"argument '{arg}': ")
    if text is not None:
        assert info.value.args == (f"argument '{arg}': {text}",)


def test_the_callers_model_is_never_changed():
    m = knapsack()
    before = (str(m), names(m), m.environment.num_variables)
    pm = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0), AddVariable()])
    ir = pm.run(m)
    assert (str(m), names(m), m.environment.num_variables) == before
    assert "extra" in names(ir.model) and "slack_cap" in "".join(names(ir.model))
    assert ir.model.environment.id != m.environment.id


def test_ir_properties_are_new_copies():
    pm = PyPassManager([AddVariable(), Analysis("a", result=[1])])
    ir = pm.run(small())
    a, b = ir.model, ir.model
    assert a is not b
    a.name = "renamed"
    assert b.name == "small" and ir.model.name == "small"
    assert ir.cache is not ir.cache
    assert ir.cache["a"] is ir.cache["a"]
    log1, log2 = ir.execution_log, ir.execution_log
    assert log1 is not log2 and log1[0] is not log2[0]
    assert len(log1) == 2


def test_log_elements():
    p = PyPipeline([Analysis("inner", result=1.5)], name="p")
    pm = PyPassManager([AddVariable(), Analysis("none"), Analysis("some", result="r"), p, Transform(), Meta()])
    log = pm.run(small()).execution_log
    assert [e.pass_name for e in log] == ["add-var", "none", "some", "p", "t", "meta"]
    assert [e.kind for e in log] == [PyActionType.DidTransform, PyActionType.DidNothing,
                                     PyActionType.DidAnalysis, PyActionType.DidPipeline,
                                     PyActionType.DidNothing, PyActionType.DidNothing]
    assert log[0].kind is not PyActionType.DidTransform
    assert [e.components for e in log if e.pass_name != "p"] == [None] * 5
    inner, = log[3].components
    assert (inner.pass_name, inner.kind, inner.components) == ("inner", PyActionType.DidAnalysis, None)
    assert type(log[0].timing).__name__ == "PyTiming"
    with pytest.raises(TypeError):
        _ov.PyLogElement()


def test_add_appends_and_requirements_wait_for_the_run():
    pm = PyPassManager([])
    pm.add(Analysis("b", requires=["a"]))
    assert str(pm) == "PassManager\n🔎 b"
    with pytest.raises(_ov.PyCompilationError) as info:
        pm.run(small())
    assert info.value.args == (
        "compilation error: Dependency issue: Pass 'b' requires 'a', which is not satisfied.",)


def test_a_pipeline_changed_after_it_was_added_runs_changed():
    p = PyPipeline([], name="p")
    pm = PyPassManager([p])
    p.add(AddVariable())
    assert "extra" in names(pm.run(small()).model)
    p.add(Analysis("x", requires=["missing"]))
    with pytest.raises(_ov.PyCompilationError):
        pm.run(small())
    # Clearing keeps what the pipeline required.
    p.clear()
    with pytest.raises(_ov.PyCompilationError):
        pm.run(small())


def test_str_and_repr():
    t = Transform()
    pm = PyPassManager([t, Analysis("max-bias"), PyPipeline([t], name="p")])
    assert str(pm) == "PassManager\n⚙️ t\n🔎 max-bias\n🛢️ p\n  ⚙️ t"
    assert re.fullmatch(r"PassManager \{ passes: \[Transformation\(Py\(0x[0-9a-f]+\)\), "
                        r"Analysis\(Py\(0x[0-9a-f]+\)\), Pipeline\(Py\(0x[0-9a-f]+\)\)\] \}", repr(pm))
    assert f"Transformation(Py({hex(id(t))}))" in repr(pm)


def test_a_python_pass_cannot_change_the_running_manager():
    holder = []

    class Adder(Transform):
        name = "adder"

        def _run(self, model, cache):
            holder[0].add(Transform())
            return model, PyActionType.DidNothing

    pm = PyPassManager([Adder()])
    holder.append(pm)
    with pytest.raises(_ov.PyTransformationPassError) as info:
        pm.run(small())
    assert info.value.args == ("error in Transformation pass 'adder': RuntimeError: Already borrowed",)
    assert str(pm) == "PassManager\n⚙️ adder"


def test_end_to_end_knapsack_through_python_and_native_passes():
    """A pass written in Python inside a pipeline under the manager, mapped back."""
    m = knapsack()
    extra = AddVariable()
    pipeline = PyPipeline([PyToUnconstrainedBinaryPipeline.create(10.0), extra], name="all")
    pm = PyPassManager([pipeline])
    ir = pm.run(m)
    q = ir.model
    assert q.num_constraints == 0 and q.sense == PySense.Min
    # Brute force over the rewritten model's variables.
    variables = [v.name for v in q.environment.variables()]
    best = None
    for bits in range(1 << len(variables)):
        sample = {n: (bits >> i) & 1 for i, n in enumerate(variables)}
        value = solution(sample, q).obj_values[0]
        if best is None or value < best[0]:
            best = (value, sample)
    out = pm.backwards(solution(best[1], q), ir)
    assert extra.calls == ["run", "backwards"]
    assert sorted(out.variable_names) == ["a", "b", "c"]
    assert list(out.obj_values) == [6.0]
    assert out.best()[0].feasible


def test_backwards_leaves_the_solution_unchanged():
    m = small()
    m.sense = PySense.Max
    pm = PyPassManager([PyToBinaryMinimizationPipeline.create()])
    ir = pm.run(m)
    s = solution({"x": 1, "y": 0}, ir.model)
    before = list(s.obj_values)
    out = pm.backwards(s, ir)
    assert list(s.obj_values) == before == [-1.0]
    assert list(out.obj_values) == [1.0] and out is not s


def test_a_meta_analysis_sees_the_top_level_list():
    t = Transform()
    inner = PyPipeline([], name="p")
    meta = Meta(result="seen")
    ie = PyIfElsePass([], lambda c: True, inner, inner, name="ie")
    pm = PyPassManager([t, PyPipeline([meta], name="outer"), inner, ie])
    ir = pm.run(small())
    got = meta.seen
    assert got[0] is t and got[2] is inner and type(got[3]) is PyIfElsePass and got[3] is not ie
    assert ir.cache["meta"] == "seen"


class PassReader(Meta):
    """A meta-analysis that reads the passes of every pipeline it receives."""
    def _run(self, passes, cache):
        self.seen = passes
        return [len(p.passes) for p in passes if isinstance(p, PyPipeline)]


def test_a_meta_analysis_beside_native_passes_fails():
    ready = PyToBinaryMinimizationPipeline.create()
    meta = PassReader()
    pm = PyPassManager([ready, PyPipeline([meta])])
    # The ready-made pipeline reaches the meta-analysis as the very object
    # that was added, but the natively built passes inside it have no Python
    # object to hand out.
    with pytest.raises(_ov.PyMetaAnalysisPassError) as info:
        pm.run(small())
    assert str(info.value) == ("error in MetaAnalysis pass 'meta': "
                               "TypeError: cannot convert a native AnalysisPass to PyPass")
    assert type(info.value.__cause__) is TypeError
    assert meta.seen[0] is ready
    # Without the native passes the same meta-analysis stores its result.
    ir = PyPassManager([PyPipeline([]), PyPipeline([meta])]).run(small())
    assert ir.cache["meta"] == [0, 1]


@pytest.mark.parametrize("change", ["clear", "add", "clear_then_add"])
def test_mapping_back_uses_the_passes_that_ran(change):
    first = AddVariable("first", "v1")
    p = PyPipeline([first], name="p")
    pm = PyPassManager([p])
    ir = pm.run(small())
    later = AddVariable("later", "v2")
    if change in ("clear", "clear_then_add"):
        p.clear()
    if change in ("add", "clear_then_add"):
        p.add(later)
    out = pm.backwards(solution({"x": 0, "y": 0, "v1": 1}, ir.model), ir)
    assert first.calls == ["run", "backwards"] and later.calls == []
    assert sorted(out.variable_names) == ["x", "y"]


def test_mapping_back_through_a_branch_changed_after_the_run():
    first = AddVariable("first", "v1")
    then = PyPipeline([first], name="then")
    pm = PyPassManager([PyIfElsePass([], lambda c: True, then, PyPipeline([]))])
    ir = pm.run(small())
    then.clear()
    out = pm.backwards(solution({"x": 0, "y": 0, "v1": 1}, ir.model), ir)
    assert first.calls == ["run", "backwards"]
    assert sorted(out.variable_names) == ["x", "y"]


def test_two_ready_made_pipelines_in_one_manager_map_back():
    m = PyModel("ints", PySense.Max, None)
    n = m.add_variable("n", PyVtype.Integer, 0, 3)
    m.objective = n
    pm = PyPassManager([PyToBinaryMinimizationPipeline.create(), PyToBinaryMinimizationPipeline.create()])
    ir = pm.run(m)
    bits = [v.name for v in ir.model.environment.variables() if v.name != "n"]
    out = pm.backwards(solution({b: 1 for b in bits}, ir.model), ir)
    assert list(out.obj_values) == [3.0]
