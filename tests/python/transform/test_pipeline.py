"""PyPipeline, the two pipeline factories, and the conversion of pass objects
into pass lists and back."""
import re

import pytest

import _ov
from _ov import (PyAnalysisCache, PyChangeSensePass, PyIfElsePass, PyMaxBiasAnalysis, PyPassManager,
                 PyPipeline, PySense, PyToBinaryMinimizationPipeline, PyToUnconstrainedBinaryPipeline)
from tpasses import AddVariable, Analysis, Meta, Transform, knapsack, small

ADDR = r"Py\(0x[0-9a-f]+\)"


def default_number(p):
    m = re.fullmatch(r"pipeline-(\d+)", p.name)
    assert m, p.name
    return int(m.group(1))


def test_empty_pipeline():
    p = PyPipeline([])
    assert (len(p), p.requires, p.satisfies, p.passes) == (0, [], set(), [])
    assert str(p) == "🛢️ " + p.name + "\n  "
    assert repr(p) == f'Pipeline {{ passes: [], required: {{}}, satisfied: {{}}, name: "{p.name}", hide_inner: false }}'


def test_default_names_count_every_construction():
    a = PyPipeline([])
    b = PyPipeline([], name="named")
    c = PyPipeline([])
    assert b.name == "named"
    assert default_number(c) == default_number(a) + 2
    PyToBinaryMinimizationPipeline.create()
    assert default_number(PyPipeline(())) == default_number(c) + 2


@pytest.mark.parametrize("passes,name,arg,text", [
    (None, None, "passes", "'NoneType' object cannot be cast as 'Sequence'"),
    (3, None, "passes", "'int' object cannot be cast as 'Sequence'"),
    ("ab", None, "passes", "Can't extract `str` to `Vec`"),
    ([], 5, "name", "'int' object cannot be cast as 'str'"),
])
def test_argument_errors(passes, name, arg, text):
    with pytest.raises(TypeError) as info:
        PyPipeline(passes, name)
    assert info.value.args == (f"argument '{arg}': {text}",)


def test_pass_argument_error_lists_every_kind():
    kinds = [("Transformation", "PyTransformationPass"), ("Analysis", "PyAnalysisPass"),
             ("MetaAnalysis", "PyMetaAnalysisPass"), ("IfElse", "PyIfElsePass"), ("Pipeline", "PyPipeline")]
    head = "failed to extract enum PyPass ('Transformation | Analysis | MetaAnalysis | IfElse | Pipeline')"
    lines = "".join(f"\n- variant {k} ({k}): TypeError: failed to extract field PyPass::{k}.0, "
                    f"caused by TypeError: '{{t}}' object cannot be cast as '{c}'" for k, c in kinds)
    for obj, t in [(1, "int"), (PyMaxBiasAnalysis(), "PyMaxBiasAnalysis"),
                   (PyChangeSensePass(PySense.Min), "PyChangeSensePass")]:
        with pytest.raises(TypeError) as info:
            PyPipeline([]).add(obj)
        assert info.value.args == ("argument 'pass': " + head + lines.format(t=t),)
        with pytest.raises(TypeError) as info:
            PyPassManager([Transform(), obj])
        assert info.value.args == ("argument 'passes': " + head + lines.format(t=t),)


def test_bookkeeping_of_requirements():
    a = PyPipeline([Analysis("x"), Analysis("y", requires=["x"])], name="p")
    assert a.requires == [] and a.satisfies == {"x", "y"}
    b = PyPipeline([Analysis("y", requires=["x"]), Analysis("x")])
    assert b.requires == ["x"] and b.satisfies == {"x", "y"}

    class Inval(Transform):
        name = "t"
        invalidates = ("x",)

    c = PyPipeline([Analysis("x"), Inval()])
    assert c.satisfies == {"t"}
    outer = PyPipeline([a, Analysis("z", requires=["p"])], name="outer")
    assert outer.satisfies == {"x", "y", "p", "z"} and outer.requires == []


def test_add_and_clear():
    p = PyPipeline([], name="p")
    t = AddVariable()
    p.add(t)
    p.add(Analysis("b"))
    assert len(p) == 2 and p.satisfies == {"add-var", "b"}
    assert p.passes[0] is t
    p.clear()
    assert (len(p), p.passes) == (0, [])
    assert p.satisfies == {"add-var", "b"}


def test_passes_give_back_the_objects_that_were_added():
    t = Transform()
    inner = PyPipeline([])
    ie = PyIfElsePass([], lambda c: True, inner, inner, name="ie")
    m = Meta()
    p = PyPipeline([t, inner, ie, m, t])
    got = p.passes
    assert got[0] is t and got[4] is t and got[1] is inner and got[3] is m
    assert type(got[2]) is PyIfElsePass and got[2] is not ie
    assert p.passes[2] is not got[2]
    assert len(p) == 5


def test_ready_made_pipelines():
    b = PyToBinaryMinimizationPipeline.create()
    u = PyToUnconstrainedBinaryPipeline.create(2)
    assert type(b) is PyPipeline and type(u) is PyPipeline
    assert (b.name, len(b), b.requires) == ("to-binary-minimization", 4, [])
    assert b.satisfies == {"check-specs", "change-sense", "binary-spin", "integer-to-binary"}
    assert (u.name, len(u), u.requires) == ("constrained-to-unconstrained", 10, [])
    assert u.satisfies == {"check-specs", "binary-spin", "change-sense", "ge-to-le-constraints",
                           "le-to-eq-constraints", "integer-to-binary", "max-bias",
                           "equality-constraints-to-quadratic-penalty"}
    assert str(b) == ("🛢️ to-binary-minimization\n  🔎 check-specs\n  ⚙️ change-sense\n"
                      "  ⚙️ binary-spin\n  ⚙️ integer-to-binary")
    assert repr(b).startswith("Pipeline { passes: [Analysis(CheckModelSpecsAnalysis { specs: Specs { ")
    assert repr(b).endswith(', name: "to-binary-minimization", hide_inner: false }')
    with pytest.raises(TypeError, match="Analysis"):
        b.passes
    for cls in (PyToBinaryMinimizationPipeline, PyToUnconstrainedBinaryPipeline):
        with pytest.raises(TypeError):
            cls()


@pytest.mark.parametrize("factor,error", [(2, None), (2.0, None), (float("nan"), None), (-1, None),
                                          ("2", TypeError), (10 ** 400, OverflowError)])
def test_penalty_factor(factor, error):
    if error is None:
        assert PyToUnconstrainedBinaryPipeline.create(factor).name == "constrained-to-unconstrained"
        return
    with pytest.raises(error) as info:
        PyToUnconstrainedBinaryPipeline.create(factor)
    if error is TypeError:
        assert info.value.args[0].startswith("argument 'penalty_factor': ")


def test_render_and_repr_of_python_passes():
    t, a = Transform(), Analysis("max-bias")
    inner = PyPipeline([t], name="inner")
    p = PyPipeline([a, t, inner, Meta()], name="p")
    assert str(p) == "🛢️ p\n  🔎 max-bias\n  ⚙️ t\n  🛢️ inner\n    ⚙️ t\n  🧠 meta"
    assert re.fullmatch(
        rf"Pipeline \{{ passes: \[Analysis\({ADDR}\), Transformation\({ADDR}\), Pipeline\({ADDR}\), "
        rf"MetaAnalysis\({ADDR}\)\], required: \{{\}}, satisfied: \{{.*\}}, name: \"p\", hide_inner: false \}}",
        repr(p))
    assert f"Transformation(Py({hex(id(t))}))" in repr(p)
    assert f"Pipeline(Py({hex(id(inner))}))" in repr(p)


def test_ifelse_debug_form_inside_a_pipeline():
    then = PyPipeline([], name="a")
    cond = lambda c: True  # noqa: E731
    ie = PyIfElsePass(["x"], cond, then, then, name="ie")
    p = PyPipeline([ie], name="p")
    assert (f'IfElse(IfElsePass {{ requires: ["x"], condition: PyCondition(Py({hex(id(cond))})), '
            f'then: Py({hex(id(then))}), otherwise: Py({hex(id(then))}), name: "ie" }})') in repr(p)
    assert str(p) == "🛢️ p\n  ❔ ie (empty)"


def test_subclass_is_a_pipeline():
    class Mine(PyPipeline):
        pass

    p = Mine([AddVariable()], name="mine")
    assert type(p) is Mine and isinstance(p, PyPipeline)
    ir = PyPassManager([p]).run(small())
    assert [e.pass_name for e in ir.execution_log] == ["mine"]
    assert [e.pass_name for e in ir.execution_log[0].components] == ["add-var"]


def test_nested_pipeline_is_held_by_reference():
    inner = PyPipeline([], name="inner")
    outer = PyPipeline([inner], name="outer")
    pm = PyPassManager([outer])
    inner.add(AddVariable())
    ir = pm.run(small())
    assert ir.model.get_variable("extra").name == "extra"
    assert [e.pass_name for e in ir.execution_log[0].components[0].components] == ["add-var"]


# A pipeline that could reach itself through nesting is refused when added.

@pytest.mark.parametrize("build", [
    lambda p: p.add(p),
    lambda p: p.add(PyPipeline([p])),
    lambda p: p.add(PyPipeline([PyPipeline([p])])),
    lambda p: p.add(PyIfElsePass([], lambda c: True, PyPipeline([]), p)),
    lambda p: p.add(PyIfElsePass([], lambda c: True, PyPipeline([PyPipeline([p])]), PyPipeline([]))),
])
def test_adding_a_pipeline_to_itself_is_refused(build):
    p = PyPipeline([Transform()], name="p")
    before = (repr(p), p.satisfies)
    with pytest.raises(ValueError) as info:
        build(p)
    assert info.value.args == ("pipeline 'p' cannot contain itself",)
    assert (repr(p), p.satisfies) == before
    assert len(PyPassManager([p]).run(small()).execution_log) == 1


def test_a_cycle_made_by_a_later_add_is_refused_too():
    p = PyPipeline([], name="p")
    q = PyPipeline([p], name="q")
    with pytest.raises(ValueError) as info:
        p.add(q)
    assert info.value.args == ("pipeline 'p' cannot contain itself",)
    q2 = PyPipeline([], name="q2")
    p.add(q2)
    with pytest.raises(ValueError) as info:
        q2.add(q)
    assert info.value.args == ("pipeline 'q2' cannot contain itself",)
    assert len(q2) == 0


def test_the_same_pipeline_twice_is_no_cycle():
    inner = PyPipeline([AddVariable()], name="inner")
    p = PyPipeline([inner, PyPipeline([inner])], name="p")
    assert len(p) == 2


@pytest.mark.parametrize("failing", ["requires", "invalidates", "name"])
def test_a_failing_add_leaves_the_pipeline_unchanged(failing):
    # Each answer of a pass is read by a call that may fail; one failing after
    # another has been read must leave no trace either.
    p = PyPipeline([Analysis("a")], name="p")
    before = (repr(p), p.requires, p.satisfies, len(p))

    class Bad(Transform):
        def __getattribute__(self, attr):
            if attr == failing:
                raise KeyError(attr)
            return {"requires": ["needed"], "invalidates": ["a"], "name": "bad"}.get(
                attr, None) or object.__getattribute__(self, attr)

    with pytest.raises(_ov.PyInternalPanicError, match=f"no '{failing}' method"):
        p.add(Bad())
    assert (repr(p), p.requires, p.satisfies, len(p)) == before
