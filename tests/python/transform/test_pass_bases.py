"""The base classes of passes written in Python, and the test that a subclass
replaces what it must before it enters a pass list."""
import pytest

from _ov import (PyAnalysisCache, PyAnalysisPass, PyMetaAnalysisPass, PyPassManager, PyPipeline,
                 PyTransformationPass)
from tpasses import small, solution

BASES = [PyTransformationPass, PyAnalysisPass, PyMetaAnalysisPass]


@pytest.mark.parametrize("base", BASES)
def test_construction_ignores_arguments_and_keeps_the_subclass(base):
    assert type(base()) is base
    assert type(base(1, 2, key=3)) is base

    class Sub(base):
        def __init__(self, a, b=0):
            self.a, self.b = a, b

    s = Sub(1, b=2)
    assert (type(s), s.a, s.b) == (Sub, 1, 2)


@pytest.mark.parametrize("base", BASES)
def test_text_signatures(base):
    assert base.__text_signature__ == "(*args, **kwargs)"
    assert base.run.__text_signature__ == ("($self, passes, cache)" if base is PyMetaAnalysisPass
                                           else "($self, model, cache)")


@pytest.mark.parametrize("base", BASES)
def test_defaults_of_the_base_classes(base):
    p = base()
    with pytest.raises(NotImplementedError) as info:
        p.name
    assert info.value.args == ("'name' property is not implemented.",)
    assert p.requires == []
    assert p.requires is not p.requires
    if base is PyTransformationPass:
        assert p.invalidates == []
    else:
        with pytest.raises(AttributeError):
            p.invalidates


@pytest.mark.parametrize("base,args,message", [
    (PyTransformationPass, "model", "'run' method is not implemented."),
    (PyAnalysisPass, "model", "'run' method is not implemented."),
    (PyMetaAnalysisPass, "passes", "'run' method is not implemented."),
])
def test_run_converts_its_arguments_first(base, args, message):
    p = base()
    first = small() if args == "model" else []
    with pytest.raises(NotImplementedError) as info:
        p.run(first, PyAnalysisCache())
    assert info.value.args == (message,)
    with pytest.raises(TypeError, match=f"^argument '{args}': "):
        p.run(None, None)
    with pytest.raises(TypeError, match="^argument 'cache': "):
        p.run(first, None)
    if base is PyMetaAnalysisPass:
        with pytest.raises(TypeError, match="^argument 'passes': "):
            p.run("ab", PyAnalysisCache())


def test_backwards_of_the_base_class():
    m = small()
    s = solution({"x": 1, "y": 0}, m)

    class Sub(PyTransformationPass):
        def backwards(self, solution, cache):
            return super().backwards(solution, cache)

    with pytest.raises(NotImplementedError) as info:
        Sub().backwards(s, PyAnalysisCache())
    assert info.value.args == ("'backwards' method is not implemented.",)
    with pytest.raises(TypeError, match="^argument 'solution': "):
        Sub().backwards(m, PyAnalysisCache())
    assert not hasattr(PyAnalysisPass, "backwards")


def _define(base, members):
    return type("Custom", (base,), dict(members))


def _method(self, *a):
    return None


@pytest.mark.parametrize("base,members,missing", [
    (PyTransformationPass, {}, "name"),
    (PyTransformationPass, {"name": "n"}, "run"),
    (PyTransformationPass, {"name": "n", "run": _method}, "backwards"),
    (PyTransformationPass, {"name": property(lambda s: "n"), "run": 1, "_run": _method}, "backwards"),
    (PyAnalysisPass, {"run": _method}, "name"),
    (PyAnalysisPass, {"name": "n"}, "run"),
    (PyMetaAnalysisPass, {"name": "n"}, "run"),
    (PyMetaAnalysisPass, {}, "name"),
])
def test_subclass_test_names_the_first_missing_member(base, members, missing):
    cls = _define(base, members)
    kind = "TransformationPass" if base is PyTransformationPass else "AnalysisPass"
    expected = f"Custom is not a valid {kind}: must override '{missing}'"
    for make in (lambda p: PyPassManager([p]), lambda p: PyPipeline([p]),
                 lambda p: PyPassManager(None).add(p), lambda p: PyPipeline([]).add(p)):
        with pytest.raises(RuntimeError) as info:
            make(cls())
        assert info.value.args == (expected,)


@pytest.mark.parametrize("base,members", [
    (PyTransformationPass, {"name": "n", "run": 0, "backwards": 0}),
    (PyAnalysisPass, {"name": property(lambda s: "n"), "run": _method}),
    (PyMetaAnalysisPass, {"name": "n", "run": _method}),
])
def test_subclass_test_accepts_any_definition(base, members):
    cls = _define(base, members)
    # Through an intermediate class as well.
    grandchild = type("Grandchild", (cls,), {})
    assert len(PyPassManager([cls(), grandchild()]).__repr__()) > 0


def test_instance_attributes_do_not_count():
    cls = _define(PyAnalysisPass, {"run": _method})
    p = cls()
    p.__dict__["name"] = "n"
    with pytest.raises(RuntimeError, match="must override 'name'$"):
        PyPipeline([p])


def test_failing_class_attribute_read_is_raised_unchanged():
    class Meta(type(PyAnalysisPass)):
        def __getattribute__(cls, attr):
            if attr == "run":
                raise KeyError("no run here")
            return super().__getattribute__(attr)

    cls = Meta("Odd", (PyAnalysisPass,), {"name": "n"})
    with pytest.raises(KeyError, match="no run here"):
        PyPipeline([cls()])


def test_refused_pass_leaves_the_list_unchanged():
    bad = _define(PyAnalysisPass, {"name": "n"})
    p = PyPipeline([], name="p")
    with pytest.raises(RuntimeError):
        p.add(bad())
    assert len(p) == 0 and p.satisfies == set()
    pm = PyPassManager(None)
    with pytest.raises(RuntimeError):
        pm.add(bad())
    assert str(pm) == "PassManager\n"
