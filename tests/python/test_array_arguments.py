"""NumPy array arguments changed by Python code that runs while a later
argument converts: the call reads the array as it is once every argument is
converted, never a buffer NumPy has moved or freed meanwhile."""
import numpy as np
import pytest

from _ov import PyEnvironment, PyQuboTranslator, PySolution, PyVariable, PyVtype


class Meddler:
    """A number whose conversion first changes `array`."""

    def __init__(self, array, change, value):
        self.array, self.change, self.value = array, change, value

    def __float__(self):
        self.change(self.array)
        return self.value


def resize(shape):
    return lambda a: a.resize(shape, refcheck=False)


def reshape(shape):
    def change(a):
        a.shape = shape
    return change


def qubo(matrix, offset):
    return str(PyQuboTranslator.from_ov(PyQuboTranslator.to_ov(matrix, offset, None, None, None)).matrix.tolist())


def from_arrays(data, tol):
    env = PyEnvironment()
    x, y = (PyVariable(n, PyVtype.Real, env=env) for n in "xy")
    s = PySolution.from_arrays(data, [x, y], env, None, None, None, None, None, tol)
    return s.samples.tolist(), list(s.counts)


@pytest.mark.parametrize("call, change", [
    (qubo, resize((6, 6))),
    (from_arrays, resize((40, 2))),
    (from_arrays, reshape((1, 4))),
], ids=["qubo to_ov, resized", "from_arrays, resized", "from_arrays, reshaped"])
def test_an_array_changed_by_a_later_argument_is_read_as_changed(call, change):
    array = np.array([[1.0, 2.0], [3.0, 4.0]])
    got = call(array, Meddler(array, change, 1e-7))
    assert array.shape != (2, 2)  # the change happened during the call
    assert got == call(array.copy(), 1e-7)
