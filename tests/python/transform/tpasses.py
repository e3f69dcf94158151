"""Small passes written in Python, and model and solution makers, shared by the
transformation tests."""
from _ov import (PyActionType, PyAnalysisPass, PyMetaAnalysisPass, PyModel, PySense, PySolution,
                 PyTransformationPass, PyVtype)


def solution(data, model):
    """A one-sample solution of `data` (name to value), evaluated on `model`."""
    return PySolution.from_dict(data, None, model, None, None, None, None, None)


def knapsack():
    """Max 3a + 2b + 4c over binaries, 2a + b + 3c <= 4 and a + b >= 1."""
    m = PyModel("knapsack", PySense.Max, None)
    a, b, c = (m.add_variable(n, PyVtype.Binary) for n in "abc")
    m.objective = 3 * a + 2 * b + 4 * c
    m.add_constraint(2 * a + b + 3 * c <= 4, "cap")
    m.add_constraint(a + b >= 1, "one")
    return m


def small():
    """Min x + 2y over binaries, unconstrained."""
    m = PyModel("small", PySense.Min, None)
    x = m.add_variable("x", PyVtype.Binary)
    y = m.add_variable("y", PyVtype.Binary)
    m.objective = x + 2 * y
    return m


class Transform(PyTransformationPass):
    """A transformation that does nothing unless a subclass says otherwise."""
    name = "t"

    def run(self, model, cache):
        raise AssertionError("never called by the engine")

    def backwards(self, solution, cache):
        raise AssertionError("never called by the engine")

    def _run(self, model, cache):
        return model, PyActionType.DidNothing

    def _backwards(self, solution, cache):
        return solution


class AddVariable(Transform):
    """Adds the binary variable `var` (objective term `var`) and drops its
    column again on the way back; records its calls."""

    def __init__(self, name="add-var", var="extra"):
        self.name = name
        self.var = var
        self.calls = []

    # `name` is given per instance: the class attribute above passes the test.
    def _run(self, model, cache):
        self.calls.append("run")
        v = model.add_variable(self.var, PyVtype.Binary)
        model.objective = model.objective + v
        return model, PyActionType.DidTransform

    def _backwards(self, solution, cache):
        self.calls.append("backwards")
        solution.remove_var(self.var)
        return solution


class Analysis(PyAnalysisPass):
    """An analysis returning `result`."""

    def __init__(self, name="a", result=None, requires=()):
        self._name = name
        self.result = result
        self._requires = list(requires)

    @property
    def name(self):
        return self._name

    @property
    def requires(self):
        return self._requires

    def run(self, model, cache):
        raise AssertionError("never called by the engine")

    def _run(self, model, cache):
        return self.result


class Meta(PyMetaAnalysisPass):
    """A meta-analysis that records the pass list it receives."""
    name = "meta"

    def __init__(self, result=None):
        self.seen = None
        self.result = result

    def run(self, passes, cache):
        raise AssertionError("never called by the engine")

    def _run(self, passes, cache):
        self.seen = passes
        return self.result
