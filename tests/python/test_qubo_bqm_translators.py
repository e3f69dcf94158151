"""PyQuboTranslator with PyQubo, and PyBqmTranslator."""
import numpy as np
import pytest

from _ov import (PyBqmTranslator, PyEnvironment, PyInternalPanicError, PyModel, PyModelNotQuadraticError,
                 PyModelNotUnconstrainedError, PyModelSenseNotMinimizeError, PyModelVtypeError, PyQubo,
                 PyQuboTranslator, PySense, PyTranslationError, PyVariable, PyVariableExistsError,
                 PyVariableNamesError, PyVtype)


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
    ], ids=["float64", "int64", "fortran", "upper triangle"])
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

    def test_not_square(self):
        with pytest.raises(PyTranslationError):
            qubo_model(np.zeros((2, 3)))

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

    def test_repeated_and_short_arrays(self):
        m = PyBqmTranslator.to_ov(["a", "b"], PyVtype.Binary, 0.0, f64(1.5, 2.5, 9.0), u64(0, 0),
                                  f64(1.0, 2.0, 7.0), u64(0, 1), u64(1, 0, 1), None)
        assert PyBqmTranslator.from_ov(m) == (0.0, [4.0, 0.0], [3.0], [0], [1], PyVtype.Binary, ["a", "b"])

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
