"""Builders shared by the solution tests."""
from _ov import PyEnvironment, PySolution, PyVariable, PyVtype


def env_with(*specs):
    """An environment and its variables: specs are (name, vtype) pairs."""
    env = PyEnvironment()
    return env, [PyVariable(n, t, env=env) for n, t in specs]


def binaries(*names):
    return env_with(*[(n, PyVtype.Binary) for n in names])


def solution(samples, env, counts=None, raw=None, obj=None, feasible=None, constraints=None, bounds=None,
             timing=None, sense=None, vtypes=None, tol=None):
    return PySolution(samples, counts, raw, obj, feasible, constraints, bounds, timing, sense, env, vtypes, tol)
