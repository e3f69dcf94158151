"""A sequence argument's length is only advice on how much room to reserve: a
`__len__` (or `__length_hint__`) that fails with an ordinary error is ignored
and the items are read anyway. An interrupt it raises is not advice to ignore:
it comes out of the call unchanged, the same object."""
import numpy as np
import pytest

from _ov import (PyAnalysisPass, PyBqmTranslator, PyEnvironment, PyExpression,
                 PyIfElsePass, PyModel, PyModelSpecs, PyPassManager, PyPipeline, PyQuboTranslator, PySense,
                 PySolution, PyVariable, PyVtype, quicksum)


def raising_len(exc):
    """A list whose `__len__` raises `exc` once, then answers."""
    class L(list):
        raised = False

        def __len__(self):
            if not L.raised:
                L.raised = True
                raise exc
            return super().__len__()
    return L


class World:
    def __init__(self):
        self.env = PyEnvironment()
        self.x = PyVariable("x", PyVtype.Binary, env=self.env)
        self.y = PyVariable("y", PyVtype.Binary, env=self.env)
        self.model = PyModel("m", PySense.Min, self.env)

    def solution(self):
        return PySolution([{"x": 1, "y": 0}], None, None, None, None, None, None, None, None, self.env, None, None)


def _f64(*v):
    return np.array(v, dtype=np.float64)


def _u64(*v):
    return np.array(v, dtype=np.uint64)


def _changed(s, change):
    change(s)
    return s


# Each site: a call that passes one sequence of class `L`, and returns what
# shows the items were read (compared by its text).
SITES = {
    "add_constraints constraints": lambda w, L: w.model.add_constraints(L([w.x <= 1]), None),
    "add_constraints names": lambda w, L: w.model.add_constraints([w.x <= 1], L(["c"])),
    "from_dicts": lambda w, L: PySolution.from_dicts(L([{"x": 1}]), w.env, None, None, None, None, None, None),
    "from_many": lambda w, L: PySolution.from_many(L([w.solution()]), None),
    "from_counts var_order": lambda w, L: PySolution.from_counts({"10": 1}, w.env, None, None, None, "RTL", None,
                                                                 L(["x", "y"])),
    "from_counts energies": lambda w, L: PySolution.from_counts({"10": 1}, w.env, None, None, None, "RTL",
                                                                L([0.5]), None),
    "from_arrays variables": lambda w, L: PySolution.from_arrays(np.ones((1, 2)), L(["x", "y"]), w.env, None, None,
                                                                 None, None, None, None),
    "from_arrays counts": lambda w, L: PySolution.from_arrays(np.ones((1, 2)), None, w.env, None, None, L([3]),
                                                              None, None, None),
    "QUBO names": lambda w, L: PyQuboTranslator.to_ov(np.ones((1, 1)), 0.0, L(["a"]), None, None),
    "BQM names": lambda w, L: PyBqmTranslator.to_ov(L(["a"]), PyVtype.Binary, 0.0, _f64(1.0), _u64(0), _f64(),
                                                    _u64(), _u64(), None),
    "PyPassManager": lambda w, L: PyPassManager(L([PyPipeline([], "p")])),
    "PyPipeline": lambda w, L: PyPipeline(L([PyPipeline([], "p")]), "q"),
    "PyIfElsePass requires": lambda w, L: PyPipeline([PyIfElsePass(L(["r"]), lambda c: True, PyPipeline([]),
                                                                   PyPipeline([]))]).requires,
    "remove_vars": lambda w, L: _changed(w.solution(), lambda s: s.remove_vars(L(["y"]))),
    "add_var data": lambda w, L: _changed(w.solution(), lambda s: s.add_var(PyVariable("z", PyVtype.Binary, env=w.env),
                                                                            L([1]), None)),
    "add_vars data": lambda w, L: _changed(w.solution(), lambda s: s.add_vars(["z"], L([[1]]), None)),
    "deep_clone_many": lambda w, L: [str(e) for e in PyExpression.deep_clone_many(L([w.x + 1]))],
    "separate": lambda w, L: [str(e) for e in (w.x + w.y).separate(L([w.x]))],
    "PyModelSpecs": lambda w, L: PyModelSpecs(None, L([PyVtype.Binary]), None, None, None, None),
    "PySolution samples": lambda w, L: PySolution(L([{"x": 1, "y": 0}]), None, None, None, None, None, None, None, None,
                                                  w.env, None, None),
    "quicksum": lambda w, L: quicksum(L([w.x, w.y])),
    "collection += seq": lambda w, L: w.model.constraints.__iadd__(L([w.x <= 1])),
}


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("site", SITES)
def test_an_interrupt_from_a_length_comes_out_unchanged(site, exc):
    raised = exc("stop")
    with pytest.raises(exc) as info:
        SITES[site](World(), raising_len(raised))
    assert info.value is raised


@pytest.mark.parametrize("site", SITES)
def test_a_length_that_fails_otherwise_is_ignored(site):
    # The call goes on as it does with a plain list.
    got = SITES[site](World(), raising_len(ValueError("no length")))
    assert str(got) == str(SITES[site](World(), list))


class Texts(list):
    """A result that cannot be iterated: it raises `exc` from `__iter__`."""

    def __init__(self, exc):
        super().__init__(["t"])
        self.exc = exc

    def __iter__(self):
        raise self.exc


class Returning(PyAnalysisPass):
    name = "texts"

    def __init__(self, result):
        self.result = result

    def run(self, model, cache):
        raise AssertionError("never called by the engine")

    def _run(self, model, cache):
        return self.result


def _run_returning(result):
    env = PyEnvironment()
    return PyPassManager([Returning(result)]).run(PyModel("m", PySense.Min, env))


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_from_reading_an_analysis_result_comes_out_unchanged(exc):
    raised = exc("stop")
    with pytest.raises(exc) as info:
        _run_returning(Texts(raised))
    assert info.value is raised


def test_an_analysis_result_that_cannot_be_read_as_texts_is_kept_as_it_is():
    result = Texts(ValueError("no items"))
    assert _run_returning(result).cache["texts"] is result
