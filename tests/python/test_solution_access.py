"""Properties, indexing, iteration, result and sample views, sample iterators and column editing."""
import sys

import numpy as np
import pytest

import _ov
from _ov import PyModel, PySense, PySolution, PyTimer, PyVtype

from sol_helpers import binaries, env_with, solution


@pytest.fixture
def mixed():
    """Columns x (Binary), s (Spin), k (Integer), r (Real); samples [1, -1, 7, 0.25] and [0, 1, 2, 3.0]."""
    env, vs = env_with(("x", PyVtype.Binary), ("s", PyVtype.Spin), ("k", PyVtype.Integer), ("r", PyVtype.Real))
    sol = solution([{"x": 1, "s": -1, "k": 7, "r": 0.25}, {"x": 0, "s": 1, "k": 2, "r": 3.0}], env, counts=[3, 1])
    return sol, env, vs


# Properties

def test_array_properties_are_copies(mixed):
    sol, _, _ = mixed
    c = sol.counts
    assert c.dtype == np.uint64 and c.tolist() == [3, 1] and c.flags.c_contiguous and c.flags.writeable
    assert sol.obj_values is None and sol.raw_energies is None
    sol.obj_values = np.array([1.0, float("nan")])
    o = sol.obj_values
    o[0] = 5.0
    assert sol.obj_values[0] == 1.0 and np.isnan(sol.obj_values[1])
    sol.obj_values = np.array([], dtype=np.float64)
    assert sol.obj_values.tolist() == []
    sol.raw_energies = np.array([1.0, 2.0, 3.0])
    assert sol.raw_energies.tolist() == [1.0, 2.0, 3.0]
    sol.obj_values = None
    assert sol.obj_values is None


@pytest.mark.parametrize("value, text", [
    ([1.0, 2.0], "argument 'values': 'list' object cannot be cast as 'ndarray'"),
    (np.array([1, 2]), "argument 'values': type mismatch: from=int64, to=float64"),
    (np.zeros((1, 2)), "argument 'values': dimensionality mismatch: from=2, to=1"),
    (np.arange(4.0)[::2], "The given array is not contiguous"),
])
def test_array_setters_refuse(mixed, value, text):
    sol, _, _ = mixed
    with pytest.raises(TypeError) as e:
        sol.obj_values = value
    assert str(e.value) == text


def test_runtime_sense_names_and_best_sample_idx(mixed):
    sol, _, _ = mixed
    assert sol.runtime is None and sol.sense == PySense.Min and sol.variable_names == ["x", "s", "k", "r"]
    t = PyTimer.start().stop()
    sol.runtime = t
    r = sol.runtime
    r.add_qpu(1.0)
    assert sol.runtime.qpu is None and sol.runtime == t
    with pytest.raises(TypeError):
        sol.runtime = None
    for name in ("runtime", "obj_values", "raw_energies"):
        with pytest.raises(AttributeError) as e:
            delattr(sol, name)
        assert str(e.value) == "can't delete attribute"
    with pytest.raises(AttributeError):
        sol.counts = np.array([1.0])
    with pytest.raises(_ov.PyInternalPanicError) as e:
        sol.best_sample_idx
    assert str(e.value) == "internal panic: not implemented: SET RETURN TYPE"


# Indexing and iteration of the solution

@pytest.mark.parametrize("key, exc, text", [
    (-1, ValueError, "Expected a non-negative number, received: -1"),
    (1.5, TypeError, "unsupported type for indexing"),
    ("0", TypeError, "unsupported type for indexing"),
    (slice(0, 2), TypeError, "unsupported type for indexing"),
    (2**63, TypeError, "unsupported type for indexing"),
    (2, IndexError, "Index 2 out of bounds"),
])
def test_solution_index_errors(mixed, key, exc, text):
    sol, _, _ = mixed
    with pytest.raises(exc) as e:
        sol[key]
    assert str(e.value) == text


def test_solution_iteration_and_views(mixed):
    sol, _, _ = mixed
    assert len(sol) == 2 and sol[True].counts == 1
    views = list(sol)
    assert [v.counts for v in views] == [3, 1] and [str(v) for v in views] == ["[1, -1, 7, 0.25]", "[0, 1, 2, 3.0]"]
    it = iter(sol)
    assert [v.counts for v in it] == [3, 1] and list(it) == []
    v = views[1]
    assert v.obj_value is None and v.raw_energy is None and v.feasible is None
    assert v.constraints is None and v.variable_bounds is None
    del sol
    assert v.counts == 1 and v.sample.to_dict() == {"x": 0, "s": 1, "k": 2, "r": 3.0}


def test_view_past_a_shorter_list_is_an_internal_failure(mixed):
    sol, _, _ = mixed
    sol.obj_values = np.array([4.0])
    assert sol[0].obj_value == 4.0
    with pytest.raises(_ov.PyInternalPanicError) as e:
        sol[1].obj_value
    assert str(e.value) == "internal panic: index out of bounds: the len is 1 but the index is 1"


# Sample views

def test_sample_view_lookups(mixed):
    sol, env, (x, s, k, r) = mixed
    v = sol[0].sample
    assert (v[0], v[1], v["k"], v[3], v[x], len(v)) == (1, -1, 7, 0.25, 1, 4)
    assert type(v[0]) is int and type(v[3]) is float
    assert str(v) == "[1, -1, 7, 0.25]" and list(v.to_dict()) == ["x", "s", "k", "r"]
    assert list(v) == [1, -1, 7, 0.25]

    class Holder:
        _v = k

    assert v[Holder()] == 7
    other, (ox,) = binaries("x")
    assert v[ox] == 1


@pytest.mark.parametrize("key, exc, text", [
    (4, IndexError, "index out of bounds: 4, sample length is 4"),
    ("y", _ov.PyVariableNotExistingError, "variable does not exist: y"),
    (-1, AttributeError, None),
    (1.0, AttributeError, None),
])
def test_sample_view_lookup_errors(mixed, key, exc, text):
    sol, _, _ = mixed
    with pytest.raises(exc) as e:
        sol[0].sample[key]
    if text:
        assert str(e.value) == text


def test_sample_view_wrong_v_attribute(mixed):
    sol, _, _ = mixed

    class Holder:
        _v = 3

    with pytest.raises(TypeError) as e:
        sol[0].sample[Holder()]
    assert str(e.value) == "'int' object cannot be cast as 'PyVariable'"


def test_sample_view_after_columns_are_removed(mixed):
    sol, _, _ = mixed
    v = sol[1].sample
    sol.remove_var("s")
    assert len(v) == 3 and v.to_dict() == {"x": 0, "k": 2, "r": 3.0}
    with pytest.raises(_ov.PyVariableNotExistingError):
        v["s"]
    sol.remove_vars(["x", "k", "r"])
    assert len(v) == 0 and str(v) == "[]" and v.to_dict() == {}
    with pytest.raises(IndexError) as e:
        v[0]
    assert str(e.value) == "index out of bounds: 1, number of samples is 0"
    with pytest.raises(IndexError) as e:
        v["x"]
    assert str(e.value) == "index out of bounds: 1, is 0"


# Samples iterator

def test_samples_iterator(mixed):
    sol, _, _ = mixed
    samples = sol.samples
    assert samples.tolist() == [[1, -1, 7, 0.25], [0, 1, 2, 3.0]]
    assert str(samples) == "{\n  [1, -1, 7, 0.25]: 3,\n  [0, 1, 2, 3.0]: 1\n}"
    assert samples[(0, 0)] == 1.0 and type(samples[(0, 0)]) is float and samples[0][0] == 1
    assert samples[(0, 1)] == -1.0
    assert [str(v) for v in samples] == ["[1, -1, 7, 0.25]", "[0, 1, 2, 3.0]"] and list(samples) == []
    assert len(samples) == 2


@pytest.mark.parametrize("key, exc, text", [
    (2, IndexError, "index '2' out of bounds for '2' num samples"),
    (2**64, IndexError, "index '18446744073709551616' out of bounds for '2' num samples"),
    (2**64 + 1, IndexError, "index '18446744073709551617' out of bounds for '2' num samples"),
    (2**127 - 1, IndexError, f"index '{2**127 - 1}' out of bounds for '2' num samples"),
    (2**128, TypeError, "argument 'index': 'int' object cannot be cast as 'PyTuple'"),
    (-2**127 - 1, TypeError, "argument 'index': 'int' object cannot be cast as 'PyTuple'"),
    (-2**127, ValueError, f"Expected a non-negative number, received: {-2**127}"),
    ((0, 2**128), TypeError, "argument 'index': out of range integral type conversion attempted"),
    ((1, 4), IndexError, "index '(1, 4)' out of bounds for '(2, 4)' (num samples, sample len)"),
    ((2**64, 0), IndexError, "index '(18446744073709551616, 0)' out of bounds for '(2, 4)' (num samples, sample len)"),
    (-1, ValueError, "Expected a non-negative number, received: -1"),
    ((0, -1), ValueError, "Expected a non-negative number, received: -1"),
    ((0, 1, 2), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ("0", TypeError, "argument 'index': 'str' object cannot be cast as 'PyTuple'"),
    ((0, "a"), TypeError, "argument 'index': 'str' object cannot be interpreted as an integer"),
])
def test_samples_iterator_index_errors(mixed, key, exc, text):
    sol, _, _ = mixed
    with pytest.raises(exc) as e:
        sol.samples[key]
    assert str(e.value) == text


def test_sample_iterator_and_empty_solutions(mixed):
    sol, _, _ = mixed
    it = iter(sol[0].sample)
    assert len(it) == 4 and list(it) == [1, -1, 7, 0.25] and len(it) == 4
    env, _ = binaries("x")
    empty = solution([{"x": 1}], env)
    empty.remove_var("x")
    assert list(empty) == [] and len(empty.samples) == 0 and empty.samples.tolist() == []
    assert str(empty.samples) == "{\n\n}"
    stale = sol[1].sample
    sol.add_vars(["x", "s", "k", "r"], [[1], [1], [1], [1]], None) if False else None
    assert list(iter(stale)) == [0, 1, 2, 3.0]


# Column editing

def test_add_var_and_replacement(mixed):
    sol, env, (x, s, k, r) = mixed
    sol.add_var("z", [0, 1.0000001], None)
    assert sol.variable_names[-1] == "z" and sol.samples.tolist()[1][-1] == 1
    sol.add_var("x", [2.5, 3.5], PyVtype.Real)
    assert sol.variable_names == ["x", "s", "k", "r", "z"] and sol.samples.tolist()[0][0] == 2.5
    sol.add_var(s, [1, 1], PyVtype.Real)
    with pytest.raises(_ov.PySampleIncompatibleVtypeError):
        sol.add_var(s, [0, 1], None)
    assert sol.add_var("w", [1, 1], PyVtype.InvertedBinary) is None and "w" not in sol.variable_names
    before = sol.samples.tolist()
    with pytest.raises(_ov.PySampleIncompatibleVtypeError):
        sol.add_var("q", [0.5, 1], None)
    assert sol.samples.tolist() == before


@pytest.mark.parametrize("data", [[1], [1, 0, 1]])
def test_add_var_refuses_other_lengths(mixed, data):
    sol, _, _ = mixed
    with pytest.raises(ValueError) as e:
        sol.add_var("z", data, None)
    assert str(e.value) == "data length does not match number of samples."
    with pytest.raises(ValueError):
        sol.add_vars(["a", "b"], [[1, 0], data], None)
    assert "a" in sol.variable_names and "b" not in sol.variable_names


def test_add_var_without_other_columns_takes_one_value_per_count():
    # With no other column the counts, which outlive the columns, give the
    # number of samples: a column of another length would leave a count per
    # sample missing (and the solution unwritable), also when it replaces
    # the only column.
    env, _ = binaries("x", "y")
    sol = solution([{"x": 1, "y": 0}, {"x": 0, "y": 0}], env, counts=[2, 5])
    sol.remove_var("y")
    with pytest.raises(ValueError) as e:
        sol.add_var("x", [1], None)
    assert str(e.value) == "data length does not match number of samples."
    sol.remove_var("x")
    for data in ([1], [1, 0, 1]):
        with pytest.raises(ValueError):
            sol.add_var("y", data, None)
    sol.add_var("y", [1, 0], None)
    assert sol.samples.tolist() == [[1], [0]] and sol.counts.tolist() == [2, 5]
    assert PySolution.decode(sol.encode()) == sol
    empty = PySolution.from_dicts([], env, None, None, None, None, None, None)
    with pytest.raises(ValueError):
        empty.add_var("x", [1], None)


def test_add_vars_walks_the_shortest_and_remove_vars(mixed):
    sol, _, _ = mixed
    sol.add_vars(["a", "b", "c"], [[0, 1], [1, 1]], None)
    assert sol.variable_names[-2:] == ["a", "b"]
    sol.remove_vars(["a", "nothing", "b"])
    assert sol.variable_names == ["x", "s", "k", "r"]
    assert sol.remove_var("nothing") is None
    with pytest.raises(TypeError) as e:
        sol.remove_var(3)
    assert str(e.value) == "argument 'var': keys have to be 'str' or 'Variable'"


def test_views_hold_references_without_leaking(mixed):
    sol, _, _ = mixed
    before = sys.getrefcount(sol)
    for _ in range(100):
        list(sol)
        sol.samples.tolist()
        sol[0].sample.to_dict()
    assert sys.getrefcount(sol) == before


# Removing columns, one by one or in one call, keeps the order and values of
# the rest; after removals from the front, the middle and the back and an
# added column, the solution reads and prints as one built with its columns
# alone. A name given twice, or absent, removes nothing more.
@pytest.mark.parametrize("removed", [["v0"], ["v0", "v1", "v2", "v3", "v4", "v5"], ["v4"], ["v9", "v8"],
                                     ["v0", "v9", "v4", "v0"], ["v1", "v0", "nothing"],
                                     [f"v{i}" for i in range(10)]])
@pytest.mark.parametrize("one_call", [False, True])
def test_removed_columns_leave_the_rest_in_order(removed, one_call):
    names = [f"v{i}" for i in range(10)]

    def build(columns):
        env, _ = env_with(*[(n, PyVtype.Integer) for n in columns])
        return solution([{n: 10 * k + i for i, n in enumerate(names) if n in columns} for k in range(3)], env)

    sol = build(names)
    if one_call:
        sol.remove_vars(removed)
    else:
        for name in removed:
            sol.remove_var(name)
    kept = [n for n in names if n not in removed]
    sol.add_var("late", [1, 0, 1], None)
    assert sol.variable_names == kept + ["late"]
    if kept:
        expected = build(kept)
        expected.add_var("late", [1, 0, 1], None)
        assert str(sol) == str(expected)
        assert [r.sample.to_dict() for r in sol] == [r.sample.to_dict() for r in expected]


def test_remove_vars_stops_at_a_name_it_cannot_read():
    env, (a, b, c) = binaries("a", "b", "c")
    sol = solution([{"a": 1, "b": 0, "c": 1}], env)
    m = PyModel("m", PySense.Min, env)
    m.objective = b + c
    m.substitute(b, c)
    with pytest.raises(_ov.PyVariableNotExistingError):
        sol.remove_vars(["a", b, "c"])
    assert sol.variable_names == ["b", "c"]
