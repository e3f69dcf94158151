"""Every public class, method and property of the module says what it does
after its text signature, and the text signatures stay as they are."""
import inspect
import re

import pytest

import _ov
from _ov import (PyAnalysisCache, PyBinarySpinPass, PyBounds, PyEnvironment, PyIfElsePass,
                 PyIntegerToBinaryPass, PyMaxBiasAnalysis, PyMinValueForConstraintsAnalysis,
                 PyModel, PyPassManager, PyPipeline, PySense, PySolution, PyTimer,
                 PyTransformationPass, PyVtype)


def first_use_classes():
    """The classes created when a member first returns one of their objects."""
    env = PyEnvironment()
    m = PyModel("m", PySense.Min, env)
    x = m.add_variable("x", PyVtype.Binary)
    n = m.add_variable("n", PyVtype.Integer, upper=3)
    m.objective = x + n
    m.add_constraint(x + n <= 2, "c")
    cache = PyAnalysisCache()
    sol = PySolution.from_dict({"x": 1.0, "n": 1.0}, env, None, PyTimer.start().stop(), None, None, None,
                               None)
    if_else = PyIfElsePass([], lambda c: True, PyPipeline([]), PyPipeline([]), name="ie")
    objects = [
        sol.samples, sol.samples[0], iter(sol.samples[0]), sol.results, next(iter(sol.results)),
        sol.runtime,
        PyMaxBiasAnalysis().run(m, cache),
        PyMinValueForConstraintsAnalysis().run(m, cache),
        PyIntegerToBinaryPass().run(m, cache).analysis,
        PyBinarySpinPass(PyVtype.Spin, None).run(m, cache).analysis,
        PyPassManager([if_else]).run(m).cache["ie"],
    ]
    return [type(o) for o in objects]


FIRST_USE = first_use_classes()
MODULE_CLASSES = list(dict.fromkeys(
    c for c in (getattr(_ov, n) for n in _ov.__all__)
    if isinstance(c, type) and not issubclass(c, BaseException)))


def test_the_first_use_classes_are_the_eleven():
    assert sorted(c.__name__ for c in FIRST_USE) == sorted([
        "PySampleView", "PyResultView", "PySamplesIterator", "PySampleIterator", "PyResultIterator",
        "PyTiming", "PyBinarySpinInfo", "IntegerToBinaryInfo", "MinConstraintValues", "IfElseInfo",
        "MaxBias"])


def summary(doc):
    """The first line of a docstring, or None when there is none."""
    return doc.strip().splitlines()[0] if doc and doc.strip() else None


@pytest.mark.parametrize("cls", MODULE_CLASSES + FIRST_USE, ids=lambda c: c.__name__)
def test_class_and_its_public_members_are_documented(cls):
    assert summary(cls.__doc__), cls.__name__
    undocumented = []
    for name, raw in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(raw, type(PyModel.name)):  # a property
            doc = raw.__doc__
        elif callable(getattr(cls, name)) and not isinstance(raw, cls):  # a method, not an enum value
            doc = getattr(cls, name).__doc__
        else:
            continue
        if not summary(doc):
            undocumented.append(name)
    assert undocumented == []


def test_quicksum_and_module_are_documented():
    assert summary(_ov.quicksum.__doc__)
    # The module's docstring points to names that exist.
    named = set(re.findall(r"`([\w.]+)`", _ov.__doc__))
    assert {"PyModel", "PyExpression", "PySolution", "PyPassManager", "quicksum"} <= named
    for dotted in named:
        obj = _ov
        for part in dotted.split("."):
            obj = getattr(obj, part)


# A member's text signature is what `inspect.signature` reads; the docs come
# after it and must not change either.
SIGNATURES = [
    (_ov.quicksum, "(iterable, start=None)", "(iterable, start=None)"),
    (PyModel, "(name, sense, env)", "(name, sense, env)"),
    (PyBounds, "(lower=..., upper=...)", "(lower=Ellipsis, upper=Ellipsis)"),
    (PyTransformationPass, "(*args, **kwargs)", "(*args, **kwargs)"),
    (PyEnvironment, "()", "()"),
    (PyModel.add_variables,
     "($self, name, shape, vtype=None, lower=..., upper=..., with_fallback=False, delimiter=None)",
     "(self, /, name, shape, vtype=None, lower=Ellipsis, upper=Ellipsis, with_fallback=False, delimiter=None)"),
    (PyModel.decode, "($cls, data)", "(data)"),
    (PyModel.deep_clone, "($self)", "(self, /)"),
    (PySolution.from_arrays, "(data, variables, env, model, timing, counts, sense, energies, tol)",
     "(data, variables, env, model, timing, counts, sense, energies, tol)"),
    (PyEnvironment.__exit__, "($self, _exc_type, _exc_value, _traceback)",
     "(self, /, _exc_type, _exc_value, _traceback)"),
    (PyPassManager.backwards, "($self, solution, ir)", "(self, /, solution, ir)"),
    (PyTimer.start, "()", "()"),
]


@pytest.mark.parametrize("member, text, shown", SIGNATURES, ids=lambda v: getattr(v, "__qualname__", None))
def test_text_signatures_are_unchanged(member, text, shown):
    assert member.__text_signature__ == text
    assert str(inspect.signature(member)) == shown
    assert not member.__doc__.startswith(member.__name__ + "(")
