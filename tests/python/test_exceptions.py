import pytest

import _ov
import _ov_testing as t
from sol_helpers import binaries, solution
from test_module import EXCEPTIONS

BASES = {
    "PyOrvoModelError": Exception,
    "PyModelNotQuadraticError": "PyTranslationError",
    "PyModelNotUnconstrainedError": "PyTranslationError",
    "PyModelSenseNotMinimizeError": "PyTranslationError",
    "PyModelVtypeError": "PyTranslationError",
    "PyVariableNamesError": "PyTranslationError",
    "PySampleIncorrectLengthError": "PySolutionTranslationError",
    "PySampleUnexpectedVariableError": "PySolutionTranslationError",
    "PySampleIncompatibleVtypeError": "PySolutionTranslationError",
    "PyTransformationPassError": "PyTransformationError",
    "PyAnalysisPassError": "PyTransformationError",
    "PyIfElsePassError": "PyTransformationError",
    "PyMetaAnalysisPassError": "PyTransformationError",
    "PyCompilationError": "PyTransformationError",
}


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_class(name):
    cls = getattr(_ov, name)
    assert cls.__module__ == "builtins.errors"
    assert cls.__name__ == name and cls.__qualname__ == name
    base = BASES.get(name, "PyOrvoModelError")
    base = base if isinstance(base, type) else getattr(_ov, base)
    assert cls.__bases__ == (base,)
    assert cls.__dict__.keys() <= {"__module__", "__doc__", "__weakref__"}


def test_docstrings():
    assert _ov.PyOrvoModelError.__doc__ == "The based OrvoModel error type."
    assert _ov.PySolutionTranslationError.__doc__ is None
    assert _ov.PyIfElsePassError.__doc__ == _ov.PyAnalysisPassError.__doc__
    assert _ov.PyVariableExistsError.__doc__.startswith(
        "Raised when trying to create a variable with a name that already exists.\n\nVariable names")


# (kind code, expected class name or builtin, text for a one-text kind)
KINDS = [
    (0, "PyDifferentEnvsError", "different environments encountered"),
    (1, "PyVariableExistsError", "variable exists: m"),
    (3, "PyVariableNamesError", "variable name 'p' invalid: m"),
    (5, "PyVariableCreationError", "invalid bounds: m"),
    (6, "PyUnsupportedOperationError", "invalid inversion: m"),
    (9, "PyOrvoModelError", "formatting failed: m"),
    (10, "PyUnsupportedOperationError", "unsupported operation: m"),
    (11, "PyOrvoModelError", "internal OrvoModel error: 'm'"),
    (12, "PySampleColCreationError", "invalid data type: m"),
    (21, IndexError, "index out of bounds: m"),
    (27, "PyTransformationPassError", "error in Transformation pass 'p': m"),
    (32, "PyRandomSamplingError", "random sampling failed due to: m"),
]


@pytest.mark.parametrize("code,cls,text", KINDS)
def test_error_kinds_map_to_their_classes(code, cls, text):
    expected = cls if isinstance(cls, type) else getattr(t, cls)
    with pytest.raises(BaseException) as info:
        t.raise_error(code, "m")
    assert type(info.value) is expected
    assert info.value.args == (text,)


def test_index_error_is_not_caught_as_module_error():
    with pytest.raises(IndexError):
        try:
            t.raise_error(21, "m")
        except t.PyOrvoModelError:
            pytest.fail("caught by the root class")


def test_with_cause_sets_cause():
    cause = ValueError("inner")
    with pytest.raises(t.PyTransformationPassError) as info:
        t.raise_with_cause(cause)
    assert str(info.value) == "error in Transformation pass 'p': m"
    assert info.value.__cause__ is cause


# ---- exceptions raised by Python code the module calls back ----

class Raising:
    """Raises `exc` from every protocol a conversion may call."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc

    def __fspath__(self):
        raise self.exc


class Once:
    """Raises `exc` the first time its attribute `attr` is read, then answers
    `value` there; it has no other attribute. A site that drops the exception
    and reads the object again gets an answer and succeeds, and a path that
    looks up other attributes first reaches `attr` as a later lookup."""

    def __init__(self, exc, attr, value):
        self.exc, self.attr, self.value = exc, attr, value

    def __getattr__(self, name):
        if name != self.attr:
            raise AttributeError(name)
        if self.exc is not None:
            exc, self.exc = self.exc, None
            raise exc
        return self.value


class OnceIndex:
    """An integer whose first `__index__` raises `exc`, then answers 0."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        exc, self.exc = self.exc, None
        if exc is not None:
            raise exc
        return 0


class OnceIter(list):
    """An empty sequence whose first `__iter__` raises `exc`."""

    def __init__(self, exc):
        super().__init__()
        self.exc = exc

    def __iter__(self):
        exc, self.exc = self.exc, None
        if exc is not None:
            raise exc
        return iter([])


def _filtered(exc):
    env, _ = binaries("x")
    def predicate(view):
        raise exc
    return solution([{"x": 1}], env).filter(predicate)


def _variable():
    return _ov.PyVariable("x", _ov.PyVtype.Binary, env=_ov.PyEnvironment())


def _model():
    return _ov.PyModel("m", _ov.PySense.Min, _ov.PyEnvironment())


def _with_x(body):
    """Calls `body(model, x)` on a model of one binary variable `x`."""
    m = _model()
    return body(m, m.add_variable("x", _ov.PyVtype.Binary))


def _in_place(exc):
    x = _variable()
    e = 2 * x
    e += Once(exc, "_v", x)
    return e


def _collection_add(item):
    """`collection += item(once)`, where `once` answers `_c` with `x <= 1`."""
    def call(exc):
        x = _variable()
        cc = _ov.PyConstraintCollection()
        cc += item(Once(exc, "_c", x <= 1))
        return cc
    return call


def _equal(make, attr):
    def call(exc):
        value = make()
        return value == Once(exc, attr, value)
    return call


def _solution():
    env, _ = binaries("x")
    return solution([{"x": 1}], env)


def _sample_key(exc):
    return _solution()[0].sample[OnceIndex(exc)]


def _from_dicts_key(exc):
    env, (x,) = binaries("x")
    return _ov.PySolution.from_dicts([{Once(exc, "_v", x): 1.0}], env, None, None, None, None, None, None)


NOT_ADDED = "unsupported operand type(s) for +: 'builtins.PyVariable' and 'Raising'"
NOT_ADDED_TO_EXPRESSION = "unsupported operand type(s) for +: 'builtins.PyExpression' and 'Once'"
NO_START = "start cannot be inferred and no active environment found."
NOT_AN_OBJECTIVE = "argument 'expression': failed to extract enum OpsOther ('Expr | Var | Num')"
# What the call returns when nothing is raised.
PLAIN = object()

# Each site, and what an ordinary exception raised there gives: the error it
# becomes (its class and the first line of its text); or, where the exception
# counts as an absent attribute or an operand that does not fit and the call
# goes on to succeed, None and what it returns: PLAIN, or False for an `==`
# whose operand no longer fits.
CALLBACK_SITES = {
    "bound": (lambda exc: _model().add_variable("v", _ov.PyVtype.Real, Raising(exc), 1.0),
              _ov.PyOrvoModelError, "Expected float, None, or 'Unbounded'"),
    "to_ov path": (lambda exc: _ov.PyLpTranslator.to_ov(Raising(exc)), TypeError,
                   "argument 'file': failed to extract enum PyLpTranslatorToOvInput ('Str | Buf')"),
    # A path-like `filepath` is converted after the model is copied; only a
    # refused type would become an argument error.
    "from_ov path": (lambda exc: _ov.PyMpsTranslator.from_ov(_model(), Raising(exc)), ValueError, "stop"),
    "filter": (_filtered, _ov.PyComputationError, "error during computation: ValueError: stop"),
    "operand": (lambda exc: _variable() + Raising(exc), TypeError, NOT_ADDED),
    "compared": (lambda exc: _variable() <= (Raising(exc), "c"), TypeError,
                 "'<=' not supported between instances of 'builtins.PyVariable' and 'tuple'"),
    "compared directly": (lambda exc: _variable() <= Raising(exc), TypeError,
                          "'<=' not supported between instances of 'builtins.PyVariable' and 'Raising'"),
    "operator _expr": (lambda exc: _with_x(lambda m, x: 2 * x + Once(exc, "_expr", 1.0 * x)), TypeError,
                       NOT_ADDED_TO_EXPRESSION),
    "operator _v": (lambda exc: _with_x(lambda m, x: 2 * x + Once(exc, "_v", x)), TypeError,
                    NOT_ADDED_TO_EXPRESSION),
    # The in-place form refuses the operand; the binary form, tried next,
    # reads the answer.
    "in-place operator": (_in_place, None, PLAIN),
    # The environment of the items, then (or with a start given, at once)
    # each item as an operand: an operand's own lookups come after, and read
    # the answer.
    "quicksum environment _expr": (lambda exc: _with_x(lambda m, x: _ov.quicksum([Once(exc, "_expr", 1.0 * x)])),
                                   _ov.PyStartCannotBeInferredError, NO_START),
    "quicksum environment _v": (lambda exc: _with_x(lambda m, x: _ov.quicksum([Once(exc, "_v", x)])),
                                _ov.PyStartCannotBeInferredError, NO_START),
    "quicksum operand _expr": (lambda exc: _with_x(lambda m, x: _ov.quicksum([Once(exc, "_expr", 2 * x)], 1.0 * x)),
                               None, PLAIN),
    "quicksum operand _v": (lambda exc: _with_x(lambda m, x: _ov.quicksum([Once(exc, "_v", x)], 1.0 * x)),
                            None, PLAIN),
    "collection += constraint": (_collection_add(lambda c: c), TypeError,
                                 "unsupported operand type(s) for +=: 'builtins.PyConstraintCollection' and 'Once'"),
    "collection += (constraint, name)": (_collection_add(lambda c: (c, "c")), TypeError,
                                         "unsupported operand type(s) for +=: 'builtins.PyConstraintCollection' and "
                                         "'tuple'"),
    "union before the last form": (lambda exc: _model().add_constraints(OnceIter(exc), None), None, PLAIN),
    "set_objective _expr": (lambda exc: _with_x(lambda m, x: m.set_objective(Once(exc, "_expr", 2 * x))),
                            TypeError, NOT_AN_OBJECTIVE),
    "set_objective _v": (lambda exc: _with_x(lambda m, x: m.set_objective(Once(exc, "_v", x))),
                         TypeError, NOT_AN_OBJECTIVE),
    "add_constraint": (lambda exc: _with_x(lambda m, x: m.add_constraint(Once(exc, "_c", x <= 1))),
                       TypeError, "argument 'constraint': Expected (Py)Constraint"),
    "substitute": (lambda exc: _with_x(lambda m, x: (2 * x).substitute(Once(exc, "_v", x), 1.0 * x)),
                   TypeError, "argument 'target': Expected (Py)Variable"),
    "evaluate": (lambda exc: _with_x(lambda m, x: m.evaluate(Once(exc, "_s", _solution()))),
                 TypeError, "argument 'solution': Expected (Py)Solution"),
    "deep_clone_many": (lambda exc: _ov.PyExpression.deep_clone_many([Once(exc, "_expr", 2 * _variable())]),
                        TypeError, "argument 'exprs': Expected (Py)Expression"),
    "get_linear": (lambda exc: _with_x(lambda m, x: (2 * x).get_linear(Once(exc, "_v", x))),
                   TypeError, "argument 'var': Expected (Py)Variable"),
    "from_dicts key": (_from_dicts_key, TypeError, "argument 'data': keys have to be 'str' or 'Variable'"),
    "environment ==": (_equal(_ov.PyEnvironment, "_env"), None, False),
    "solution ==": (_equal(_solution, "_s"), None, False),
    "constraint ==": (_equal(lambda: _variable() <= 1, "_c"), None, False),
    "collection ==": (_equal(_ov.PyConstraintCollection, "_cc"), None, False),
    "bounds ==": (_equal(lambda: _variable().bounds, "_b"), None, False),
    "solution index": (lambda exc: _solution()[OnceIndex(exc)], TypeError, "unsupported type for indexing"),
    "sample view key": (_sample_key, AttributeError, "'OnceIndex' object has no attribute '_v'"),
    "exponent": (lambda exc: (2 * _variable()) ** OnceIndex(exc), TypeError,
                 "unsupported operand type(s) for ** or pow(): 'builtins.PyExpression' and 'OnceIndex'"),
    "modulo": (lambda exc: pow(_variable(), 2, OnceIndex(exc)), TypeError,
               "unsupported operand type(s) for ** or pow(): 'builtins.PyVariable', 'int', 'OnceIndex'"),
    "enum ==": (lambda exc: _ov.PyVtype.Binary == OnceIndex(exc), None, False),
    "capsule id": (lambda exc: _ov.PyVariable._from_capsule((OnceIndex(exc), _variable()._to_capsule()[1])),
                   TypeError, "argument 'capsule': stop"),
}


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("site", CALLBACK_SITES)
def test_interrupts_in_callbacks_pass_unchanged(site, exc):
    call = CALLBACK_SITES[site][0]
    raised = exc("stop")
    with pytest.raises(exc) as info:
        call(raised)
    assert info.value is raised


@pytest.mark.parametrize("site", CALLBACK_SITES)
def test_ordinary_exceptions_in_callbacks_keep_their_conversion(site):
    call, cls, first_line = CALLBACK_SITES[site]
    raised = ValueError("stop")
    if cls is None:
        # By their text: an expression's `==` builds a constraint.
        expected = call(None) if first_line is PLAIN else first_line
        assert str(call(raised)) == str(expected)
        return
    with pytest.raises(Exception) as info:
        call(raised)
    assert type(info.value) is cls and str(info.value).split("\n")[0] == first_line
    assert info.value.__cause__ is (raised if site == "filter" else None)
