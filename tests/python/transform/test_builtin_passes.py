"""The built-in transformation and analysis classes, called directly from
Python on a model and a cache."""
import math

import pytest

import _ov
from _ov import (PyActionType, PyAnalysisCache, PyBinarySpinPass, PyChangeSensePass,
                 PyCheckModelSpecsAnalysis, PyEqualityConstraintsToQuadraticPenaltyPass, PyGeToLeConstraintsPass,
                 PyIntegerToBinaryPass, PyLeToEqConstraintsPass, PyMaxBiasAnalysis,
                 PyMinValueForConstraintsAnalysis, PyModel, PyModelSpecs, PyPassManager, PyPipeline, PySense,
                 PySpecsAnalysis, PyToBinaryMinimizationPipeline, PyToUnconstrainedBinaryPipeline, PyVtype)
from tpasses import knapsack, small, solution


def env_names(m):
    return [v.name for v in m.environment.variables()]


TRANSFORMS = [
    (lambda: PyChangeSensePass(PySense.Min), "PyChangeSensePass(sense)", "change-sense", [], ["specs"]),
    (PyGeToLeConstraintsPass, "PyGeToLeConstraintsPass()", "ge-to-le-constraints", [], ["specs"]),
    (PyLeToEqConstraintsPass, "PyLeToEqConstraintsPass()", "le-to-eq-constraints",
     ["min-value-for-constraint"], ["specs", "min-value-for-constraint"]),
    (lambda: PyEqualityConstraintsToQuadraticPenaltyPass(2), "PyEqualityConstraintsToQuadraticPenaltyPass(penalty_scaling)",
     "equality-constraints-to-quadratic-penalty", ["max-bias"], ["specs"]),
    (PyIntegerToBinaryPass, "PyIntegerToBinaryPass()", "integer-to-binary", [], ["specs"]),
    (lambda: PyBinarySpinPass(PyVtype.Spin, None), "PyBinarySpinPass(vtype, prefix)", "binary-spin", [], []),
]


@pytest.mark.parametrize("make,sig,name,requires,invalidates", TRANSFORMS)
def test_transformation_getters(make, sig, name, requires, invalidates):
    p = make()
    assert type(p).__text_signature__ == sig[sig.index("("):]
    assert (p.name, p.requires, p.invalidates) == (name, requires, invalidates)
    got = p.requires
    got.append("z")
    assert p.requires == requires and p.invalidates is not p.invalidates
    for attr in ("name", "requires", "invalidates", "other"):
        with pytest.raises(AttributeError):
            setattr(p, attr, 1)
    with pytest.raises(TypeError):
        type("Sub", (type(p),), {})


ANALYSES = [
    (PyMaxBiasAnalysis, "PyMaxBiasAnalysis()", "max-bias"),
    (PyMinValueForConstraintsAnalysis, "PyMinValueForConstraintsAnalysis()", "min-value-for-constraint"),
    (PySpecsAnalysis, "PySpecsAnalysis()", "specs"),
    (lambda: PyCheckModelSpecsAnalysis(PyModelSpecs(None, None, None, None, None, None)),
     "PyCheckModelSpecsAnalysis(specs)", "check-specs"),
]


@pytest.mark.parametrize("make,sig,name", ANALYSES)
def test_analysis_getters(make, sig, name):
    a = make()
    assert type(a).__text_signature__ == sig[sig.index("("):]
    assert (a.name, a.requires) == (name, [])
    assert a.requires is not a.requires
    assert not hasattr(a, "invalidates") and not hasattr(a, "backwards")


@pytest.mark.parametrize("cls", [PyGeToLeConstraintsPass, PyLeToEqConstraintsPass, PyIntegerToBinaryPass,
                                 PyMaxBiasAnalysis, PyMinValueForConstraintsAnalysis, PySpecsAnalysis])
def test_classes_without_parameters_refuse_arguments(cls):
    with pytest.raises(TypeError):
        cls(1)


@pytest.mark.parametrize("call,arg", [
    (lambda: PyChangeSensePass(0), "sense"),
    (lambda: PyEqualityConstraintsToQuadraticPenaltyPass("2"), "penalty_scaling"),
    (lambda: PyBinarySpinPass(PyVtype.Spin, 3), "prefix"),
    (lambda: PyBinarySpinPass(0, None), "vtype"),
    (lambda: PyCheckModelSpecsAnalysis(3), "specs"),
])
def test_constructor_argument_errors(call, arg):
    with pytest.raises(TypeError, match=f"^argument '{arg}': "):
        call()


def test_binary_spin_needs_its_prefix():
    with pytest.raises(TypeError):
        PyBinarySpinPass(PyVtype.Spin)
    with pytest.raises(_ov.PyTransformationPassError) as info:
        PyBinarySpinPass(PyVtype.Integer, None).run(small(), PyAnalysisCache())
    assert info.value.args == ("error in Transformation pass 'binary-spin': Vtype 'Integer' not supported.",)


class Carrier:
    def __init__(self, m):
        self._m = m
        self._s = m


@pytest.mark.parametrize("call,arg,cast", [
    (lambda p, m, s: p.run(Carrier(m), PyAnalysisCache()), "model", "'Carrier' object cannot be cast as 'PyModel'"),
    (lambda p, m, s: p.run(m, {}), "cache", "'dict' object cannot be cast as 'PyAnalysisCache'"),
    (lambda p, m, s: p.backwards(Carrier(s), PyAnalysisCache()), "solution",
     "'Carrier' object cannot be cast as 'PySolution'"),
    (lambda p, m, s: p.backwards(s, None), "cache", "'NoneType' object cannot be cast as 'PyAnalysisCache'"),
])
def test_method_argument_errors(call, arg, cast):
    m = small()
    s = solution({"x": 1, "y": 0}, m)
    with pytest.raises(TypeError) as info:
        call(PyIntegerToBinaryPass(), m, s)
    assert info.value.args == (f"argument '{arg}': {cast}",)


def integer_model():
    m = PyModel("ints", PySense.Max, None)
    n = m.add_variable("n", PyVtype.Integer, 0, 5)
    x = m.add_variable("x", PyVtype.Binary)
    m.objective = n + x
    m.add_constraint(n + x <= 4, "c")
    return m


def test_run_works_on_a_copy_in_a_new_environment():
    m = integer_model()
    before = (str(m), env_names(m))
    c = PyAnalysisCache()
    out = PyIntegerToBinaryPass().run(model=m, cache=c)
    assert (str(m), env_names(m)) == before
    assert c["integer-to-binary"] is None
    assert out.action == PyActionType.DidTransform
    info = out.analysis
    assert type(info).__name__ == "IntegerToBinaryInfo"
    assert info.varmap == {"n": {"n_b0": 1, "n_b1": 2, "n_b2": 2}}
    assert info.offsetmap == {"n": 0}
    q = out.model
    assert q.environment.id != m.environment.id
    with pytest.raises(_ov.PyDifferentEnvsError):
        q.objective = q.objective + m.get_variable("x")
    sol = solution({v: 1 for v in env_names(q) if v != "n"}, q)
    back = PyIntegerToBinaryPass().backwards(solution=sol, cache=PyAnalysisCache())
    assert sorted(back.variable_names) == sorted(sol.variable_names)


def test_nothing_to_do_still_copies():
    m = small()
    out = PyChangeSensePass(PySense.Min).run(m, PyAnalysisCache())
    assert (out.action, out.analysis) == (PyActionType.DidNothing, None)
    assert out.model.environment.id != m.environment.id


def test_le_to_eq_reports_its_slack_names():
    m = knapsack()
    ge = PyGeToLeConstraintsPass().run(m, PyAnalysisCache()).model
    mv = PyMinValueForConstraintsAnalysis().run(ge, PyAnalysisCache())
    assert mv.vals == {"cap": 0.0, "one": -2.0}
    from tpasses import Analysis
    ir = PyPassManager([Analysis("min-value-for-constraint", result=mv)]).run(ge)
    out = PyLeToEqConstraintsPass().run(ge, ir.cache)
    assert out.action == PyActionType.DidTransform
    assert out.analysis == ["slack_cap", "slack_one"]
    empty = PyLeToEqConstraintsPass().run(small(), ir.cache)
    assert (empty.action, empty.analysis) == (PyActionType.DidNothing, [])


def test_missing_cache_entry_is_the_pass_error():
    with pytest.raises(_ov.PyOrvoModelError) as info:
        PyLeToEqConstraintsPass().run(knapsack(), PyAnalysisCache())
    assert "required cache does not exist or is malformed." in info.value.args[0]


def test_backwards_returns_new_solutions():
    m = small()
    s = solution({"x": 1, "y": 0}, m)
    for p in (PyGeToLeConstraintsPass(), PyEqualityConstraintsToQuadraticPenaltyPass(1.0)):
        out = p.backwards(s, PyAnalysisCache())
        assert out is not s and list(out.obj_values) == list(s.obj_values)
    flipped = PyChangeSensePass(PySense.Min).backwards(s, PyAnalysisCache())
    assert list(flipped.obj_values) == [-1.0] and list(s.obj_values) == [1.0]


def test_binary_spin_info():
    m = small()
    out = PyBinarySpinPass(PyVtype.Spin, "s").run(m, PyAnalysisCache())
    info = out.analysis
    assert type(info).__name__ == "PyBinarySpinInfo"
    assert info.map == {"x": "s_x", "y": "s_y"}
    assert info.map is not info.map
    assert (info.old_vtype, info.new_vtype) == (PyVtype.Binary, PyVtype.Spin)


@pytest.mark.parametrize("objective,val", [("3x-5y", 5.0), ("0", 0.0), ("inf", math.inf)])
def test_max_bias(objective, val):
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = {"3x-5y": 3 * x - 5 * y, "0": 4, "inf": math.inf * x}[objective]
    c = PyAnalysisCache()
    r = PyMaxBiasAnalysis().run(m, c)
    assert type(r).__name__ == "MaxBias" and r.val == val
    assert c["max-bias"] is None


def test_min_values_and_specs():
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    assert PyMinValueForConstraintsAnalysis().run(m, PyAnalysisCache()).vals == {}
    m.add_constraint(x + y <= 1, "c")
    vals = PyMinValueForConstraintsAnalysis().run(model=m, cache=PyAnalysisCache()).vals
    assert vals == {"c": 0.0} and math.copysign(1, vals["c"]) == -1
    assert vals is not PyMinValueForConstraintsAnalysis().run(m, PyAnalysisCache()).vals
    s1, s2 = PySpecsAnalysis().run(m, PyAnalysisCache()), PySpecsAnalysis().run(m, PyAnalysisCache())
    assert type(s1) is PyModelSpecs and s1 is not s2 and s1.max_num_variables == 2


def test_check_specs():
    ok = PyModelSpecs(None, [PyVtype.Binary], None, None, None, None)
    assert PyCheckModelSpecsAnalysis(specs=ok).run(small(), PyAnalysisCache()) is None
    no = PyModelSpecs(PySense.Max, None, None, None, None, None)
    with pytest.raises(_ov.PyAnalysisPassError) as info:
        PyCheckModelSpecsAnalysis(no).run(small(), PyAnalysisCache())
    assert info.value.args == ("error in Analysis pass 'check-specs': model specs do not match the requirements.",)


def test_check_specs_sees_inverted_binaries():
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x", PyVtype.Binary), m.add_variable("y", PyVtype.Binary)
    m.objective = x + 2 * ~y
    specs = m.get_specs()
    assert specs.vtypes == [PyVtype.Binary, PyVtype.InvertedBinary] and specs.max_num_variables == 1
    assert "vtype=Binary | InvertedBinary," in str(specs)
    wanted = PyModelSpecs(None, [PyVtype.Binary, PyVtype.Spin, PyVtype.Integer], None, None, None, None)
    with pytest.raises(_ov.PyAnalysisPassError):
        PyCheckModelSpecsAnalysis(wanted).run(m, PyAnalysisCache())
    for ready in (PyToBinaryMinimizationPipeline.create(), PyToUnconstrainedBinaryPipeline.create(2.0)):
        with pytest.raises(_ov.PyAnalysisPassError, match="'check-specs'"):
            PyPassManager([ready]).run(m)


def test_built_in_classes_are_not_pass_objects():
    for p in (PyMaxBiasAnalysis(), PyIntegerToBinaryPass()):
        with pytest.raises(TypeError):
            PyPassManager([p])
        with pytest.raises(TypeError):
            PyPipeline([p])
