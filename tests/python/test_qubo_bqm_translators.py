"""PyQuboTranslator with PyQubo, and PyBqmTranslator."""
import itertools
import math
import random

import numpy as np
import pytest

from _ov import (PyBqmTranslator, PyEnvironment, PyInternalPanicError, PyModel, PyModelNotQuadraticError,
                 PyModelNotUnconstrainedError, PyModelSenseNotMinimizeError, PyModelVtypeError, PyQubo,
                 PyQuboTranslator, PySense, PyTranslationError, PyVariable, PyVariableExistsError,
                 PyUnsupportedOperationError, PyVariableNamesError, PyVtype)

INVERTED_TEXT = ("unsupported operation: cannot create an inverted binary variable directly. "
                 "Use the '.inv` method or the '~' operator.")


def model_over(vtype, *names, sense=PySense.Min):
    env = PyEnvironment()
    vs = [PyVariable(n, vtype, env=env) for n in names]
    return PyModel("m", sense, env), vs


def qubo_model(matrix, offset=None, names=None, name=None, vtype=None):
    return PyQuboTranslator.to_ov(matrix, offset, names, name, vtype)


class TestQuboToOv:
    Q = [[1.0, 2.0, 0.0], [4.0, 0.0, -1.0], [0.0, 1.0, 3.0]]

    @pytest.mark.parametrize("make", [
        lambda q: np.array(q, dtype=np.float64),
        lambda q: np.array(q, dtype=np.int64),
        lambda q: np.asfortranarray(np.array(q, dtype=np.float64)),
        lambda q: np.triu(np.array(q) + np.array(q).T - np.diag(np.diag(q))),
        lambda q: np.frombuffer(b"\0" + np.array(q, dtype=np.float64).tobytes(), np.float64, 9, 1).reshape(3, 3),
    ], ids=["float64", "int64", "fortran", "upper triangle", "unaligned"])
    def test_same_model(self, make):
        ref = PyQuboTranslator.from_ov(qubo_model(np.array(self.Q), 1.5, ["a", "b", "c"], "q"))
        got = PyQuboTranslator.from_ov(qubo_model(make(self.Q), 1.5, ["a", "b", "c"], "q"))
        assert np.array_equal(got.matrix, ref.matrix)
        assert got.variable_names == ["a", "b", "c"]
        assert got.offset == 1.5 and got.name == "q"

    def test_round_trip_symmetrises(self):
        q = PyQuboTranslator.from_ov(qubo_model(np.array(self.Q), 2, None, None, PyVtype.Spin))
        q_arr = np.array(self.Q)
        expected = (q_arr + q_arr.T) / 2
        np.fill_diagonal(expected, np.diag(q_arr))
        assert np.array_equal(q.matrix, expected)
        assert q.variable_names == ["x_0", "x_1", "x_2"]
        assert q.offset == 2.0 and isinstance(q.offset, float)
        assert q.name == "unnamed"
        assert q.vtype == PyVtype.Spin and q.vtype is not PyVtype.Spin

    def test_defaults(self):
        m = qubo_model(np.zeros((0, 0)))
        assert m.name == "unnamed" and m.sense == PySense.Min and m.num_variables == 0

    @pytest.mark.parametrize("arg, index, value", [
        ([[1.0]], 0, "list"),
        (np.zeros(2), 0, "1-D"),
        (np.zeros((2, 2), dtype=np.float32), 0, "float32"),
        (np.zeros((2, 2), dtype=bool), 0, "bool"),
        ("1", 1, "offset str"),
        ("ab", 2, "names str"),
        (3, 3, "name int"),
        ("Binary", 4, "vtype str"),
    ])
    def test_refused_arguments(self, arg, index, value):
        args = [np.zeros((2, 2)), None, None, None, None]
        args[index] = arg
        names = ["qubo", "offset", "variable_names", "name", "vtype"]
        with pytest.raises(TypeError) as e:
            PyQuboTranslator.to_ov(*args)
        assert str(e.value).startswith(f"argument '{names[index]}': ")
        if index == 0:
            assert "failed to extract enum QuboType ('F64 | I64')" in str(e.value)

    def test_not_contiguous(self):
        with pytest.raises(PyInternalPanicError) as e:
            qubo_model(np.zeros((4, 4))[::2, ::2])
        assert str(e.value).startswith("internal panic: failed to convert to slice")

    @pytest.mark.parametrize("shape", [(2, 3), (3, 2), (0, 3), (3, 0)])
    def test_not_square(self, shape):
        with pytest.raises(PyTranslationError) as e:
            qubo_model(np.zeros(shape))
        assert str(e.value) == (f"translation error: QUBO matrix must be square: the array has {shape[0]} rows "
                                f"and {shape[1]} columns")

    def test_inverted_binary_refused(self):
        # As PyVariable refuses it: the new variables would have no partner.
        with pytest.raises(PyUnsupportedOperationError) as e:
            qubo_model(np.zeros((2, 2)), None, None, None, PyVtype.InvertedBinary)
        assert str(e.value) == INVERTED_TEXT

    def test_names(self):
        with pytest.raises(PyVariableNamesError) as e:
            qubo_model(np.zeros((2, 2)), None, ["a", "b", "c"])
        assert str(e.value).endswith("is 3, expected 2")
        with pytest.raises(PyVariableExistsError):
            qubo_model(np.zeros((2, 2)), None, ["a", "a"])

    def test_matrix_is_a_fresh_copy(self):
        q = PyQuboTranslator.from_ov(qubo_model(np.array([[1.0, 2.0], [2.0, 1.0]])))
        a = q.matrix
        a[0, 0] = 99
        assert q.matrix[0, 0] == 1.0
        assert q.matrix is not q.matrix
        assert q.matrix.flags.c_contiguous and q.matrix.dtype == np.float64


def random_model(rng, vtype, n):
    """A random objective over n variables of `vtype`, with squares and, for
    binary models, inverted partners; coefficients are halves, so sums are exact."""
    env = PyEnvironment()
    xs = [PyVariable(f"v{i}", vtype, env=env) for i in range(n)]
    terms = list(xs)
    if vtype == PyVtype.Binary:
        terms += [~x for x in xs[:2]]
    obj = rng.randint(-8, 8) / 2
    for t in terms:
        obj = obj + rng.randint(-8, 8) / 2 * t
    for _ in range(rng.randint(0, 2 * n)):
        a, b = rng.choice(terms), rng.choice(terms)
        obj = obj + rng.randint(-8, 8) / 2 * a * b
    m = PyModel("r", PySense.Min, env)
    m.set_objective(obj)
    return m


class TestQuboEnergy:
    @pytest.mark.parametrize("vtype, seed", [(v, s) for v in (PyVtype.Binary, PyVtype.Spin) for s in range(12)])
    def test_matrix_and_offset_give_the_objective_everywhere(self, vtype, seed):
        rng = random.Random(seed)
        m = random_model(rng, vtype, rng.randint(1, 4))
        q = PyQuboTranslator.from_ov(m)
        values = (0, 1) if vtype == PyVtype.Binary else (-1, 1)
        matrix = q.matrix
        n = len(q.variable_names)
        for point in itertools.product(values, repeat=n):
            x = np.array(point, dtype=np.float64)
            # The diagonal holds the linear coefficients of either type.
            energy = x @ (matrix - np.diag(np.diag(matrix))) @ x + np.diag(matrix) @ x + q.offset
            assert energy == m.objective.evaluate_sample(dict(zip(q.variable_names, point))), point


class TestQuboFromOv:
    @pytest.mark.parametrize("setup, error", [
        ("higher", PyModelNotQuadraticError),
        ("constrained max", PyModelNotUnconstrainedError),
        ("max", PyModelSenseNotMinimizeError),
        ("integer", PyModelVtypeError),
        ("mixed", PyModelVtypeError),
    ])
    def test_refusals(self, setup, error):
        env = PyEnvironment()
        x = PyVariable("x", PyVtype.Binary, env=env)
        y = PyVariable("y", PyVtype.Binary, env=env)
        m = PyModel("m", PySense.Max if "max" in setup else PySense.Min, env)
        if setup == "higher":
            m.set_objective(x * y * PyVariable("z", PyVtype.Binary, env=env))
        elif setup == "integer":
            m.set_objective(PyVariable("n", PyVtype.Integer, env=env) + 1)
        elif setup == "mixed":
            m.set_objective(x + PyVariable("s", PyVtype.Spin, env=env))
        else:
            m.set_objective(x + y)
        if "constrained" in setup:
            m.add_constraint(x + y <= 1)
        with pytest.raises(error):
            PyQuboTranslator.from_ov(m)

    def test_no_instances(self):
        for cls in (PyQubo, PyQuboTranslator, PyBqmTranslator):
            with pytest.raises(TypeError):
                cls()


def u64(*v):
    return np.array(v, dtype=np.uint64)


def f64(*v):
    return np.array(v, dtype=np.float64)


class TestBqm:
    def test_export(self):
        m, (x, y) = model_over(PyVtype.Binary, "x", "y")
        m.set_objective(x + 2 * y - 3 * x * y + 5)
        assert PyBqmTranslator.from_ov(m) == (5.0, [1.0, 2.0], [-3.0], [0], [1], PyVtype.Binary, ["x", "y"])

    def test_round_trip_beyond_small_ints(self):
        # Positions past Python's cached small ints, each shared by many pairs.
        rng = np.random.default_rng(3)
        n = 300
        rows, cols = np.triu_indices(n, 1)
        keep = rng.random(rows.size) < 0.05
        rows, cols = rows[keep], cols[keep]
        quads = rng.uniform(-1, 1, rows.size)
        linear = rng.uniform(-1, 1, n)
        names = [f"v{i}" for i in range(n)]
        m = PyBqmTranslator.to_ov(names, PyVtype.Spin, -0.5, linear, np.arange(n, dtype=np.uint64), quads,
                                  rows.astype(np.uint64), cols.astype(np.uint64), None)
        assert PyBqmTranslator.from_ov(m) == (-0.5, linear.tolist(), quads.tolist(), rows.tolist(), cols.tolist(),
                                              PyVtype.Spin, names)

    def test_round_trip_orders_names_by_first_use(self):
        m = PyBqmTranslator.to_ov(["a", "b"], PyVtype.Binary, 1.0, f64(2.0), u64(1), f64(3.0), u64(1), u64(0), None)
        assert m.name == "unnamed"
        assert PyBqmTranslator.from_ov(m) == (1.0, [2.0, 0.0], [3.0], [1], [0], PyVtype.Binary, ["b", "a"])

    @pytest.mark.parametrize("vtype, offset, linear", [(PyVtype.Binary, 0.0, [2.0]), (PyVtype.Spin, 2.0, [])])
    def test_diagonal_follows_the_type(self, vtype, offset, linear):
        # A binary a*a is a; a spin s*s is the constant 1.
        m = PyBqmTranslator.to_ov(["a"], vtype, 0.0, f64(), u64(), f64(2.0), u64(0), u64(0), "d")
        assert m.name == "d"
        assert m.objective.get_offset() == offset
        assert [b for _, b in m.objective.linear_items()] == linear
        assert not m.objective.has_quadratic()

    def test_repeated_entries_add_up(self):
        m = PyBqmTranslator.to_ov(["a", "b"], PyVtype.Binary, 0.0, f64(1.5, 2.5), u64(0, 0),
                                  f64(1.0, 2.0), u64(0, 1), u64(1, 0), None)
        assert PyBqmTranslator.from_ov(m) == (0.0, [4.0, 0.0], [3.0], [0], [1], PyVtype.Binary, ["a", "b"])

    @pytest.mark.parametrize("arrays, text", [
        ((f64(1.5, 2.5, 9.0), u64(0, 0), f64(), u64(), u64()),
         "linears and linear_indices must have the same length, got 3 and 2"),
        ((f64(), u64(0), f64(), u64(), u64()), "linears and linear_indices must have the same length, got 0 and 1"),
        ((f64(), u64(), f64(1.0, 2.0), u64(0, 1), u64(1, 0, 1)),
         "quads, quads_rows and quads_cols must have the same length, got 2, 2 and 3"),
        ((f64(), u64(), f64(1.0), u64(), u64(0)),
         "quads, quads_rows and quads_cols must have the same length, got 1, 0 and 1"),
    ])
    def test_arrays_of_different_lengths(self, arrays, text):
        with pytest.raises(ValueError) as e:
            PyBqmTranslator.to_ov(["a", "b"], PyVtype.Binary, 0.0, *arrays, None)
        assert str(e.value) == text

    def test_inverted_binary_refused(self):
        with pytest.raises(PyUnsupportedOperationError) as e:
            PyBqmTranslator.to_ov(["a"], PyVtype.InvertedBinary, 0.0, f64(), u64(), f64(), u64(), u64(), None)
        assert str(e.value) == INVERTED_TEXT

    def test_negative_zero_offset_exports_as_zero(self):
        m, (x,) = model_over(PyVtype.Binary, "x")
        m.set_objective(x * -1.0)
        assert math.copysign(1.0, m.objective.get_offset()) == -1.0
        offset = PyBqmTranslator.from_ov(m)[0]
        assert offset == 0.0 and math.copysign(1.0, offset) == 1.0

    def test_index_out_of_bounds(self):
        with pytest.raises(PyInternalPanicError) as e:
            PyBqmTranslator.to_ov(["a"], PyVtype.Binary, 0.0, f64(1.0), u64(1), f64(), u64(), u64(), None)
        assert str(e.value) == "internal panic: index out of bounds: the len is 1 but the index is 1"

    @pytest.mark.parametrize("index, value", [
        (0, "ab"), (1, 1), (3, [1.0]), (4, np.array([0], dtype=np.int64)), (5, np.zeros((1, 1))), (8, 3),
    ])
    def test_refused_arguments(self, index, value):
        names = ["vars", "vtype", "offset", "linears", "linear_indices", "quads", "quads_rows", "quads_cols", "name"]
        args = [["a"], PyVtype.Binary, 0.0, f64(), u64(), f64(), u64(), u64(), None]
        args[index] = value
        with pytest.raises(TypeError) as e:
            PyBqmTranslator.to_ov(*args)
        assert str(e.value).startswith(f"argument '{names[index]}': ")

    def test_not_contiguous_after_variable_errors(self):
        strided = np.zeros(4, dtype=np.uint64)[::2]
        with pytest.raises(TypeError) as e:
            PyBqmTranslator.to_ov(["a"], PyVtype.Binary, 0.0, f64(1.0, 2.0), strided, f64(), u64(), u64(), None)
        assert str(e.value) == "The given array is not contiguous"
        with pytest.raises(PyVariableExistsError):
            PyBqmTranslator.to_ov(["a", "a"], PyVtype.Binary, 0.0, f64(1.0, 2.0), strided, f64(), u64(), u64(), None)
        with pytest.raises(TypeError) as e:
            PyBqmTranslator.to_ov(["a"], PyVtype.Binary, 0.0, f64(), u64(), f64(1.0, 2.0), strided, u64(0, 0), None)
        assert str(e.value) == "The given array is not contiguous"

    @pytest.mark.parametrize("setup, error, text", [
        ("max", PyModelSenseNotMinimizeError, None),
        ("empty", PyModelVtypeError, "unexpected Vtype: variables have different vtypes"),
        ("integer", PyModelVtypeError, "unexpected Vtype: vtype is not Vtype.BINARY or Vtype.SPIN"),
    ])
    def test_export_refusals(self, setup, error, text):
        m, (x,) = model_over(PyVtype.Integer if setup == "integer" else PyVtype.Binary, "x",
                             sense=PySense.Max if setup == "max" else PySense.Min)
        if setup != "empty":
            m.set_objective(x + 1)
        with pytest.raises(error) as e:
            PyBqmTranslator.from_ov(m)
        if text:
            assert str(e.value) == text
