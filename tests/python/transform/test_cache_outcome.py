"""PyAnalysisCache, PyTransformationOutcome, PyActionType and the analysis
result classes, and the conversion of results between the engine and Python."""
import pytest

import _ov
from _ov import (PyActionType, PyAnalysisCache, PyMaxBiasAnalysis, PyModel, PyModelSpecs,
                 PyPassManager, PySense, PyTransformationOutcome, PyVtype)
from tpasses import Analysis, Meta, small


# PyActionType

@pytest.mark.parametrize("value,code", [
    (PyActionType.DidTransform, 0), (PyActionType.DidAnalysis, 1), (PyActionType.DidAnalysisTransform, 2),
    (PyActionType.DidIfElse, 3), (PyActionType.DidPipeline, 4), (PyActionType.DidNothing, 5),
])
def test_action_type_values(value, code):
    name = ["DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse", "DidPipeline", "DidNothing"][code]
    assert int(value) == code and value == code and not (value != code)
    assert repr(value) == str(value) == f"PyActionType.{name}"


def test_action_type_comparisons():
    assert PyActionType.DidAnalysis == True  # noqa: E712
    assert not (PyActionType.DidNothing != 5)
    assert PyActionType.DidTransform != 0.0
    with pytest.raises(TypeError):
        PyActionType.DidTransform < PyActionType.DidNothing
    with pytest.raises(TypeError):
        hash(PyActionType.DidIfElse)
    with pytest.raises(TypeError):
        {PyActionType.DidIfElse}
    with pytest.raises(TypeError):
        PyActionType()


# Result classes: no constructors, not module attributes, read-only getters

def test_result_classes_cannot_be_made_from_python():
    mb = PyMaxBiasAnalysis().run(small(), PyAnalysisCache())
    assert type(mb).__name__ == "MaxBias" and not hasattr(_ov, "MaxBias")
    with pytest.raises(TypeError):
        type(mb)()
    with pytest.raises(TypeError):
        type("Sub", (type(mb),), {})
    with pytest.raises(AttributeError):
        mb.val = 3.0


# PyAnalysisCache

def test_empty_cache():
    c = PyAnalysisCache()
    assert c["anything"] is None and c[""] is None
    assert PyAnalysisCache.__text_signature__ == "()"
    with pytest.raises(TypeError) as info:
        c[3]
    assert info.value.args == ("argument 'key': 'int' object cannot be cast as 'str'",)
    with pytest.raises(TypeError):
        c["a"] = 1
    with pytest.raises(TypeError):
        len(c)
    with pytest.raises(TypeError):
        PyAnalysisCache(1)
    with pytest.raises(TypeError):
        type("Sub", (PyAnalysisCache,), {})


class Thing:
    pass


THING = Thing()


@pytest.mark.parametrize("returned,expected", [
    (("a", "b"), ["a", "b"]),
    (["a"], ["a"]),
    ([], []),
    ("text", "text"),
    ({"a": 1}, {"a": 1}),
    ([1, "a"], [1, "a"]),
    (THING, THING),
    (3.5, 3.5),
])
def test_results_of_python_analyses(returned, expected):
    ir = PyPassManager([Analysis("a", result=returned)]).run(small())
    got = ir.cache["a"]
    assert got == expected
    assert type(got) is type(expected)
    is_text_list = isinstance(returned, (tuple, list)) and all(isinstance(i, str) for i in returned)
    assert (got is returned) == (not is_text_list)
    if is_text_list:
        assert ir.cache["a"] is not got


def test_a_max_bias_from_python_is_read_by_native_passes():
    m = small()
    mb = PyMaxBiasAnalysis().run(m, PyAnalysisCache())
    assert mb.val == 2.0
    from _ov import PyEqualityConstraintsToQuadraticPenaltyPass as _  # noqa: F401
    ir = PyPassManager([Analysis("max-bias", result=mb)]).run(m)
    again = ir.cache["max-bias"]
    assert type(again) is type(mb) and again is not mb and again.val == 2.0
    # A meta-analysis keeps the very object.
    meta = Meta(result=mb)
    assert PyPassManager([meta]).run(m).cache["meta"] is mb


def test_specs_and_record_results_round_trip():
    specs = PyModelSpecs(PySense.Min, None, None, 2, None, None)
    ir = PyPassManager([Analysis("s", result=specs)]).run(small())
    got = ir.cache["s"]
    assert type(got) is PyModelSpecs and got is not specs
    assert (got.sense, got.max_degree) == (PySense.Min, 2)


def test_cache_copies_are_independent():
    ir = PyPassManager([Analysis("a", result=THING), Analysis("b", result=["x"])]).run(small())
    c1, c2 = ir.cache, ir.cache
    assert c1 is not c2 and c1["a"] is c2["a"] is THING
    got = c1["b"]
    got.append("y")
    assert c1["b"] == ["x"]


# PyTransformationOutcome

def test_outcome_construction_and_properties():
    m = small()
    o = PyTransformationOutcome(m, PyActionType.DidTransform)
    assert o.analysis is None and o.action == PyActionType.DidTransform
    a, b = o.model, o.model
    assert a is not b and a.name == "small"
    m.name = "changed"
    a.name = "also"
    assert o.model.name == "small"
    assert PyTransformationOutcome.__text_signature__ == "(model, action, analysis=None)"
    o2 = PyTransformationOutcome(model=m, action=PyActionType.DidNothing, analysis=THING)
    assert o2.analysis is THING


def test_outcome_nothing():
    o = PyTransformationOutcome.nothing(small())
    assert (o.action, o.analysis) == (PyActionType.DidNothing, None)
    assert o.action is not PyActionType.DidNothing


def test_outcome_setters():
    o = PyTransformationOutcome(small(), PyActionType.DidNothing)
    with pytest.raises(TypeError) as info:
        o.action = 0
    assert info.value.args == ("argument 'action': 'int' object cannot be cast as 'PyActionType'",)
    o.action = PyActionType.DidTransform
    assert o.action == PyActionType.DidTransform
    o.analysis = THING
    assert o.analysis is THING
    o.analysis = None
    assert o.analysis is None
    other = PyModel("other", PySense.Max, None)
    o.model = other
    other.name = "later"
    assert o.model.name == "other"
    with pytest.raises(TypeError, match="^argument 'model': 'int' object cannot be cast as 'PyModel'$"):
        o.model = 1
    assert o.model.name == "other"
    for attr in ("model", "action", "analysis"):
        with pytest.raises(AttributeError) as info:
            delattr(o, attr)
        assert info.value.args == ("can't delete attribute",)


class Carrier:
    def __init__(self, m):
        self._m = m


@pytest.mark.parametrize("args,arg,text", [
    ((Carrier(None), PyActionType.DidNothing), "model", "'Carrier' object cannot be cast as 'PyModel'"),
    (("M", 0), "action", "'int' object cannot be cast as 'PyActionType'"),
])
def test_outcome_argument_errors(args, arg, text):
    args = tuple(small() if a == "M" else a for a in args)
    with pytest.raises(TypeError) as info:
        PyTransformationOutcome(*args)
    assert info.value.args == (f"argument '{arg}': {text}",)


def test_outcome_model_shares_nothing_with_later_changes():
    m = small()
    o = PyTransformationOutcome(m, PyActionType.DidNothing)
    m.add_variable("z", PyVtype.Binary)
    # The copy shares the environment (a snapshot), but not the objective.
    m.objective = 0
    assert str(o.model.objective) != str(m.objective)
