"""The model of the text-format benchmarks: columns Mean and E_1 .. E_{n-1},
all free; row zum: the sum of the E is 0; rows v_z: Mean + E_z = z (n rows,
n columns, 3(n - 1) non-zeros)."""
import _ov


def mean_model(n):
    m = _ov.PyModel("bench", _ov.PySense.Min, None)
    real = _ov.PyVtype.Real
    mean = m.add_variable("Mean", real, lower=None, upper=None)
    e = [m.add_variable(f"E_{z}", real, lower=None, upper=None) for z in range(1, n)]
    m.add_constraint(_ov.quicksum(e) == 0, "zum")
    m.add_constraints([mean + x == z for z, x in enumerate(e, 1)], [f"v_{z}" for z in range(1, n)])
    return m
