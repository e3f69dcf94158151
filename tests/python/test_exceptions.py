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


def _filtered(exc):
    env, _ = binaries("x")
    def predicate(view):
        raise exc
    return solution([{"x": 1}], env).filter(predicate)


def _variable():
    return _ov.PyVariable("x", _ov.PyVtype.Binary, env=_ov.PyEnvironment())


def _model():
    return _ov.PyModel("m", _ov.PySense.Min, _ov.PyEnvironment())


# Each site, and the error an ordinary exception raised there becomes (the
# first line of its text).
CALLBACK_SITES = {
    "bound": (lambda exc: _model().add_variable("v", _ov.PyVtype.Real, Raising(exc), 1.0),
              _ov.PyOrvoModelError, "Expected float, None, or 'Unbounded'"),
    "to_ov path": (lambda exc: _ov.PyLpTranslator.to_ov(Raising(exc)), TypeError,
                   "argument 'file': failed to extract enum PyLpTranslatorToOvInput ('Str | Buf')"),
    "from_ov path": (lambda exc: _ov.PyMpsTranslator.from_ov(_model(), Raising(exc)), ValueError, "stop"),
    "filter": (_filtered, _ov.PyComputationError, "error during computation: ValueError: stop"),
    "operand": (lambda exc: _variable() + Raising(exc), TypeError,
                "unsupported operand type(s) for +: 'builtins.PyVariable' and 'Raising'"),
    "compared": (lambda exc: _variable() <= (Raising(exc), "c"), TypeError,
                 "'<=' not supported between instances of 'builtins.PyVariable' and 'tuple'"),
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
    with pytest.raises(Exception) as info:
        call(raised)
    assert type(info.value) is cls and str(info.value).split("\n")[0] == first_line
    assert info.value.__cause__ is (raised if site == "filter" else None)
