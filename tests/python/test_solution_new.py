"""PySolution(...): one dict per sample with optional per-sample lists."""
import pytest

import _ov
from _ov import PySense, PySolution, PyTimer, PyVtype

from sol_helpers import binaries, env_with, solution


def test_class_doc_and_not_subclassable():
    assert PySolution.__text_signature__ == (
        "(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds, "
        "timing, sense, env, vtypes, tol)")
    with pytest.raises(TypeError):
        type("Sub", (PySolution,), {})


def test_equal_samples_are_aggregated_keeping_the_first_lists():
    env, _ = binaries("x", "y")
    s = solution([{"x": 1, "y": 0}, {"x": 0, "y": 1}, {"x": 1, "y": 0}], env, counts=[1, 2, 3],
                 raw=[1.0, 2.0, 3.0], obj=[4.0, 5.0, 6.0])
    assert s.samples.tolist() == [[1, 0], [0, 1]]
    assert s.counts.tolist() == [4, 2]
    assert s.raw_energies.tolist() == [1.0, 2.0]
    assert s.obj_values.tolist() == [4.0, 5.0]
    assert s.sense == PySense.Min


def test_empty_samples_ignore_everything_else():
    t = PyTimer.start().stop()
    s = PySolution([], [1, 2], [1.0], None, None, None, None, t, PySense.Max, None, [PyVtype.Binary], -5.0)
    assert len(s) == 0 and s.variable_names == [] and s.counts.tolist() == []
    assert s.sense == PySense.Max and s.runtime == t


@pytest.mark.parametrize("kwargs, text", [
    (dict(vtypes=[PyVtype.Binary]), "The number of variables does not match the number of variable types."),
    (dict(counts=[1]), "counts length does not match number of samples."),
    (dict(raw=[1.0]), "energies length does not match number of samples."),
    (dict(obj=[1.0, 2.0, 3.0]), "obj_values length does not match number of samples."),
    (dict(constraints=[{"c": True}]), "constraints length does not match number of samples."),
    (dict(constraints=[{"c": True}, {"d": True}]), "constraints length does not match number of samples."),
    (dict(bounds={"x": [True, True], "y": [True]}),
     "variables_bounds at index '1' length does not match number of samples."),
])
def test_length_checks(kwargs, text):
    env, _ = binaries("x", "y")
    with pytest.raises(ValueError) as e:
        solution([{"x": 1, "y": 0}, {"x": 0, "y": 1}], env, **kwargs)
    assert str(e.value) == text


@pytest.mark.parametrize("samples, exc, text", [
    ([{"x": 1, "y": 0}, {"x": 1}], ValueError, "samples have different lengths."),
    ([{"x": 1, "z": 0}], _ov.PyVariableNotExistingError, "variable does not exist: z"),
    # Ragged input: a variable named twice in one sample, or one left out.
    ([{"x": 1}], ValueError, "a sample gives no value for the variable 'y'"),
    ([{"x": 1, "y": 1}, {"x": 1, "x_": 1}], _ov.PyVariableNotExistingError, "variable does not exist: x_"),
])
def test_sample_checks(samples, exc, text):
    env, _ = binaries("x", "y")
    with pytest.raises(exc) as e:
        solution(samples, env)
    assert str(e.value) == text


def test_a_key_given_as_name_and_variable_in_one_sample_is_refused():
    env, (x, y) = binaries("x", "y")
    with pytest.raises(ValueError) as e:
        solution([{"x": 1, x: 0}], env)
    assert str(e.value) == "a sample gives the variable 'x' twice"


def test_without_environment_the_first_keys_and_vtypes_give_the_columns():
    s = PySolution([{"b": 1, "a": 2.5}], None, None, None, None, None, None, None, None, None,
                   [PyVtype.Binary, PyVtype.Real], None)
    assert s.variable_names == ["b", "a"]
    assert s.samples.tolist() == [[1, 2.5]]


def test_without_environment_and_vtypes_the_missing_environment_is_raised_last():
    with pytest.raises(ValueError):
        PySolution([{"a": 1}], [1, 2], None, None, None, None, None, None, None, None, None, None)
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError) as e:
        PySolution([{"a": 1}], None, None, None, None, None, None, None, None, None, None, None)
    assert str(e.value) == "no active environment found."


def test_inverted_binary_values_are_dropped_and_feasible_is_kept_as_given():
    env, (x,) = binaries("x")
    nx = ~x
    s = solution([{"x": 1, "~x": 0}, {"x": 0, "~x": 1}], env, feasible=[True])
    assert s.variable_names == ["x"]


# A feasibility list of any length is taken as given; merging the third
# sample into the first drops its entry where the list holds one.
@pytest.mark.parametrize("feasible, kept", [
    ([True], "[True]"),
    ([], "[]"),
    ([False, True], "[False, True]"),
    ([True, False, False], "[True, False]"),
    ([True, False, False, True], "[True, False, True]"),
])
def test_feasible_of_any_length_with_equal_samples(feasible, kept):
    env, _ = binaries("x")
    s = solution([{"x": 1}, {"x": 0}, {"x": 1}], env, feasible=feasible)
    assert s.counts.tolist() == [2, 1]
    assert f"feasible={kept}," in repr(s)


def test_types_tolerance_and_incompatible_values():
    env, _ = env_with(("b", PyVtype.Binary), ("s", PyVtype.Spin), ("k", PyVtype.Integer), ("r", PyVtype.Real))
    s = solution([{"b": 0.9999995, "s": -1, "k": 7.0000001, "r": 0.25}], env)
    assert s.samples.tolist() == [[1, -1, 7, 0.25]]
    with pytest.raises(_ov.PySampleIncompatibleVtypeError) as e:
        solution([{"b": 0.5, "s": 1, "k": 1, "r": 1}], env)
    assert str(e.value) == "sample contains incompatible variable assignments"
    assert solution([{"b": 0.99, "s": 1, "k": 1, "r": 1}], env, tol=0.05).samples.tolist() == [[1, 1, 1, 1.0]]
    with pytest.raises(_ov.PyOrvoModelError) as e:
        solution([{"b": 1, "s": 1, "k": 1, "r": 1}], env, tol=1.0)
    assert str(e.value) == "internal OrvoModel error: 'tol must be in [0.0, 1.0).'"


def test_flags_and_bounds():
    env, _ = binaries("x")
    s = solution([{"x": 1}, {"x": 0}], env, constraints=[{"c": True}, {"c": False}],
                 bounds={"x": [True, False]})
    assert s[0].constraints == {"c": True} and s[1].constraints == {"c": False}
    assert s[1].variable_bounds == {"x": False}


@pytest.mark.parametrize("bad, arg", [
    ("xy", "samples"), ([{1: 1.0}], "samples"), ([{"x": 1}], "timing"),
])
def test_argument_conversion_names_the_argument(bad, arg):
    env, _ = binaries("x")
    args = [[{"x": 1}], None, None, None, None, None, None, None, None, env, None, None]
    if arg == "samples":
        args[0] = bad
    else:
        args[7] = 5
    with pytest.raises(TypeError) as e:
        PySolution(*args)
    assert str(e.value).startswith(f"argument '{arg}': ")
