"""PyEnvironment and the per-thread active environment."""
import sys
import threading

import pytest

import _ov
from _ov import PyEnvironment, PyVariable, PyVtype


def test_with_block_binds_an_equal_new_object_and_empties_the_slot():
    env = PyEnvironment()
    with env as e:
        assert e is not env and e == env and e.id == env.id
        assert PyEnvironment._from_ctx() == env
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError) as info:
        PyEnvironment._from_ctx()
    assert info.value.args == ("no active environment found.",)


@pytest.mark.parametrize("same", [True, False])
def test_nested_with_blocks_are_refused_and_the_outer_stays_active(same):
    outer = PyEnvironment()
    inner = outer if same else PyEnvironment()
    with outer:
        with pytest.raises(_ov.PyMultipleActiveEnvironmentsError) as info:
            with inner:
                pass
        assert info.value.args == ("multiple active environments are not allowed",)
        assert PyEnvironment._from_ctx() == outer


def test_exception_in_block_propagates_and_exit_always_empties():
    env = PyEnvironment()
    with pytest.raises(KeyError):
        with env:
            raise KeyError("x")
    assert env.__exit__(None, None, None) is None
    with env:
        PyEnvironment().__exit__(None, None, None)  # another environment empties it too
        with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
            PyEnvironment._from_ctx()


def test_slot_is_per_thread():
    seen = []
    with PyEnvironment():
        t = threading.Thread(target=lambda: seen.append(_try_from_ctx()))
        t.start()
        t.join()
    assert seen == ["none"]


def _try_from_ctx():
    try:
        PyEnvironment._from_ctx()
        return "some"
    except _ov.PyNoActiveEnvironmentFoundError:
        return "none"


def test_queries():
    env = PyEnvironment()
    assert env.num_variables == 0 and env.variables() == []
    PyVariable("a", PyVtype.Binary, env=env)
    PyVariable("b", PyVtype.Real, env=env)
    assert env.num_variables == 2
    assert [v.name for v in env.variables()] == ["a", "b"]
    assert env.get_variable("b").name == "b"
    assert "a" in env and "zz" not in env
    with pytest.raises(_ov.PyVariableNotExistingError) as info:
        env.get_variable("zz")
    assert info.value.args == ("variable does not exist: zz",)


@pytest.mark.parametrize("key", [1, None])
def test_contains_takes_names_only(key):
    with pytest.raises(TypeError, match="^argument 'varname': "):
        key in PyEnvironment()


def test_contains_refuses_a_variable():
    env = PyEnvironment()
    x = PyVariable("a", PyVtype.Binary, env=env)
    with pytest.raises(TypeError, match="^argument 'varname': "):
        x in env


def test_equality_is_identity_of_the_environment_and_contents_are_separate():
    a, b = PyEnvironment(), PyEnvironment()
    for env in (a, b):
        PyVariable("x", PyVtype.Binary, env=env)
    assert a != b and not (a == b)
    assert a.equal_contents(b) and b.equal_contents(a)
    PyVariable("y", PyVtype.Binary, env=b)
    assert a.equal_contents(b) and not b.equal_contents(a)
    assert (a == 3) is False and (a != 3) is True
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError) as info:
        a.equal_contents(3)
    assert info.value.args == ("argument 'other': Expected (Py)Environment",)


def test_nan_bound_compares_by_value_across_environments_but_an_environment_equals_itself():
    a, b = PyEnvironment(), PyEnvironment()
    for env in (a, b):
        PyVariable("r", PyVtype.Real, _ov.PyBounds(float("nan"), 1), env=env)
    assert not a.equal_contents(b)
    assert a == a and PyEnvironment._from_capsule(a._to_capsule()) == a


def test_capsule_shares_the_environment():
    env = PyEnvironment()
    twin = PyEnvironment._from_capsule(env._to_capsule())
    assert twin == env
    PyVariable("x", PyVtype.Binary, env=twin)
    assert "x" in env
    with pytest.raises(ValueError):
        PyEnvironment._from_capsule(_ov.PyBounds()._to_capsule())
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        PyEnvironment._from_capsule("x")


def test_constructor_takes_no_arguments():
    with pytest.raises(TypeError):
        PyEnvironment(1)


def test_refcounts_stable_across_calls():
    env = PyEnvironment()
    PyVariable("x", PyVtype.Binary, env=env)
    before = sys.getrefcount(env)
    for _ in range(100):
        env.variables()
        env.get_variable("x")
        "x" in env
        env == env
    assert sys.getrefcount(env) == before
