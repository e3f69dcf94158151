"""Printing, text forms, comparison, encoding and capsules of solutions."""
import pytest

import _ov
from _ov import PyModel, PySense, PySolution

from build_tree import UNDER_ASAN
from sol_helpers import binaries, solution


@pytest.fixture
def sol():
    env, _ = binaries("x", "y")
    return solution([{"x": 1, "y": 0}, {"x": 0, "y": 1}], env, counts=[2, 1], raw=[0.5, -1.0])


def test_str_equals_print_with_the_defaults(sol):
    text = sol.print("column", 80, 5, 10, 10, "after")
    assert isinstance(text, str) and text == str(sol)
    assert repr(sol).startswith("Solution(samples=[[1, 0], [0, 1]], obj_values=None, raw_energies=[0.5, -1]")


@pytest.mark.parametrize("args, exc, text", [
    (("Row", 80, 5, 10, 10, "after"), ValueError, "Invalid spec 'Row'. Expected one of 'row', 'column'."),
    (("row", 4, 5, 10, 10, "after"), ValueError, "`max_line_len needs` to be at least 5; actual value: 4"),
    (("row", -1, 5, 10, 10, "after"), ValueError, "Expected a non-negative number, received: -1"),
    (("row", 80, 0, 0, 0, "after"), ValueError, "`max_col_len` needs to be at least 1; actual value: 0"),
    (("row", 80, 5, 0, 10, "after"), ValueError, "`max_lines` needs to be at least 1; actual value: 0"),
    (("row", 80, 5, 10, 0, "after"), ValueError, "`max_var_name_len` needs to be at least 1; actual value: 0"),
    (("row", 80, 5, 10, 10, "later"), ValueError,
     "Invalid spec 'later'. Expected one of 'before', 'after', 'hide'."),
    (("bad", -1, 5, 10, 10, "bad"), ValueError, "Invalid spec 'bad'. Expected one of 'row', 'column'."),
    ((1, 80, 5, 10, 10, "after"), TypeError, None),
    (("row", 80, 5, 10, 10), TypeError, None),
])
def test_print_checks(sol, args, exc, text):
    with pytest.raises(exc) as e:
        sol.print(*args)
    if text:
        assert str(e.value) == text


@pytest.mark.parametrize("layout", ["row", "column"])
def test_print_sizes_reserve_nothing_by_themselves(sol, layout):
    small = sol.print(layout, 80, 5, 10, 10, "hide")
    assert sol.print(layout, 80, 5, 2**62, 2**62, "hide") == small
    # Every row cell is padded to max_col_len: a width no memory holds.
    if layout == "row" and not UNDER_ASAN:
        with pytest.raises(MemoryError):
            sol.print(layout, 80, 2**62, 10, 10, "hide")


def test_equality(sol):
    env, _ = binaries("x", "y")
    same = solution([{"x": 1, "y": 0}, {"x": 0, "y": 1}], env, counts=[2, 1], raw=[0.5, -1.0])
    assert sol == same and not (sol != same) and sol == sol
    assert (sol == 3) is False and (sol != 3) is True

    class Holder:
        _s = same

    assert sol == Holder()
    with pytest.raises(TypeError):
        sol < same
    with pytest.raises(TypeError):
        hash(sol)


@pytest.mark.parametrize("kwargs", [{}, {"compress": False}, {"compress": None}, {"level": 19}, {"level": None}])
def test_encode_decode_round_trip(sol, kwargs):
    blob = sol.encode(**kwargs)
    assert blob[:2] == b"\x08\x01" and blob[2] == 0x12
    assert PySolution.decode(blob) == sol and PySolution.deserialize(sol.serialize(**kwargs)) == sol


def test_encode_options(sol):
    assert sol.encode(compress=None) == sol.encode(compress=False)
    assert sol.encode(level=None) == sol.encode(level=3)
    with pytest.raises(TypeError):
        sol.encode(compress=1)
    with pytest.raises(TypeError):
        PySolution.decode(bytearray(sol.encode()))
    with pytest.raises(_ov.PyDecodeError):
        PySolution.decode(b"\x08\x01\x12\x03\x12\x01\xff")


def test_capsules_share_the_solution(sol):
    import numpy as np
    cap = sol._to_capsule()
    t = PySolution._from_capsule(cap)
    t.raw_energies = np.array([7.0, 8.0])
    assert sol.raw_energies.tolist() == [7.0, 8.0]
    del sol, cap
    assert t.raw_energies.tolist() == [7.0, 8.0]
    with pytest.raises(ValueError):
        PySolution._from_capsule(PyModel("m", PySense.Min, None)._to_capsule()[1])
