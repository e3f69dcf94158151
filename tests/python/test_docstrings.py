"""Every public class, method and property of the module says what it does
after its text signature, and the text signatures stay as they are."""
import builtins
import inspect
import keyword
import operator
import pathlib
import pydoc
import re
import textwrap
import threading

import numpy as np
import pytest

import _ov
from _ov import (PyAnalysisCache, PyAnalysisPass, PyBinarySpinPass, PyBounds, PyBqmTranslator,
                 PyCompressionError, PyComputationError, PyConstraintCollection, PyDifferentEnvsError,
                 PyEnvironment, PyEvaluationError, PyExpression, PyIfElsePass, PyIntegerToBinaryPass,
                 PyLpTranslator, PyMaxBiasAnalysis, PyMetaAnalysisPass, PyMinValueForConstraintsAnalysis,
                 PyModel, PyMpsTranslator, PyNoConstraintForKeyError, PyPassManager, PyPipeline,
                 PyQuboTranslator, PySense, PySolution, PyTimer, PyToBinaryMinimizationPipeline,
                 PyToUnconstrainedBinaryPipeline, PyTransformationPass, PyTranslationError, PyVariable,
                 PyVariableNotExistingError, PyVtype)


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
    # The module's docstring points to names that exist, the classes made on
    # first use included.
    named = set(re.findall(r"`([\w.]+)`", _ov.__doc__))
    assert {"PyModel", "PyExpression", "PySolution", "PyPassManager", "quicksum"} <= named
    assert {c.__name__ for c in FIRST_USE} - {"PySamplesIterator", "PySampleIterator", "PyResultIterator"} <= named
    for dotted in named:
        head, *rest = dotted.split(".")
        obj = CLASS_NAMES.get(head) or getattr(_ov, head)
        for part in rest:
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


def instance_name(cls):
    """What code in a docstring calls an instance of the class: its name's last word, in
    lower case (`solution` for `PySolution`, `collection` for `PyConstraintCollection`)."""
    return re.findall(r"[A-Z][a-z]*", cls.__name__)[-1].lower()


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
        if head == instance_name(cls):
            obj = cls
        elif head in CLASS_NAMES:
            obj = CLASS_NAMES[head]
        else:
            return False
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


# Claims the docstrings make, each run: the member whose docstring makes the
# claim, and what running it shows.

def small_model():
    """Objective a + b and constraint k: a + b <= 1 over binary a and b; the
    environment also holds a binary c that nothing uses."""
    m = PyModel("m", PySense.Min, PyEnvironment())
    a = m.add_variable("a", PyVtype.Binary)
    b = m.add_variable("b", PyVtype.Binary)
    m.add_variable("c", PyVtype.Binary)
    m.objective = a + b
    m.add_constraint(a + b <= 1, "k")
    return m


def solution_of(env, values):
    """A solution of one sample, not evaluated."""
    return PySolution.from_dict(values, env, None, None, None, None, None, None)


def sample_of(values):
    """Sample 0 of a solution over binary variables of an environment of its own, named as in `values`."""
    env = PyEnvironment()
    for name in values:
        PyVariable(name, PyVtype.Binary, env=env)
    return solution_of(env, values).samples[0]


def evaluated_without_constraints():
    m = small_model()
    return PyModel("n", PySense.Min, m.environment).evaluate(solution_of(m.environment, {"a": 1, "b": 0, "c": 0}))


def assign_to_missing_key():
    m = small_model()
    m.constraints["zz"] = m.constraints["k"]


def delete_key():
    del small_model().constraints["k"]


def objective_of_another_environment():
    small_model().objective = PyVariable("z", PyVtype.Binary, env=PyEnvironment()) + 1


def print_with(layout, show_metadata, *limits):
    m = small_model()
    return solution_of(m.environment, {"a": 1, "b": 0, "c": 0}).print(layout, *limits, show_metadata)


class Bare(PyTransformationPass):
    """A pass that leaves `run` and `backwards` to its base class."""
    name = "bare"


NATIVE_PASSES = "cannot convert a native AnalysisPass to PyPass"
RAISES = [
    (PyPipeline.passes, TypeError, NATIVE_PASSES, lambda: PyToBinaryMinimizationPipeline.create().passes),
    (PyPipeline.passes, TypeError, NATIVE_PASSES, lambda: PyToUnconstrainedBinaryPipeline.create(2.0).passes),
    (PyPipeline.add, TypeError, "argument 'pass'", lambda: PyPipeline([]).add(3)),
    (PyPassManager.add, TypeError, "argument 'pass'", lambda: PyPassManager([]).add(3)),
    (PyPipeline.add, RuntimeError, "must override", lambda: PyPipeline([]).add(Bare())),
    (PyPassManager.add, RuntimeError, "must override", lambda: PyPassManager([]).add(Bare())),
    (PyLpTranslator.to_ov, PyCompressionError, "os error 2",
     lambda: PyLpTranslator.to_ov(pathlib.Path("/nonexistent/model.lp"))),
    (PyLpTranslator.to_ov, PyCompressionError, "os error 21", lambda: PyLpTranslator.to_ov("/")),
    (PyLpTranslator.to_ov, PyCompressionError, "valid UTF-8", lambda: PyLpTranslator.to_ov(_ov.__file__)),
    (PyMpsTranslator.to_ov, PyCompressionError, "os error 2",
     lambda: PyMpsTranslator.to_ov(pathlib.Path("/nonexistent/model.mps"))),
    (PyMpsTranslator.to_ov, PyTranslationError, "No objective row", lambda: PyMpsTranslator.to_ov("")),
    (PySolution.print, ValueError, "'row', 'column'", lambda: print_with("Row", "after", 80, 5, 10, 10)),
    (PySolution.print, ValueError, "'before', 'after', 'hide'", lambda: print_with("row", "top", 80, 5, 10, 10)),
    (PySolution.print, ValueError, "at least 5", lambda: print_with("row", "after", 4, 5, 10, 10)),
    (PySolution.print, ValueError, "non-negative", lambda: print_with("row", "after", 80, -1, 10, 10)),
    (PySolution.highest_constraint_violation, PyComputationError, "constraints is not set.",
     lambda: solution_of(small_model().environment, {"a": 1, "b": 0, "c": 0}).highest_constraint_violation()),
    (PySolution.highest_constraint_violation, PyComputationError, "constraints is not set.",
     lambda: evaluated_without_constraints().highest_constraint_violation()),
    (PyModel.objective, PyDifferentEnvsError, None, objective_of_another_environment),
    (PyModel.evaluate_sample, TypeError, "argument 'sample'", lambda: small_model().evaluate_sample({"a": 1})),
    (PyModel.evaluate_sample, PyEvaluationError, "variable 'b' is not contained in sample",
     lambda: small_model().evaluate_sample(sample_of({"a": 1, "c": 0}))),
    (PyModel.evaluate_sample, PyVariableNotExistingError, "variable does not exist: c",
     lambda: small_model().evaluate_sample(sample_of({"a": 1, "b": 0}))),
    (PyModel.evaluate_sample, PyVariableNotExistingError, "variable does not exist: z",
     lambda: small_model().evaluate_sample(sample_of({"a": 1, "b": 0, "c": 0, "z": 1}))),
    (PyModel.violated_constraints, TypeError, "argument 'sample'",
     lambda: small_model().violated_constraints(evaluated_without_constraints()[0])),
    (PyModel.violated_constraints, PyVariableNotExistingError, "variable does not exist: c",
     lambda: small_model().violated_constraints(sample_of({"a": 1, "b": 0}))),
    (PyConstraintCollection, PyNoConstraintForKeyError, "no constraint for key: zz", assign_to_missing_key),
    (PyConstraintCollection, NotImplementedError, "can't delete item", delete_key),
    (PyModel.add_variables, _ov.PyInternalPanicError, "cannot create variable",
     lambda: small_model().add_variables("x", (2, 2), delimiter=".")),
    (PyModel.add_variables, _ov.PyInternalPanicError, "cannot create variable",
     lambda: small_model().add_variables("w", 2, PyVtype.Binary, lower=0, upper=5)),
    (PyModel.add_variables, _ov.PyInternalPanicError, "more elements than fit",
     lambda: small_model().add_variables("h", (2 ** 40, 2 ** 40))),
    (PyModel.add_variables, _ov.PyUnsupportedOperationError, "inverted binary",
     lambda: small_model().add_variables("v", 2, PyVtype.InvertedBinary)),
    (PyModel.add_variables, TypeError, "argument 'shape'", lambda: small_model().add_variables("s", -1)),
]


@pytest.mark.parametrize("member, exc, text, run", RAISES, ids=lambda v: getattr(v, "__qualname__", None))
def test_documented_errors_are_raised(member, exc, text, run):
    assert exc.__name__ in member.__doc__
    with pytest.raises(exc) as info:
        run()
    assert text is None or text in str(info.value)


def said(member):
    """A member's docstring with its line breaks and indents as single spaces."""
    return " ".join(member.__doc__.split())


def test_print_takes_the_words_and_limits_its_doc_lists():
    doc = said(PySolution.print)
    assert "print('column', 80, 5, 10, 10, 'after')" in doc
    m = small_model()
    sol = solution_of(m.environment, {"a": 1, "b": 0, "c": 0})
    assert str(sol) == sol.print("column", 80, 5, 10, 10, "after")
    for layout in ("row", "column"):
        for where in ("before", "after", "hide"):
            assert f"'{layout}'" in doc and f"'{where}'" in doc
            assert sol.print(layout, 5, 1, 1, 1, where)
    # One line per variable in 'row', and "..." for those beyond `max_lines`.
    table = sol.print("row", 80, 5, 2, 10, "hide").split("\n\n")[0].splitlines()
    assert [line.split()[0] for line in table] == ["a", "b", "..."]


LP_TEXT = "Minimize\n obj: x2 + 2 x10 + 3 a + 4 B\nBinaries\n x2 x10 a B\nEnd\n"
MPS_TEXT = """NAME m
ROWS
 N obj
COLUMNS
    x2 obj 1
    x10 obj 2
    a obj 3
    B obj 4
RHS
BOUNDS
 BV BND x2
 BV BND x10
 BV BND a
 BV BND B
ENDATA
"""


@pytest.mark.parametrize("read, text", [(PyLpTranslator.to_ov, LP_TEXT), (PyMpsTranslator.to_ov, MPS_TEXT)],
                         ids=["lp", "mps"])
def test_read_models_create_their_variables_by_name(read, text):
    assert "(x10 before x2, B before a)" in said(read)
    assert "(x10 before x2)" in said(PySolution.from_arrays)
    m = read(text)
    names = [v.name for v in m.environment.variables()]
    assert names == ["B", "a", "x10", "x2"]
    data = np.array([[1.0, 0.0, 1.0, 0.0]])
    by_position = PySolution.from_arrays(data, None, None, m, None, None, None, None, None)
    assert by_position.samples[0].to_dict() == {"B": 1, "a": 0, "x10": 1, "x2": 0}
    assert PySolution.from_counts({"0101": 1}, None, m, None, None, "LTR", None, None).variable_names == names
    assert PyQuboTranslator.from_ov(m).variable_names == names


@pytest.mark.parametrize("text", ["", "  \n\t \r\n"])
def test_an_empty_or_blank_lp_str_is_an_empty_model(text):
    assert "an empty or blank str gives an empty model" in said(PyLpTranslator.to_ov)
    m = PyLpTranslator.to_ov(text)
    assert (m.num_variables, m.num_constraints, str(m.objective)) == (0, 0, "0")


def test_bqm_export_gives_lists_with_the_names_in_order_of_first_use():
    doc = said(PyBqmTranslator.from_ov)
    assert "as Python lists" in doc and "in order of first use" in doc
    m = PyModel("m", PySense.Min, PyEnvironment())
    b, a, c, _unused = (m.add_variable(n, PyVtype.Binary) for n in "bacd")
    m.objective = c * a + 2 * b + 3
    offset, linear, quads, rows, cols, vtype, names = PyBqmTranslator.from_ov(m)
    assert names == ["b", "a", "c"]
    assert (linear, quads, rows, cols) == ([2.0, 0.0, 0.0], [1.0], [1], [2])
    with pytest.raises(TypeError):
        PyBqmTranslator.to_ov(names, vtype, offset, linear, [0, 1, 2], quads, rows, cols, None)


def test_the_objective_is_assignable_and_kept_as_a_copy():
    assert "(`model.objective = x + 2 * y`)" in said(PyModel.objective)
    m = small_model()
    a, b = (m.environment.get_variable(n) for n in "ab")
    expression = a + 2 * b
    for value, text in [(expression, "a + 2 b"), (a, "a"), (3, "3")]:
        m.objective = value
        assert str(m.objective) == text
    m.objective = expression
    expression += 1
    assert str(m.objective) == "a + 2 b"


def test_the_timer_docs_name_the_classes_returned():
    timer = PyTimer.start()
    assert type(timer) is PyTimer and "`PyTimer`" in PyTimer.start.__doc__
    assert type(timer.stop()).__name__ == "PyTiming" and "`PyTiming`" in PyTimer.stop.__doc__


def handed_out():
    """(class name, where the module's docstring says it comes from, an object got so)."""
    m = small_model()
    sol = m.evaluate(PySolution.from_dict({"a": 1, "b": 0, "c": 0}, m.environment, None, PyTimer.start().stop(),
                                          None, None, None, None))
    m.objective = m.objective + m.add_variable("n", PyVtype.Integer, upper=3)
    cache = PyAnalysisCache()
    if_else = PyIfElsePass([], lambda c: True, PyPipeline([]), PyPipeline([]), name="ie")
    return [
        ("PyTiming", "`PyTimer.stop`", PyTimer.start().stop()),
        ("PyTiming", "`PySolution.runtime`", sol.runtime),
        ("PyResultView", "also indexing a `PySolution`", sol[0]),
        ("PyResultView", "the `PyResultView` it yields", next(iter(sol))),
        ("PyResultView", "the `PyResultView` it yields", next(iter(sol.results))),
        ("PyResultIterator", "iterating a `PySolution`", iter(sol)),
        ("PyResultIterator", "`PySolution.results`", sol.results),
        ("PySamplesIterator", "`PySolution.samples`", sol.samples),
        ("PySampleView", "`PySampleView` it yields or indexes", sol.samples[0]),
        ("PySampleView", "`PySampleView` it yields or indexes", next(iter(sol.samples))),
        ("PySampleIterator", "iterating a `PySampleView`", iter(sol.samples[0])),
        ("PySampleView", "`PyResultView.sample`", sol[0].sample),
        ("IntegerToBinaryInfo", "`PyTransformationOutcome.analysis`", PyIntegerToBinaryPass().run(m, cache).analysis),
        ("PyBinarySpinInfo", "`PyTransformationOutcome.analysis`",
         PyBinarySpinPass(PyVtype.Spin, None).run(m, cache).analysis),
        ("MaxBias", "what run of a built-in pass returns", PyMaxBiasAnalysis().run(m, cache)),
        ("MinConstraintValues", "what run of a built-in pass returns", PyMinValueForConstraintsAnalysis().run(m, cache)),
        ("IfElseInfo", "a `PyAnalysisCache` by pass name", PyPassManager([if_else]).run(m).cache["ie"]),
    ]


@pytest.mark.parametrize("name, where, obj", handed_out(), ids=lambda v: v if isinstance(v, str) else "")
def test_the_module_doc_says_where_the_handed_out_classes_come_from(name, where, obj):
    doc = " ".join(_ov.__doc__.split())
    assert f"`{name}`" in doc and where in doc
    assert type(obj).__name__ == name
    assert not hasattr(_ov, name)


def test_a_sample_view_comes_from_the_samples_or_a_result_view():
    doc = said(PyModel.evaluate_sample)
    assert "`PySolution.samples`" in doc and "the `sample` of a result view" in doc
    assert "as for `evaluate_sample`" in said(PyModel.violated_constraints)
    m = small_model()
    sol = solution_of(m.environment, {"a": 1, "b": 1, "c": 0})
    for sample in (sol.samples[0], next(iter(sol.samples)), sol[0].sample, next(iter(sol)).sample):
        assert m.evaluate_sample(sample).obj_value == 2.0
        assert str(m.violated_constraints(sample)) == str(m.constraints)


def test_solution_indexing_iteration_and_equality():
    doc = said(PySolution)
    assert "`solution[i]` (an int from 0: no negative index, no slice)" in doc
    assert "`==` compares contents: the columns by name in any order" in doc
    first, second = PyEnvironment(), PyEnvironment()
    for env, names in ((first, "xy"), (second, "yx")):
        for name in names:
            PyVariable(name, PyVtype.Binary, env=env)
    sol = PySolution.from_dicts([{"x": 1, "y": 0}, {"x": 0, "y": 0}], first, None, None, None, None, None, None)
    assert len(sol) == 2
    assert [type(r).__name__ for r in sol] == [type(sol[i]).__name__ for i in range(2)] == ["PyResultView"] * 2
    assert [r.sample.to_dict() for r in sol] == [sol[i].sample.to_dict() for i in range(2)]
    with pytest.raises(ValueError):
        sol[-1]
    with pytest.raises(TypeError):
        sol[0:1]
    same, other = solution_of(second, {"x": 1, "y": 0}), solution_of(first, {"x": 1, "y": 0})
    assert same.variable_names != other.variable_names and same == other
    assert solution_of(first, {"x": 0, "y": 0}) != other


def test_collection_assignment_replaces_and_iadd_adds():
    doc = said(PyConstraintCollection)
    assert "`collection += (constraint, name)` under that name" in doc
    m = small_model()
    a, b = (m.environment.get_variable(n) for n in "ab")
    cc = PyConstraintCollection()
    same = cc
    cc += a <= 1
    cc += (b <= 1, "t")
    cc += [a + b <= 2, a + b >= 0]
    assert cc is same
    keys = [k for k, _ in cc.items()]
    assert keys == ["c0", "t", "c2", "c3"]
    cc["t"] = a + b == 1
    assert [k for k, _ in cc.items()] == keys and str(cc["t"]) == str(a + b == 1)


def test_the_if_else_pass_has_no_members_and_comes_back_as_a_new_object():
    assert [n for n in vars(PyIfElsePass) if not n.startswith("_")] == []
    if_else = PyIfElsePass(["r"], lambda c: True, PyPipeline([]), PyPipeline([]), name="ie")
    pipeline = PyPipeline([if_else])
    back = pipeline.passes[0]
    assert type(back) is PyIfElsePass and back is not if_else
    assert "ie" in str(pipeline) and '"ie"' in repr(pipeline) and '["r"]' in repr(pipeline)


@pytest.mark.parametrize("owner", [PyPipeline, PyPassManager], ids=lambda c: c.__name__)
def test_add_names_its_keyword_parameter_only_through_a_dict(owner):
    assert "`add(**{'pass': p})`" in said(owner.add) and "`add(...)`" in said(owner.add)
    assert owner.add.__text_signature__ == "($self, pass)"
    with pytest.raises(ValueError):
        inspect.signature(owner.add)
    assert "add(...)" in pydoc.render_doc(owner.add)
    double = example(PyTransformationPass)()
    holder = owner([])
    holder.add(**{"pass": double})
    holder.add(double)
    assert str(holder).count("double-objective") == 2


@pytest.mark.parametrize("cls, part", [(PyExpression, "objective"), (PyConstraintCollection, "constraints")])
def test_decode_reads_an_environment_blob_into_a_new_environment(cls, part):
    assert "env : PyEnvironment or bytes" in cls.decode.__doc__
    m = small_model()
    blob, env_blob = getattr(m, part).encode(), m.environment.encode()
    decoded = cls.decode(blob, env_blob)
    assert str(decoded) == str(getattr(m, part))
    again = cls.decode(blob, env_blob)
    if cls is PyExpression:
        envs = (decoded.environment, again.environment, m.environment)
        assert [x == y for x in envs for y in envs] == [True, False, False, False, True, False, False, False, True]


# What a new user could not learn from help() before: each claim run.

def integer_model(lower, upper):
    """Constraint k: a + b <= 1 over two integers in [lower, upper]."""
    m = PyModel("m", PySense.Min, PyEnvironment())
    a, b = (m.add_variable(n, PyVtype.Integer, lower=lower, upper=upper) for n in "ab")
    m.add_constraint(a + b <= 1, "k")
    m.add_constraint(2 * a - 3 * b <= 1, "j")
    return m


@pytest.mark.parametrize("lower, upper, expected", [(-3, 3, {"k": -0.0, "j": -3.0}), (0, 1, {"k": -0.0, "j": -3.0})])
def test_min_value_is_the_sum_of_the_negative_coefficients(lower, upper, expected):
    assert "the side a + b gives -0.0, not -6" in said(PyMinValueForConstraintsAnalysis)
    vals = PyMinValueForConstraintsAnalysis().run(integer_model(lower, upper), PyAnalysisCache()).vals
    assert vals == expected and str(vals["k"]) == "-0.0"


def real_model():
    """x + y <= 1 over reals x in [0, 1] and y in [0, 10]."""
    env = PyEnvironment()
    m = PyModel("m", PySense.Min, env)
    x = m.add_variable("x", PyVtype.Real, lower=0, upper=1)
    y = m.add_variable("y", PyVtype.Real, lower=0, upper=10)
    m.objective = x + y
    m.add_constraint(x + y <= 1, "le")
    return m


@pytest.mark.parametrize("values, feasible", [
    ({"x": 0.5, "y": 0.5}, True),
    ({"x": 0.5 + 1e-15, "y": 0.5}, False),  # past the right-hand side
    ({"x": 1 + 1e-15, "y": -1e-15}, False),  # past both bounds, the constraint met
    ({"x": -1e-300, "y": 0.0}, False),
])
def test_feasibility_is_exact(values, feasible):
    for member in (PyModel.evaluate, PySolution.filter_feasible, PySolution.highest_constraint_violation):
        assert "no tolerance" in said(member)
    m = real_model()
    sol = m.evaluate(solution_of(m.environment, values))
    assert sol[0].feasible is feasible and "no tolerance" in said(type(sol[0]).feasible)
    assert len(sol.filter_feasible()) == int(feasible)


def test_a_runtime_comes_back_within_a_microsecond():
    for member in (PySolution.encode, PySolution.decode):
        assert "within a microsecond for present-day times" in said(member)
    assert "timing (to the nanosecond: see `encode`)" in said(PySolution)
    m = small_model()
    values = {"a": 1, "b": 0, "c": 0}
    timed = m.evaluate(PySolution.from_dict(values, m.environment, None, PyTimer.start().stop(), None, None, None,
                                            None))
    back = PySolution.decode(timed.encode())
    assert back != timed
    assert abs(back.runtime.total_seconds - timed.runtime.total_seconds) < 1e-6
    untimed = m.evaluate(solution_of(m.environment, values))
    assert PySolution.decode(untimed.encode()) == untimed


def model_of(order="ab", reverse_constraints=False, extra=False):
    m = PyModel("m", PySense.Min, PyEnvironment())
    v = {n: m.add_variable(n, PyVtype.Binary) for n in order}
    if extra:
        m.add_variable("z", PyVtype.Binary)
    m.objective = v["a"] + 2 * v["b"]
    constraints = [(v["a"] + v["b"] <= 1, "k"), (v["a"] - v["b"] >= 0, "j")]
    for c, name in (reversed(constraints) if reverse_constraints else constraints):
        m.add_constraint(c, name)
    return m


@pytest.mark.parametrize("other", [model_of("ba"), model_of(reverse_constraints=True), model_of(extra=True)],
                         ids=["variable order", "constraint order", "more variables"])
def test_models_equal_in_contents_can_hash_differently(other):
    doc = said(PyModel.hash)
    assert "in the order they were created" in doc and "constraints added in another order" in doc
    assert "not the other way round" in said(PyModel.equal_contents)
    m = model_of()
    assert m.equal_contents(other) and m.hash() != other.hash()
    assert m.hash() == model_of().hash()


def knapsack():
    """max 3 n + b under n + b <= 2, n an integer in [0, 2], b binary."""
    m = PyModel("m", PySense.Max, PyEnvironment())
    n = m.add_variable("n", PyVtype.Integer, lower=0, upper=2)
    b = m.add_variable("b", PyVtype.Binary)
    m.objective = 3 * n + b
    m.add_constraint(n + b <= 2, "cap")
    return m


def test_backwards_merges_equal_samples_and_adds_their_counts():
    assert "with their counts added and the first one's raw energy kept" in said(PyPassManager.backwards)
    manager = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)])
    ir = manager.run(knapsack())
    width = ir.model.num_variables
    rows = np.array([[(i >> k) & 1 for k in range(width)] for i in range(2 ** width)], dtype=float)
    counts = list(range(1, len(rows) + 1))
    sol = PySolution.from_arrays(rows, None, None, ir.model, None, counts, None, [float(i) for i in range(len(rows))],
                                 None)
    back = manager.backwards(sol, ir)
    # Each row mapped back on its own, then grouped in order of first sight:
    # the merged sample keeps the first row's raw energy (its index here).
    groups = {}
    for i in range(len(rows)):
        one = manager.backwards(sol.filter(lambda r, i=i: r.raw_energy == i), ir)
        first, total = groups.setdefault(tuple(one.samples[0].to_dict().items()), [i, 0])
        groups[tuple(one.samples[0].to_dict().items())][1] = total + counts[i]
    assert len(back) == len(groups) < len(rows)
    assert [(r.raw_energy, r.counts) for r in back] == [(float(i), total) for i, total in groups.values()]


PIPELINES = [(PyToBinaryMinimizationPipeline, ()), (PyToUnconstrainedBinaryPipeline, (2.0,))]


@pytest.mark.parametrize("factory, args", PIPELINES, ids=lambda v: getattr(v, "__name__", ""))
def test_a_ready_made_pipeline_lists_its_passes_in_order(factory, args):
    listed = said(factory.create).split("Its passes, in order: ")[1].split(".")[0]
    names = [re.sub(r" \(.*", "", n) for n in re.split(r", (?![^(]*\))", listed)]
    shown = [line.split()[-1] for line in str(factory.create(*args)).splitlines()[1:]]
    assert names == shown


def refused_model(kind):
    m = PyModel("m", PySense.Max, PyEnvironment())
    x = m.add_variable("x", PyVtype.Binary)
    s = m.add_variable("s", PyVtype.Spin)
    n = m.add_variable("n", PyVtype.Integer, lower=-3, upper=3)
    m.objective = x * n * s + x
    extra = {
        "real": lambda: m.add_variable("r", PyVtype.Real, lower=0, upper=1),
        "unbounded": lambda: m.add_variable("u", PyVtype.Integer),
        "beyond 2^53": lambda: m.add_variable("u", PyVtype.Integer, upper=1e30),
    }
    if kind in extra:
        m.objective = m.objective + extra[kind]()
    constraint = {"quadratic": x * n <= 1, "fraction": 0.5 * x + n <= 1, "fractional rhs": x + n <= 1.5,
                  "linear": x + s - n >= -1, "fractional equality": 0.5 * x + n == 1}.get(kind)
    if constraint is not None:
        m.add_constraint(constraint, "c")
    return m


@pytest.mark.parametrize("kind, to_binary, to_unconstrained", [
    ("none", None, None),
    ("linear", None, None),
    ("fractional equality", None, None),
    ("real", _ov.PyAnalysisPassError, _ov.PyAnalysisPassError),
    ("unbounded", _ov.PyOrvoModelError, _ov.PyOrvoModelError),
    ("beyond 2^53", _ov.PyTransformationPassError, _ov.PyTransformationPassError),
    ("quadratic", None, _ov.PyAnalysisPassError),
    ("fraction", None, _ov.PyTransformationPassError),
    ("fractional rhs", None, _ov.PyVariableCreationError),
])
def test_what_the_ready_made_pipelines_accept(kind, to_binary, to_unconstrained):
    for (factory, args), refused in zip(PIPELINES, (to_binary, to_unconstrained)):
        if refused is None:
            ir = PyPassManager([factory.create(*args)]).run(refused_model(kind))
            assert ir.model.sense == PySense.Min
            names = {v.name: str(v.vtype) for v in ir.model.environment.variables()}
            assert set(names.values()) == {"PyVtype.Binary"} and "b_s" in names
            assert "s becoming b_s" in said(factory.create)
            assert ir.model.num_constraints == (0 if factory is PyToUnconstrainedBinaryPipeline
                                                else refused_model(kind).num_constraints)
        else:
            assert f"`{refused.__name__}`" in said(factory.create) + said(PyToBinaryMinimizationPipeline.create)
            with pytest.raises(refused) as info:
                PyPassManager([factory.create(*args)]).run(refused_model(kind))
            assert type(info.value) is refused


LP_HEAD = "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\n"
LP_CLAIMS = [
    ("a bound such as 1 <= x", LP_HEAD + "Bounds\n 1 <= x\nEnd\n", PyTranslationError),
    ("ranged constraints (-5 <= x + y <= 5)", "Minimize\n obj: x\nSubject To\n c1: -5 <= x + y <= 5\nEnd\n",
     PyTranslationError),
    ("a number before a constraint's expression (3 >= x)", "Minimize\n obj: x\nSubject To\n c1: 3 >= x\nEnd\n",
     PyTranslationError),
    ("semi-continuous and SOS sections that are not empty", LP_HEAD + "Semi-continuous\n x\nEnd\n",
     PyTranslationError),
    ("semi-continuous and SOS sections that are not empty", LP_HEAD + "SOS\n s1: S1:: x:1 y:2\nEnd\n",
     PyTranslationError),
    ("a second objective", "Minimize\n obj: x + y\n obj2: x\nEnd\n", PyTranslationError),
    ("other names", "Minimize\n obj: x.1 + y\nEnd\n", PyTranslationError),
    ("other names", LP_HEAD + "Bounds\n 1x <= 3\nEnd\n", _ov.PyVariableNamesError),
    ("(x <= 4, -1 <= y <= 2)", LP_HEAD + "Bounds\n x <= 4\n -1 <= y <= 2\nEnd\n",
     lambda m: str(m.environment.get_variable("y").bounds) == "Bounds(lower=-1, upper=2)"),
    ("outside expressions also \",\", \"(\" and \")\"", LP_HEAD + "Bounds\n x(1),2 <= 3\nEnd\n",
     lambda m: m.environment.get_variable("x(1),2").bounds.upper == 3),
    ("Nothing after End is read", LP_HEAD + "End\n\\ Problem name: late\nnot LP at all\n",
     lambda m: m.name == "unnamed"),
    ("\"\\ Problem name: NAME\" names the model", "\\ Problem name: prod\n" + LP_HEAD + "End\n",
     lambda m: m.name == "prod"),
]
MPS_HEAD = "NAME prod\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1 c1 1\n    y obj 2 c1 1\nRHS\n    RHS c1 4\n"
MPS_CLAIMS = [
    ("A RANGES or SOS section", MPS_HEAD + "RANGES\n    RNG c1 2\nENDATA\n", PyTranslationError),
    ("A RANGES or SOS section", MPS_HEAD + "SOS\n S1 SOS s1\n    s1 x 1\nENDATA\n", PyTranslationError),
    ("an SC (semi-continuous) bound", MPS_HEAD + "BOUNDS\n SC BND x 3\nENDATA\n", PyTranslationError),
    ("\"_\", \",\", \"(\" and \")\"", MPS_HEAD.replace(" x ", " x(1),_2 ") + "ENDATA\n",
     lambda m: m.environment.get_variable("x(1),_2").name == "x(1),_2"),
    ("other N rows are dropped",
     "ROWS\n N obj\n N obj2\nCOLUMNS\n    x obj 1\n    y obj2 2\nRHS\nENDATA\n",
     lambda m: str(m.objective) == "x"),
    ("Nothing after ENDATA is read", MPS_HEAD + "ENDATA\nnot MPS at all\n", lambda m: m.num_constraints == 1),
    ("The NAME line names the model", MPS_HEAD + "ENDATA\n", lambda m: m.name == "prod"),
    ("without one it is \"unnamed\"", MPS_HEAD.replace("NAME prod\n", "") + "ENDATA\n",
     lambda m: m.name == "unnamed"),
]


@pytest.mark.parametrize("read, phrase, text, outcome",
                         [(PyLpTranslator.to_ov, *row) for row in LP_CLAIMS]
                         + [(PyMpsTranslator.to_ov, *row) for row in MPS_CLAIMS],
                         ids=lambda v: v if isinstance(v, str) and len(v) < 60 else None)
def test_the_text_dialects_limits(read, phrase, text, outcome):
    assert phrase in said(read)
    if isinstance(outcome, type):
        with pytest.raises(outcome):
            read(text)
    else:
        assert outcome(read(text))


def test_add_variables_keeps_the_variables_made_before_a_failing_one():
    assert "The variables made before the failing element stay in the environment." in said(PyModel.add_variables)
    m = PyModel("m", PySense.Min, PyEnvironment())
    m.add_variable("x1,0", PyVtype.Binary)
    with pytest.raises(_ov.PyInternalPanicError, match="^internal panic: cannot create variable: "):
        m.add_variables("x", (2, 2))
    assert [v.name for v in m.environment.variables()] == ["x1,0", "x0,0", "x0,1"]


def in_thread(f):
    """What `f` returns in a new thread, or the exception it raises there."""
    out = []

    def run():
        try:
            out.append(f())
        except BaseException as e:  # the thread check's failure is no Exception
            out.append(e)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return out[0]


def test_the_module_doc_says_which_objects_threads_share():
    doc = " ".join(_ov.__doc__.split())
    assert "`PyPassManager`, `PyPipeline` and `PyIfElsePass` work only in the thread that made them" in doc
    assert "The active environment (`with env:`) is per thread" in doc
    m = small_model()
    sol = m.evaluate(solution_of(m.environment, {"a": 1, "b": 1, "c": 0}))
    uses = [lambda: [v.name for v in m.environment.variables()], lambda: str(m.objective), lambda: str(m.constraints),
            lambda: m.evaluate(sol)[0].feasible, lambda: sol.best(), lambda: sol.samples[0].to_dict(),
            lambda: sol[0].obj_value, lambda: m.hash(),
            lambda: PyPassManager([PyToBinaryMinimizationPipeline.create()]).run(m).model.num_variables]
    for use in uses:
        assert in_thread(use) == use()


THREAD_BOUND = [
    (PyPassManager, lambda: PyPassManager([]), lambda manager: manager.run(small_model())),
    (PyPipeline, lambda: PyPipeline([], name="p"), lambda pipeline: pipeline.name),
    (PyIfElsePass, lambda: PyIfElsePass([], lambda c: True, PyPipeline([]), PyPipeline([])),
     lambda if_else: PyPassManager([if_else])),
]


@pytest.mark.parametrize("cls, make, use", THREAD_BOUND, ids=lambda v: getattr(v, "__name__", None))
def test_the_thread_bound_classes_fail_in_another_thread(cls, make, use):
    assert "works only in the thread that made it" in said(cls)
    assert "InternalFailure, a BaseException that is not an Exception" in said(cls)
    obj = make()
    failure = in_thread(lambda: use(obj))
    assert type(failure).__name__ == "InternalFailure" and not isinstance(failure, Exception)
    assert f"{cls.__name__} is unsendable, but sent to another thread" in str(failure)
    use(obj)  # still usable in its own thread


def test_a_pipeline_read_by_another_in_another_thread_is_an_internal_panic():
    assert "raises `PyInternalPanicError` instead" in said(PyPipeline)
    pipeline = PyPipeline([])
    model = small_model()
    for use in (lambda: PyPipeline([pipeline]), lambda: PyPassManager([pipeline]).run(model),
                lambda: str(PyPassManager([pipeline]))):
        failure = in_thread(use)
        assert type(failure) is _ov.PyInternalPanicError
        assert "PyPipeline is unsendable, but sent to another thread" in str(failure)
    assert in_thread(lambda: type(PyPassManager([pipeline])).__name__) == "PyPassManager"  # taken unread


NO_ORDERING = [c for c in MODULE_CLASSES if "__lt__" in vars(c)]
EXAMPLES = {PyEnvironment: PyEnvironment, PyBounds: lambda: PyBounds(0, 1),
            _ov.PyConstraint: lambda: small_model().constraints["k"], PyConstraintCollection: PyConstraintCollection,
            PySolution: lambda: solution_of(small_model().environment, {"a": 1, "b": 0, "c": 0}),
            PyExpression: lambda: small_model().objective, PyVariable: lambda: small_model().variables()[0]}


@pytest.mark.parametrize("cls", NO_ORDERING, ids=lambda c: c.__name__)
def test_the_ordering_operators_help_lists_raise_type_error(cls):
    strict = cls in (PyExpression, PyVariable)
    phrase = ("`<` and `>`, which help() lists beside `<=` and `>=`, raise TypeError" if strict
              else "The ordering operators `<`, `<=`, `>` and `>=` that help() lists raise TypeError.")
    assert phrase in said(cls)
    obj = EXAMPLES[cls]() if cls in EXAMPLES else next(v for v in vars(cls).values() if isinstance(v, cls))
    for op in ("lt", "gt") if strict else ("lt", "le", "gt", "ge"):
        for other in (obj, 1):
            with pytest.raises(TypeError):
                getattr(operator, op)(obj, other)
    if strict:
        with pytest.raises(TypeError):
            2 ** obj


NO_ARGUMENTS = [PyEnvironment, PyMaxBiasAnalysis, PyMinValueForConstraintsAnalysis, _ov.PySpecsAnalysis,
                PyIntegerToBinaryPass, _ov.PyGeToLeConstraintsPass, _ov.PyLeToEqConstraintsPass]


@pytest.mark.parametrize("cls", NO_ARGUMENTS, ids=lambda c: c.__name__)
def test_the_constructors_without_arguments_say_so(cls):
    assert "takes no arguments" in said(cls) and cls.__text_signature__ == "()"
    assert type(cls()) is cls
    for args, kwargs in (((1,), {}), ((), {"x": 1})):
        with pytest.raises(TypeError):
            cls(*args, **kwargs)
