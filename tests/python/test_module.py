import subprocess
import sys
import textwrap

import pytest

import _ov

MODULE_CLASSES = [
    "PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget",
    "PyUnbounded", "PyExpression", "PyVariable", "PyEnvironment", "PyBounds", "PyModel",
    "PyModelMetadata", "PyConstraint", "PyModelSpecs", "PyConstraintCollection", "PySolution",
    "PyTimer", "PyConstraintCollectionIterator", "PyExpressionIterator", "PyConstant",
    "PyLinear", "PyQuadratic", "PyHigherOrder", "PyLpTranslator", "PyMpsTranslator",
    "PyBqmTranslator", "PyQuboTranslator", "PyQubo", "PyPassManager", "PyPipeline",
    "PyIfElsePass", "PyIR", "PyAnalysisCache", "PyLogElement", "PyActionType",
    "PyTransformationOutcome", "PyTransformationPass", "PyAnalysisPass", "PyMetaAnalysisPass",
    "PyChangeSensePass", "PyMaxBiasAnalysis", "PyBinarySpinPass",
    "PyToUnconstrainedBinaryPipeline", "PyToBinaryMinimizationPipeline",
    "PyIntegerToBinaryPass", "PyCheckModelSpecsAnalysis",
    "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass",
    "PyLeToEqConstraintsPass", "PyMinValueForConstraintsAnalysis", "PySpecsAnalysis",
    "PyCheckModelSpecsAnalysis",
]

EXCEPTIONS = [
    "PyOrvoModelError", "PyUnsupportedOperationError", "PyCompressionError",
    "PyInternalPanicError", "PyComputationError", "PyDuplicateConstraintNameError",
    "PyVariableOutOfRangeError", "PyVariableExistsError", "PyVariableNotExistingError",
    "PyVariableCreationError", "PyVariablesFromDifferentEnvsError", "PyDifferentEnvsError",
    "PyNoActiveEnvironmentFoundError", "PyMultipleActiveEnvironmentsError", "PyDecodeError",
    "PyIllegalConstraintNameError", "PyTranslationError", "PyModelNotQuadraticError",
    "PyModelNotUnconstrainedError", "PyModelSenseNotMinimizeError", "PyModelVtypeError",
    "PyVariableNamesError", "PyEvaluationError", "PySolutionTranslationError",
    "PySampleIncorrectLengthError", "PySampleUnexpectedVariableError",
    "PySampleIncompatibleVtypeError", "PyStartCannotBeInferredError",
    "PySampleColCreationError", "PyNoConstraintForKeyError", "PyTransformationError",
    "PyTransformationPassError", "PyAnalysisPassError", "PyIfElsePassError",
    "PyMetaAnalysisPassError", "PyCompilationError", "PyRandomSamplingError",
]

FIRST_USE = ["PySampleView", "PyResultView", "PySamplesIterator", "PySampleIterator",
             "PyResultIterator", "PyTiming", "PyBinarySpinInfo", "IntegerToBinaryInfo",
             "MinConstraintValues", "IfElseInfo", "MaxBias"]

SUBCLASSABLE = {"PyUnbounded", "PyExpression", "PyModelMetadata", "PyConstraint", "PyConstant",
                "PyLinear", "PyQuadratic", "PyHigherOrder", "PyPipeline", "PyIfElsePass",
                "PyTransformationPass", "PyAnalysisPass", "PyMetaAnalysisPass"}

SIGNATURES = {
    "PyUnbounded": "()", "PyExpression": "(env=None)",
    "PyVariable": "(name, vtype, bounds=None, env=None)", "PyEnvironment": "()",
    "PyBounds": "(lower=..., upper=...)", "PyModel": "(name, sense, env)",
    "PyModelMetadata": "()", "PyConstraint": "(lhs, rhs, cmp, name=None)",
    "PyModelSpecs": "(sense, vtypes, constraints, max_degree, max_constraint_degree, max_num_variables)",
    "PyConstraintCollection": "()",
    "PySolution": "(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds, timing, sense, env, vtypes, tol)",
    "PyPassManager": "(passes)", "PyPipeline": "(passes, name=None)",
    "PyIfElsePass": "(requires, condition, then, otherwise, name=None)", "PyAnalysisCache": "()",
    "PyTransformationOutcome": "(model, action, analysis=None)",
    "PyTransformationPass": "(*args, **kwargs)", "PyAnalysisPass": "(*args, **kwargs)",
    "PyMetaAnalysisPass": "(*args, **kwargs)", "PyChangeSensePass": "(sense)",
    "PyMaxBiasAnalysis": "()", "PyBinarySpinPass": "(vtype, prefix)",
    "PyIntegerToBinaryPass": "()", "PyCheckModelSpecsAnalysis": "(specs)",
    "PyEqualityConstraintsToQuadraticPenaltyPass": "(penalty_scaling)",
    "PyGeToLeConstraintsPass": "()", "PyLeToEqConstraintsPass": "()",
    "PyMinValueForConstraintsAnalysis": "()", "PySpecsAnalysis": "()",
}


def test_module_attributes():
    assert _ov.__version__ == "0.5.8"
    assert _ov.__name__ == "_ov"


def test_all_lists_every_name_in_order():
    assert _ov.__all__ == ["__version__", "quicksum"] + MODULE_CLASSES + EXCEPTIONS
    assert len(_ov.__all__) == 92
    assert [i for i, n in enumerate(_ov.__all__, 1) if n == "PyCheckModelSpecsAnalysis"] == [49, 55]


@pytest.mark.parametrize("name", FIRST_USE)
def test_first_use_classes_are_not_published(name):
    assert not hasattr(_ov, name)
    assert name not in _ov.__all__


def test_quicksum_function_object():
    assert _ov.quicksum.__name__ == "quicksum"
    assert _ov.quicksum.__module__ == "_ov"
    assert _ov.quicksum.__self__ is _ov
    assert _ov.quicksum.__text_signature__ == "(iterable, start=None)"
    with pytest.raises(TypeError, match=r"^quicksum\(\) missing 1 required positional argument: 'iterable'$"):
        _ov.quicksum()


@pytest.mark.parametrize("name", sorted(set(MODULE_CLASSES)))
def test_class_names_signatures_and_flags(name):
    cls = getattr(_ov, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == name and cls.__qualname__ == name
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == SIGNATURES.get(name)
    subclassable = name in SUBCLASSABLE
    assert bool(cls.__flags__ & (1 << 10)) == subclassable  # Py_TPFLAGS_BASETYPE
    if not subclassable:
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    else:
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", ["PyVtype", "PyLogElement", "PyModel"])
def test_classes_without_constructor_refuse_instantiation(name):
    with pytest.raises(TypeError):
        getattr(_ov, name)()


def test_class_objects_are_mutable_instances_have_no_dict():
    _ov.PyModel.some_attribute = 1
    del _ov.PyModel.some_attribute
    with pytest.raises(AttributeError):
        _ov.PySense.Min.foo = 1


def test_reimport_returns_the_same_module():
    first = _ov
    del sys.modules["_ov"]
    import _ov as again
    assert again is first
    sys.modules["_ov"] = first


def _run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


@pytest.mark.parametrize("main_first", [True, False])
def test_sub_interpreters_are_refused(main_first):
    r = _run(f"""
        import _xxsubinterpreters as interpreters
        if {main_first}:
            import _ov
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import _ov")
            print("sub ok")
        except Exception as e:
            print("sub failed", e)
        if not {main_first}:
            try:
                import _ov
                print("main ok")
            except ImportError as e:
                print("main ImportError", e)
    """)
    assert r.returncode == 0, r.stderr
    if main_first:
        assert "sub failed" in r.stdout and "ImportError" in r.stdout
    else:
        assert "sub ok" in r.stdout
        assert "main ImportError" in r.stdout


def test_import_does_not_import_numpy():
    r = _run("import sys, _ov; print('numpy' in sys.modules)")
    assert r.stdout.strip() == "False", r.stderr
