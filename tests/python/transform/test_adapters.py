"""Passes written in Python run inside the engine: what they receive, the
shapes their `_run` may return, the hand-over of solutions, and how their
failures come back."""
import pytest

import _ov
from _ov import (PyActionType, PyAnalysisCache, PyModel, PyPassManager, PyPipeline, PySense,
                 PyToBinaryMinimizationPipeline, PyTransformationOutcome, PyVtype)
from tpasses import AddVariable, Analysis, Meta, Transform, small, solution


def run_one(p, model=None):
    pm = PyPassManager([p])
    return pm, pm.run(model if model is not None else small())


class Returning(Transform):
    name = "ret"

    def __init__(self, make):
        self.make = make

    def _run(self, model, cache):
        return self.make(model)


class Structured:
    def __init__(self, model, action, analysis):
        self.model, self.action, self.analysis = model, action, analysis


THING = object()


@pytest.mark.parametrize("make,kind,analysis", [
    (lambda m: (m, PyActionType.DidTransform), PyActionType.DidTransform, None),
    (lambda m: (m, PyActionType.DidNothing), PyActionType.DidNothing, None),
    (lambda m: (m, PyActionType.DidTransform, None), PyActionType.DidTransform, None),
    (lambda m: (m, PyActionType.DidTransform, THING), PyActionType.DidAnalysisTransform, THING),
    (lambda m: (m, PyActionType.DidNothing, THING), PyActionType.DidNothing, None),
    (lambda m: PyTransformationOutcome(m, PyActionType.DidTransform, THING), PyActionType.DidAnalysisTransform, THING),
    (lambda m: Structured(m, PyActionType.DidTransform, None), PyActionType.DidTransform, None),
])
def test_outcome_shapes(make, kind, analysis):
    pm, ir = run_one(Returning(make))
    assert ir.execution_log[0].kind == kind
    assert ir.cache["ret"] is analysis


def test_an_analysis_record_in_an_outcome_stays_a_python_object():
    from _ov import PyMaxBiasAnalysis
    mb = PyMaxBiasAnalysis().run(small(), PyAnalysisCache())
    pm, ir = run_one(Returning(lambda m: (m, PyActionType.DidTransform, mb)))
    assert ir.cache["ret"] is mb


@pytest.mark.parametrize("make", [
    lambda m: [m, PyActionType.DidTransform],
    lambda m: (m, 0),
    lambda m: (m,),
    lambda m: None,
    lambda m: (m, PyActionType.DidTransform, None, None),
    lambda m: ("model", PyActionType.DidTransform),
])
def test_other_returns_are_refused(make):
    with pytest.raises(_ov.PyTransformationPassError) as info:
        run_one(Returning(make))
    text = info.value.args[0]
    assert text.startswith("error in Transformation pass 'ret': TypeError: failed to extract enum "
                           "PyTransformationOutcome ('Structured | Tuple2 | Tuple3')")
    assert type(info.value.__cause__) is TypeError
    assert text == "error in Transformation pass 'ret': TypeError: " + str(info.value.__cause__)


@pytest.mark.parametrize("action", [PyActionType.DidAnalysis, PyActionType.DidIfElse, PyActionType.DidPipeline,
                                    PyActionType.DidAnalysisTransform])
def test_other_actions_are_a_pass_error(action):
    with pytest.raises(_ov.PyTransformationPassError) as info:
        run_one(Returning(lambda m: (m, action)))
    assert info.value.args == ("error in Transformation pass 'ret': unexpected action type from TransformationPass!",)


@pytest.mark.parametrize("where", ["transformation", "analysis", "meta"])
def test_exceptions_come_back_as_the_cause(where):
    err = ValueError("bad value")

    def fail(*a):
        raise err

    if where == "transformation":
        p, cls, text = Transform(), _ov.PyTransformationPassError, "error in Transformation pass 't': ValueError: bad value"
    elif where == "analysis":
        p, cls, text = Analysis("a"), _ov.PyAnalysisPassError, "error in Analysis pass 'a': ValueError: bad value"
    else:
        p, cls, text = Meta(), _ov.PyMetaAnalysisPassError, "error in MetaAnalysis pass 'meta': ValueError: bad value"
    p._run = fail
    with pytest.raises(cls) as info:
        run_one(p)
    assert info.value.args == (text,)
    assert info.value.__cause__ is err


# An interrupt raised while the text of an error already on its way out is
# written is dropped for the placeholder, as CPython's own reports do.
@pytest.mark.parametrize("str_raises", [RuntimeError, KeyboardInterrupt])
def test_exception_texts_use_the_qualified_name_and_survive_a_failing_str(str_raises):
    class Odd(Exception):
        def __str__(self):
            raise str_raises("no text")

    class Outer:
        class Inner(Exception):
            pass

    p = Transform()

    def fail(*a):
        raise Odd()

    p._run = fail
    with pytest.raises(_ov.PyTransformationPassError) as info:
        run_one(p)
    assert info.value.args == (
        "error in Transformation pass 't': test_exception_texts_use_the_qualified_name_and_survive_a_failing_str."
        "<locals>.Odd: <exception str() failed>",)

    def fail2(*a):
        raise Outer.Inner("x")

    p._run = fail2
    with pytest.raises(_ov.PyTransformationPassError) as info:
        run_one(p)
    assert info.value.args[0].endswith("<locals>.Outer.Inner: x")


def test_a_missing_run_is_an_attribute_error_cause():
    class NoRun(_ov.PyTransformationPass):
        name = "norun"
        run = backwards = None

    with pytest.raises(_ov.PyTransformationPassError) as info:
        run_one(NoRun())
    assert type(info.value.__cause__) is AttributeError
    assert info.value.args[0].startswith("error in Transformation pass 'norun': AttributeError: ")


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("where", ["run", "backwards", "analysis", "nested"])
def test_base_exceptions_pass_unchanged(exc, where):
    raised = exc("stop")

    def fail(*a):
        raise raised

    t = AddVariable()
    if where == "analysis":
        a = Analysis("a")
        a._run = fail
        passes = [a]
    elif where == "nested":
        t._run = fail
        passes = [PyPipeline([PyPipeline([t])])]
    else:
        passes = [t]
        if where == "run":
            t._run = fail
        else:
            t._backwards = fail
    pm = PyPassManager(passes)
    with pytest.raises(exc) as info:
        ir = pm.run(small())
        pm.backwards(solution({"x": 0, "y": 0, "extra": 0}, ir.model), ir)
    assert info.value is raised


def test_run_receives_fresh_objects_and_the_engine_keeps_a_copy():
    kept = []

    class Keeper(Transform):
        name = "keeper"

        def _run(self, model, cache):
            assert type(model) is PyModel and type(cache) is PyAnalysisCache
            model.add_variable("k", PyVtype.Binary)
            kept.append(model)
            return model, PyActionType.DidTransform

    pm = PyPassManager([Keeper(), AddVariable()])
    ir = pm.run(small())
    kept[0].objective = 0
    kept[0].set_sense(PySense.Max)
    assert str(ir.model.objective) == "x + 2 y + extra" and ir.model.sense == PySense.Min
    assert {"k", "extra"} <= {v.name for v in ir.model.environment.variables()}


def test_a_model_from_another_environment_is_deep_copied():
    """A `_run` may hand back a model it did not receive, such as the caller's
    own: later passes must not add variables to it."""
    callers = small()
    before = [v.name for v in callers.environment.variables()]

    class Swap(Transform):
        name = "swap"

        def _run(self, model, cache):
            return callers, PyActionType.DidTransform

    pm = PyPassManager([Swap(), AddVariable()])
    ir = pm.run(PyModel("other", PySense.Min, None))
    assert [v.name for v in callers.environment.variables()] == before
    assert ir.model.name == "small"
    assert "extra" in [v.name for v in ir.model.environment.variables()]
    assert ir.model.environment.id != callers.environment.id


def test_a_model_in_the_environment_handed_in_is_not_copied_again():
    class Fresh(Transform):
        name = "fresh"

        def _run(self, model, cache):
            m = PyModel("fresh", PySense.Min, model.environment)
            return m, PyActionType.DidTransform

    pm = PyPassManager([AddVariable("a", "v1"), Fresh(), AddVariable("b", "v2")])
    ir = pm.run(small())
    assert ir.model.name == "fresh"
    assert {"x", "y", "v1", "v2"} <= {v.name for v in ir.model.environment.variables()}


# Mapping back

def test_backwards_may_return_the_solution_it_received():
    t = AddVariable()
    pm, ir = run_one(t)
    out = pm.backwards(solution({"x": 1, "y": 0, "extra": 1}, ir.model), ir)
    assert sorted(out.variable_names) == ["x", "y"] and list(out.obj_values) == [1.0]


def test_a_solution_kept_by_the_pass_is_refused():
    class Leaky(AddVariable):
        def _backwards(self, solution, cache):
            self.kept = solution
            return solution

    pm, ir = run_one(Leaky())
    with pytest.raises(_ov.PyTransformationPassError) as info:
        pm.backwards(solution({"x": 1, "y": 0, "extra": 1}, ir.model), ir)
    assert info.value.args == ("error in Transformation pass 'add-var': Solution reference leaked out of backwards scope.",)
    assert info.value.__cause__ is None


@pytest.mark.parametrize("value,cast", [(None, "NoneType"), (3, "int")])
def test_backwards_must_return_a_solution(value, cast):
    class Bad(AddVariable):
        def _backwards(self, solution, cache):
            return value

    pm, ir = run_one(Bad())
    with pytest.raises(_ov.PyTransformationPassError) as info:
        pm.backwards(solution({"x": 1, "y": 0, "extra": 1}, ir.model), ir)
    assert info.value.args == (
        f"error in Transformation pass 'add-var': '{cast}' object cannot be cast as 'PySolution'",)
    assert type(info.value.__cause__) is TypeError


def test_backwards_sees_the_final_cache_with_its_own_record():
    seen = []

    class Recorder(Transform):
        def __init__(self, tag):
            self.tag = tag

        def _run(self, model, cache):
            return model, PyActionType.DidTransform, self.tag

        def _backwards(self, solution, cache):
            seen.append(cache["t"])
            return solution

    first, second = Recorder("first"), Recorder("second")
    pm = PyPassManager([first, second])
    ir = pm.run(small())
    assert ir.cache["t"] == "second"
    pm.backwards(solution({"x": 0, "y": 0}, ir.model), ir)
    assert seen == ["second", "first"]


# Attributes read by the adapters

def test_attributes_are_read_anew():
    t = AddVariable()
    p = PyPipeline([t], name="p")
    t.name = "renamed"
    assert p.passes[0] is t
    assert str(p) == "🛢️ p\n  ⚙️ renamed"


@pytest.mark.parametrize("attr,value,start", [
    ("name", 3, "no 'name' method"),
    ("requires", "ab", "no 'requires' method"),
    ("requires", [1], "no 'requires' method"),
    ("invalidates", "x", "no 'invalidates' method"),
])
def test_bad_attributes_are_internal_failures(attr, value, start):
    t = type("Bad", (Transform,), {attr: value})()
    with pytest.raises(_ov.PyInternalPanicError) as info:
        PyPipeline([t])
    assert info.value.args[0].startswith("internal panic: " + start)


def test_a_name_method_is_refused_when_read():
    class Method(Transform):
        def name(self):
            return "m"

    with pytest.raises(_ov.PyInternalPanicError, match="^internal panic: no 'name' method"):
        PyPipeline([Method()])


def test_requires_as_a_tuple():
    class Req(Analysis):
        @property
        def requires(self):
            return ("a", "b")

    assert PyPipeline([Req("r")]).requires == ["a", "b"]


# The wrapped pipeline

def test_a_pipeline_adapter_reads_the_pipeline_anew_and_counts_top_level_passes():
    inner = PyPipeline([PyPipeline([AddVariable(), AddVariable("b", "v")])], name="inner")
    outer = PyPipeline([inner], name="outer")
    assert str(outer) == "🛢️ outer\n  🛢️ inner\n    🛢️ " + inner.passes[0].name + "\n      ⚙️ add-var\n      ⚙️ b"
    assert len(inner) == 1


def test_a_pass_that_changes_its_own_pipeline_does_not_disturb_the_run():
    holder = []

    class Grower(Transform):
        name = "grower"

        def _run(self, model, cache):
            holder[0].add(AddVariable("later", "v9"))
            return model, PyActionType.DidNothing

    p = PyPipeline([Grower()], name="p")
    holder.append(p)
    ir = PyPassManager([p]).run(small())
    assert [e.pass_name for e in ir.execution_log[0].components] == ["grower"]
    assert len(p) == 2


def test_native_pipeline_inside_a_python_pass_list_maps_back():
    m = small()
    m.sense = PySense.Max
    t = AddVariable()
    pm = PyPassManager([PyToBinaryMinimizationPipeline.create(), t])
    ir = pm.run(m)
    out = pm.backwards(solution({"x": 1, "y": 1, "extra": 1}, ir.model), ir)
    assert list(out.obj_values) == [3.0] and t.calls == ["run", "backwards"]
