"""Printing, text forms, comparison, encoding and capsules of solutions."""
import math
import random

import numpy as np
import pytest

import _ov
from _ov import PyModel, PySense, PySolution, PyTimer, PyVtype

from build_tree import UNDER_ASAN
from sol_helpers import binaries, env_with, solution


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


@pytest.mark.parametrize("compress", [True, False])
def test_a_solution_whose_columns_fill_a_block_decodes_as_it_was(compress):
    # 4,000 samples of 100 columns take more than one mapping: the decoded
    # columns share one block, every kind among them.
    kinds = [PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real]
    env, _ = env_with(*[(f"v{j}", kinds[j % 4]) for j in range(100)])
    rng = np.random.default_rng(4)
    values = np.empty((4000, 100))
    for j in range(100):
        kind = kinds[j % 4]
        values[:, j] = (rng.integers(0, 2, 4000) if kind == PyVtype.Binary else
                        rng.choice([-1.0, 1.0], 4000) if kind == PyVtype.Spin else
                        rng.integers(-9, 10, 4000) if kind == PyVtype.Integer else rng.uniform(-1, 1, 4000))
    sol = PySolution.from_arrays(values, [f"v{j}" for j in range(100)], env, None, None, None, None, None, None)
    back = PySolution.decode(sol.encode(compress=compress))
    assert back == sol and [list(r) for r in back.samples] == [list(r) for r in sol.samples]


def test_encode_options(sol):
    assert sol.encode(compress=None) == sol.encode(compress=False)
    assert sol.encode(level=None) == sol.encode(level=3)
    with pytest.raises(TypeError):
        sol.encode(compress=1)
    with pytest.raises(TypeError):
        PySolution.decode(bytearray(sol.encode()))
    with pytest.raises(_ov.PyDecodeError):
        PySolution.decode(b"\x08\x01\x12\x03\x12\x01\xff")


def _setting(name, values):
    def spoil(s):
        setattr(s, name, np.array(values, dtype=float))
        return s
    return spoil


def _evaluated_without_columns(s):
    env, (x, y) = binaries("x", "y")
    m = PyModel("m", PySense.Min, env)
    m.add_constraint(x + y <= 1, "c")
    e = m.evaluate(s)
    e.remove_vars(["x", "y"])
    return e


def _feasible_short(s):
    env, _ = binaries("x", "y")
    return solution([{"x": 1, "y": 0}, {"x": 0, "y": 1}], env, counts=[2, 1], raw=[-1.0, 0.5], feasible=[False])


def _evaluated_then_added(s):
    env, (x, y) = binaries("x", "y")
    e = PyModel("m", PySense.Min, env).evaluate(s)
    e.add_var("z", [1, 0], None)
    return e


# The tables show "?" for what a list of another length than the samples
# (setters, the constructor's feasibility) does not hold, and order the
# samples by what they do hold: the lines below appear in this order.
@pytest.mark.parametrize("spoil, form, lines", [
    (_setting("obj_values", [-3.0]), str, ["0 1 │    ? -1.0    ?     1", "1 0 │    ?  0.5 -3.0     2"]),
    (_setting("obj_values", [-3.0]), lambda s: s.print("row", 80, 5, 10, 10, "before"),
     [" objective     ?  -3.0"]),
    (_setting("raw_energies", []), str, ["1 0 │    ?   ?   ?     2", "0 1 │    ?   ?   ?     1"]),
    (_setting("obj_values", np.arange(2 ** 20)), str, ["1 0 │    ?  0.5 0.0     2", "0 1 │    ? -1.0 1.0     1"]),
    # A flag the list does not hold is no flag: an infeasible sample is not
    # put after it, the better raw energy goes first.
    (_feasible_short, str, ["1 0 │    f -1.0   ?     2", "0 1 │    ?  0.5   ?     1"]),
    (_feasible_short, lambda s: s.print("row", 80, 5, 10, 10, "after"), ["  feasible     f     ?"]),
])
def test_texts_of_lists_that_miss_entries(sol, spoil, form, lines):
    text = form(spoil(sol))
    at = [text.find(line) for line in lines]
    assert -1 not in at and at == sorted(at), text


def test_repr_of_a_column_without_bound_flags_is_an_internal_failure(sol):
    # The repr looks every column's bound flags up by name; a column added
    # after evaluation has none, which the repr reports as a broken invariant.
    with pytest.raises(_ov.PyInternalPanicError, match="^internal panic: no entry found for key$"):
        repr(_evaluated_then_added(sol))


# What encode writes, decode reads: a list that the setters (which take any
# length) or the removal of every column left at another length than the
# samples is refused at encode, naming the list and both lengths.
@pytest.mark.parametrize("spoil, text", [
    (_setting("obj_values", [1.0, 2.0, 3.0]), "obj_values has 3 entries for 2 samples"),
    (_setting("raw_energies", [1.0]), "raw_energies has 1 entries for 2 samples"),
    (_setting("obj_values", []), "obj_values has 0 entries for 2 samples"),
    (_evaluated_without_columns, "flags of 'c' have 2 entries for 0 samples"),
])
def test_encode_refuses_what_would_not_read_back(sol, spoil, text):
    with pytest.raises(_ov.PyUnsupportedOperationError) as e:
        spoil(sol).encode()
    assert str(e.value) == f"unsupported operation: {text}; a solution is written only with one entry per sample"


def _same_contents(a, b):
    """b, decoded from a's blob, holds a's contents: the feasibility is the and
    of the flags, and an empty list reads back as none."""
    assert b.variable_names == a.variable_names and b.sense == a.sense
    assert b.counts.tolist() == a.counts.tolist() and (b.runtime is None) == (a.runtime is None)
    as_floats = lambda v: np.array(v.samples.tolist(), dtype=float)  # noqa: E731
    assert np.array_equal(as_floats(b), as_floats(a), equal_nan=True)
    for name in ("obj_values", "raw_energies"):
        va, vb = getattr(a, name), getattr(b, name)
        if va is None or len(va) == 0:
            assert vb is None
        else:
            assert np.array_equal(va, vb, equal_nan=True)
    for ra, rb in zip(a, b):
        assert rb.constraints == ra.constraints and rb.variable_bounds == ra.variable_bounds
        flags = [*(ra.constraints or {}).values(), *(ra.variable_bounds or {}).values()]
        assert rb.feasible == (all(flags) if ra.constraints or ra.variable_bounds else None)


class _Odd:
    """Solutions built and changed at random by every road that makes or
    changes one, list lengths often one off."""
    TYPES = {"b": PyVtype.Binary, "s": PyVtype.Spin, "i": PyVtype.Integer, "r": PyVtype.Real}

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.env, (b, s, i, r) = env_with(*self.TYPES.items())
        self.model = PyModel("m", PySense.Min, self.env)
        self.model.objective = b + 2 * i
        self.model.add_constraint(b + s <= 1, "c")

    def length(self, n):
        return max(0, n + self.rng.choice([0, 0, 0, -1, 1]))

    def maybe_list(self, n, draw):
        return None if self.rng.random() < 0.4 else [draw() for _ in range(self.length(n))]

    def value(self, name):
        rng = self.rng
        return {"b": lambda: rng.choice([0, 1]), "s": lambda: rng.choice([-1, 1]),
                "i": lambda: rng.randint(-3, 3),
                "r": lambda: rng.choice([0.5, -2.25, math.inf, math.nan])}[name]()

    def row(self):
        return {n: self.value(n) for n in self.TYPES}

    def build(self):
        rng, n = self.rng, self.rng.randint(0, 3)
        energy = lambda: rng.choice([0.5, -1.0])  # noqa: E731
        flag = lambda: rng.random() < 0.5  # noqa: E731
        rows = [self.row() for _ in range(n)]
        kind = rng.randrange(5)
        if kind == 0:
            data = np.array([list(r.values()) for r in rows], dtype=float).reshape(n, 4)
            return PySolution.from_arrays(data, None, self.env, None, None, self.maybe_list(n, lambda: 1), None,
                                          self.maybe_list(n, energy), None)
        if kind == 1:
            timing = PyTimer.start().stop() if rng.random() < 0.3 else None
            constraints = None if rng.random() < 0.5 else [{"c": flag()} for _ in range(n)]
            bounds = None if rng.random() < 0.5 else {"i": [flag() for _ in range(n)]}
            feasible = None if rng.random() < 0.5 else [flag() for _ in range(n)]
            return solution(rows, self.env, self.maybe_list(n, lambda: 2), self.maybe_list(n, energy),
                            self.maybe_list(n, energy), feasible, constraints, bounds, timing)
        if kind == 2:
            return PySolution.from_dicts(rows, self.env, None, None, self.maybe_list(n, lambda: 1), None,
                                         self.maybe_list(n, energy), None)
        if kind == 3:
            data = {"".join(rng.choice("01") for _ in range(2)): rng.randint(0, 3) for _ in range(n)}
            return PySolution.from_counts(data, self.env, None, None, None, "RTL",
                                          self.maybe_list(len(data), energy), ["b", "s"])
        return self.model.evaluate(PySolution.from_dicts(rows, self.env, None, None, None, None, None, None))

    def change(self, s):
        rng, n = self.rng, len(s)
        step = rng.randrange(9)
        if step == 0:
            s.obj_values = None if rng.random() < 0.2 else np.array([1.5] * self.length(n))
        elif step == 1:
            s.raw_energies = None if rng.random() < 0.2 else np.array([-0.5] * self.length(n))
        elif step == 2:
            name = rng.choice(list(self.TYPES) + ["extra"])
            s.add_var(name, [self.value(name if name != "extra" else "b") for _ in range(self.length(n))], None)
        elif step == 3:
            s.remove_vars(rng.sample(list(self.TYPES), rng.randint(1, 4)))
        elif step == 4:
            s = s.filter(lambda view: rng.random() < 0.6)
        elif step == 5:
            s = s.filter_feasible()
        elif step == 6:
            s = s.aggregate()
        elif step == 7:
            s = PySolution.from_many([s, s], None)
        else:
            s = self.model.evaluate(s)
        return s


@pytest.mark.parametrize("seed", range(4))
def test_every_blob_encode_writes_reads_back(seed):
    odd = _Odd(seed)
    outcomes = {"read back": 0, "refused": 0}
    for _ in range(400):
        try:
            s = odd.build()
        except (ValueError, _ov.PyOrvoModelError) as e:
            assert not isinstance(e, _ov.PyInternalPanicError)
            continue
        for _ in range(odd.rng.randint(0, 3)):
            try:
                s = odd.change(s)
            except (ValueError, _ov.PyOrvoModelError) as e:
                assert not isinstance(e, _ov.PyInternalPanicError), e
        try:
            blob = s.encode(compress=odd.rng.random() < 0.5)
        except _ov.PyUnsupportedOperationError as e:
            assert " entries for " in str(e)
            outcomes["refused"] += 1
            continue
        back = PySolution.decode(blob)
        _same_contents(s, back)
        _same_contents(back, PySolution.decode(back.encode()))
        outcomes["read back"] += 1
    # The draws reach both outcomes.
    assert min(outcomes.values()) >= 5, outcomes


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
