"""Every public class, method and property of the module says what it does
after its text signature, and the text signatures stay as they are."""
import builtins
import inspect
import keyword
import re
import textwrap

import pytest

import _ov
from _ov import (PyAnalysisCache, PyAnalysisPass, PyBinarySpinPass, PyBounds, PyEnvironment,
                 PyIfElsePass, PyIntegerToBinaryPass, PyMaxBiasAnalysis, PyMetaAnalysisPass,
                 PyMinValueForConstraintsAnalysis, PyModel, PyPassManager, PyPipeline, PySense,
                 PySolution, PyTimer, PyTransformationPass, PyVtype)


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


# Names a docstring may quote in backticks without the class having them:
# the members a subclass of a pass base class defines, and the exception
# attribute that carries the original exception of a pass.
DEFINED_ELSEWHERE = {"_run", "_backwards", "__cause__"}
# Fixed texts that name a class by its short name.
FIXED_TEXTS = {("PyTimer.stop", "Timing")}
ENUM_VALUES = {name for c in MODULE_CLASSES for name, v in vars(c).items() if isinstance(v, c)}
CLASS_NAMES = {c.__name__: c for c in MODULE_CLASSES + FIRST_USE}


def documented(cls):
    """(qualified name, doc, parameter names) of the class and each public member."""
    def parameters(obj):
        try:
            return [p for p in inspect.signature(obj).parameters if p not in ("self", "cls")]
        except (TypeError, ValueError):
            return []
    yield cls.__name__, cls.__doc__, parameters(cls)
    for name, raw in vars(cls).items():
        if name.startswith("_") or isinstance(raw, cls):
            continue
        if isinstance(raw, type(PyModel.name)):
            yield f"{cls.__name__}.{name}", raw.__doc__, []
        elif callable(getattr(cls, name)):
            member = getattr(cls, name)
            yield f"{cls.__name__}.{name}", member.__doc__, parameters(member)


def resolves(dotted, cls, params):
    head, *rest = dotted.split(".")
    if head in params:
        return True  # the parts after a parameter depend on the value passed
    if head in DEFINED_ELSEWHERE or head in ENUM_VALUES or keyword.iskeyword(head):
        return not rest
    for scope in (cls, _ov, builtins):
        if hasattr(scope, head):
            obj = getattr(scope, head)
            break
    else:
        if head not in CLASS_NAMES:
            return False
        obj = CLASS_NAMES[head]
    for part in rest:
        if not hasattr(obj, part):
            return False
        obj = getattr(obj, part)
    return True


def section(doc, title):
    """The entry lines (not the indented descriptions) of a numpydoc section."""
    lines = doc.splitlines()
    for i in range(len(lines) - 1):
        if lines[i] == title and set(lines[i + 1]) == {"-"}:
            entries = []
            for line in lines[i + 2:]:
                if not line:
                    break
                if not line.startswith(" "):
                    entries.append(line)
            return entries
    return []


@pytest.mark.parametrize("cls", MODULE_CLASSES + FIRST_USE, ids=lambda c: c.__name__)
def test_docs_name_only_what_exists(cls):
    """Every name quoted in backticks is a parameter of the member, a member of
    the class, or a class, exception or enumeration value of the module; every
    documented parameter is one the member has, and every exception listed
    under Raises exists."""
    wrong = []
    for where, doc, params in documented(cls):
        for quoted in re.findall(r"`([^`]+)`", doc or ""):
            dotted = re.match(r"[A-Za-z_][\w.]*", quoted)
            if dotted and (where, dotted[0]) not in FIXED_TEXTS and not resolves(dotted[0], cls, params):
                wrong.append((where, quoted))
        for entry in section(doc or "", "Parameters"):
            for name in entry.split(" : ")[0].split(", "):
                if name not in params:
                    wrong.append((where, "parameter " + name))
        for entry in section(doc or "", "Raises"):
            for name in entry.split(", "):
                exc = getattr(_ov, name, getattr(builtins, name, None))
                if not (isinstance(exc, type) and issubclass(exc, BaseException)):
                    wrong.append((where, "exception " + name))
    assert wrong == []


def example(cls):
    """The class defined by the example of a docstring, run in the module's namespace."""
    code = cls.__doc__.split("Example::\n\n", 1)[1]
    lines = []
    for line in code.splitlines():
        if line and not line.startswith("    "):
            break
        lines.append(line)
    namespace = dict(vars(_ov))
    exec(textwrap.dedent("\n".join(lines)), namespace)
    (defined,) = [v for v in namespace.values() if isinstance(v, type) and issubclass(v, cls) and v is not cls]
    return defined


def test_the_pass_examples_run():
    env = PyEnvironment()
    m = PyModel("m", PySense.Min, env)
    x = m.add_variable("x", PyVtype.Binary)
    y = m.add_variable("y", PyVtype.Binary)
    m.objective = x + y + 1
    double, count, passes = (example(c)() for c in (PyTransformationPass, PyAnalysisPass, PyMetaAnalysisPass))
    manager = PyPassManager([count, double, passes])
    ir = manager.run(m)
    assert str(ir.model.objective) == "2 x + 2 y + 2"
    assert ir.cache["count-variables"] == 2
    assert ir.cache["count-passes"] == 3
    rewritten = PySolution.from_dict({"x": 1, "y": 0}, None, ir.model, None, None, None, None, None)
    assert rewritten.obj_values.tolist() == [4.0]
    assert manager.backwards(rewritten, ir).obj_values.tolist() == [2.0]

