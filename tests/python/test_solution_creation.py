"""The static constructors: from_dict(s), from_arrays, from_counts, from_random, from_many."""
import numpy as np
import pytest

import _ov
from _ov import PyModel, PySense, PySolution, PyTimer, PyVariable, PyVtype

from build_tree import UNDER_ASAN
from sol_helpers import binaries, env_with, solution


@pytest.fixture
def ab():
    env, (a, b) = binaries("a", "b")
    return env, a, b


def model_on(env, a, b):
    m = PyModel("m", PySense.Max, env)
    m.objective = a + 2 * b
    m.add_constraint(a + b <= 1)
    return m


def dicts(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None, tol=None):
    return PySolution.from_dicts(data, env, model, timing, counts, sense, energies, tol)


def arrays(data, variables=None, env=None, model=None, timing=None, counts=None, sense=None, energies=None,
           tol=None):
    return PySolution.from_arrays(data, variables, env, model, timing, counts, sense, energies, tol)


def counts_(data, env=None, model=None, timing=None, sense=None, bit_order="RTL", energies=None, var_order=None):
    return PySolution.from_counts(data, env, model, timing, sense, bit_order, energies, var_order)


# Front steps shared by the constructors

@pytest.mark.parametrize("build", [
    lambda env, m, s: dicts([{"a": 1}], env=env, model=m, sense=s),
    lambda env, m, s: PySolution.from_dict({"a": 1}, env, m, None, None, s, None, None),
    lambda env, m, s: arrays(np.zeros((1, 2)), env=env, model=m, sense=s),
    lambda env, m, s: counts_({"00": 1}, env=env, model=m, sense=s),
    lambda env, m, s: PySolution.from_random(1, 1, env, m, s),
])
def test_front_checks(ab, build):
    env, a, b = ab
    m = model_on(env, a, b)
    for e, mm, s, text in [(env, m, None, "either `env` or `model` has to be `None`"),
                           (None, m, PySense.Min, "either `sense` or `model` has to be `None`"),
                           (env, m, PySense.Min, "either `env` or `model` has to be `None`")]:
        with pytest.raises(ValueError) as exc:
            build(e, mm, s)
        assert str(exc.value) == text
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
        build(None, None, None)
    with env:
        assert build(None, None, None).sense == PySense.Min


def test_model_gives_environment_sense_and_evaluation_except_for_arrays(ab):
    env, a, b = ab
    m = model_on(env, a, b)
    d = dicts([{"a": 1, "b": 0}], model=m)
    assert d.sense == PySense.Max and d.obj_values.tolist() == [1.0]
    m.objective = 5 * a
    assert d.obj_values.tolist() == [1.0]
    r = arrays(np.array([[1.0, 0.0]]), model=m)
    assert r.sense == PySense.Max and r.obj_values is None


# from_dict / from_dicts

def test_from_dict_orders_columns_by_creation_and_counts_energy(ab):
    env, a, b = ab
    s = PySolution.from_dict({"b": 1, a: 0}, env, None, None, 0, None, 2.5, None)
    assert s.variable_names == ["a", "b"] and s.samples.tolist() == [[0, 1]]
    assert s.counts.tolist() == [0] and s.raw_energies.tolist() == [2.5]
    empty = PySolution.from_dict({}, env, None, None, None, None, None, None)
    assert len(empty) == 0 and empty.counts.tolist() == [1]


def test_from_dicts_merges_equal_samples_and_empty_list_ignores_the_rest(ab):
    env, a, b = ab
    assert dicts([{"a": 1}, {"a": 1}], env=env, counts=[3, 4]).counts.tolist() == [7]
    e = dicts([], model=model_on(env, a, b), counts=[1, 2], energies=[1.0])
    assert e.counts.tolist() == [] and e.obj_values is None and e.sense == PySense.Max
    all_empty = dicts([{}, {}], env=env)
    assert all_empty.counts.tolist() == [1, 1] and all_empty.variable_names == []


def test_variable_key_of_another_environment_fills_the_column_of_its_name(ab):
    env, a, b = ab
    other, (oa,) = binaries("a")
    assert dicts([{oa: 1}], env=env).samples.tolist() == [[1]]


@pytest.mark.parametrize("data, kwargs, exc, text", [
    ([{"a": 1}, {"a": 1, "b": 0}], {}, _ov.PySampleIncorrectLengthError, "sample incorrect length: expected 1, is 2"),
    ([{"z": 1}], {}, _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: z"),
    ([{"a": 1}, {"b": 1}], {}, _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: b"),
    ([{"a": 1.5}], {"tol": 0.5}, _ov.PySampleIncompatibleVtypeError,
     "sample contains incompatible variable assignments"),
    ([{"a": 1}], {"tol": float("nan")}, _ov.PySampleIncompatibleVtypeError,
     "sample contains incompatible variable assignments"),
    ([{"a": 1}], {"tol": -0.1}, _ov.PyOrvoModelError, "internal OrvoModel error: 'tol must be in [0.0, 1.0).'"),
    ([{"a": 1}, {"a": 0}], {"counts": [1]}, ValueError, "counts length does not match number of samples."),
    ([{"a": 1}, {"a": 0}], {"energies": [1.0, 2.0, 3.0]}, ValueError,
     "energies length does not match number of samples."),
])
def test_from_dicts_failures(ab, data, kwargs, exc, text):
    env, a, b = ab
    with pytest.raises(exc) as e:
        dicts(data, env=env, **kwargs)
    assert str(e.value) == text


def test_from_dicts_inverted_binary_and_removed_and_duplicate_keys(ab):
    env, a, b = ab
    na = ~a
    for key in ("~a", na):
        with pytest.raises(_ov.PySampleUnexpectedVariableError) as e:
            dicts([{key: 0}], env=env)
        assert str(e.value) == ("sample contains unexpected variable: cannot set values for inverted binary "
                                "variables directly. Value is determined based on it's counterpart '~a'")
    with pytest.raises(ValueError) as e:
        dicts([{"a": 1, a: 0}], env=env)
    assert str(e.value) == "a sample gives the variable 'a' twice"
    with pytest.raises(_ov.PyEvaluationError) as e:
        dicts([{"a": 1}], model=model_on(env, a, b))
    assert str(e.value) == "error in evaluation: variable 'b' is not contained in sample"


def test_from_dicts_first_dict_without_an_environment_variable(ab):
    env, a, b = ab
    s = dicts([{"b": 1}, {"b": 0}], env=env)
    assert s.variable_names == ["b"]


# from_arrays

def test_from_arrays_pairs_columns_with_names(ab):
    env, a, b = ab
    data = np.array([[1.0, 0.0], [0.0, 1.0]])
    s = arrays(data, ["b", a], env=env)
    assert s.variable_names == ["a", "b"] and s.samples.tolist() == [[0, 1], [1, 0]]
    assert arrays(data, env=env).samples.tolist() == [[1, 0], [0, 1]]
    assert arrays(np.zeros((0, 2)), env=env).counts.tolist() == []


@pytest.mark.parametrize("view", [
    lambda a: a.T, lambda a: a[::-1, ::-1], lambda a: np.asfortranarray(a), lambda a: a[:, ::2],
])
def test_from_arrays_reads_any_layout_by_logical_index(view):
    env, vs = binaries(*"abcd")
    base = np.array([[1.0, 0.0, 1.0, 1.0], [0.0, 1.0, 0.0, 0.0], [1.0, 1.0, 0.0, 1.0], [0.0, 0.0, 1.0, 0.0]])
    arr = view(base)
    names = [v.name for v in vs][:arr.shape[1]]
    s = arrays(arr, names, env=env) if arr.shape[1] == 4 else None
    if s is None:
        env, vs = binaries(*"ab")
        s = arrays(arr, ["a", "b"], env=env)
    expected = sorted(set(tuple(int(x) for x in row) for row in arr.tolist()),
                      key=lambda r: [tuple(int(x) for x in q) for q in arr.tolist()].index(r))
    assert [tuple(r) for r in s.samples.tolist()] == expected


@pytest.mark.parametrize("data", [np.zeros((2, 2), dtype=np.int64), np.zeros(2), [[1.0, 0.0]],
                                  np.zeros((2, 2), dtype=np.float32)])
def test_from_arrays_refuses_other_arrays(ab, data):
    env, a, b = ab
    with pytest.raises(TypeError) as e:
        arrays(data, env=env)
    assert str(e.value).startswith("argument 'data': ")


@pytest.mark.parametrize("variables, shape, lists, exc, text", [
    (["a"], (1, 2), {}, ValueError, "no array column is given for the variable 'b'"),
    (["a", "b", "a"], (1, 2), {}, ValueError, "`variables` has 3 entries, but the array has only 2 columns"),
    (["a", "a"], (1, 2), {}, ValueError, "`variables` names the variable 'a' twice"),
    (["a", "z"], (1, 2), {}, _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: z"),
    (None, (1, 1), {}, ValueError, "no array column is given for the variable 'b'"),
    (["a", "b"], (2, 2), {"counts": [1, 1, 1]}, ValueError, "counts length does not match number of samples."),
    # No rows: no counts and no energies either.
    (None, (0, 2), {"counts": [3]}, ValueError, "counts length does not match number of samples."),
    (None, (0, 2), {"energies": [1.0]}, ValueError, "energies length does not match number of samples."),
])
def test_from_arrays_ragged_calls_are_refused(ab, variables, shape, lists, exc, text):
    env, a, b = ab
    with pytest.raises(exc) as e:
        arrays(np.zeros(shape), variables, env=env, **lists)
    assert str(e.value) == text


def test_from_arrays_removed_variable_and_inverted_binary():
    env, (a, b) = binaries("a", "b")
    na = ~a
    with pytest.raises(_ov.PySampleUnexpectedVariableError) as e:
        arrays(np.zeros((1, 3)), env=env)
    assert str(e.value) == "sample contains unexpected variable: ~a"
    assert arrays(np.zeros((1, 2)), ["a", "b"], env=env).variable_names == ["a", "b"]


def test_from_arrays_values_and_merging(ab):
    env, a, b = ab
    with pytest.raises(_ov.PySampleIncompatibleVtypeError):
        arrays(np.array([[0.5, 0.0]]), env=env)
    s = arrays(np.array([[1.0, 0.0], [1.0, 0.0]]), env=env)
    assert s.counts.tolist() == [2]
    # A column the tolerance settles leaves the other columns' marks in the
    # rows' keys, those past the 32nd included: the rows stay apart.
    wenv, _ = binaries(*[f"w{i}" for i in range(40)])
    wide = np.zeros((2, 40))
    wide[:, 0] = 1 - 1e-9
    wide[1, 39] = 1
    assert arrays(wide, env=wenv, tol=1e-6).counts.tolist() == [1, 1]
    renv, (r,) = env_with(("r", PyVtype.Real))
    vals = arrays(np.array([[np.nan], [np.inf]]), env=renv).samples.tolist()
    assert np.isnan(vals[0][0]) and vals[1][0] == np.inf


SIX = list("abcdef")


@pytest.mark.parametrize("variables, exc, text", [
    # The first entry in order that is unknown or repeated is reported.
    (["a", "b", "c", "d", "e", "a"], ValueError, "`variables` names the variable 'a' twice"),
    (["a", "a", "b", "c", "d", "e"], ValueError, "`variables` names the variable 'a' twice"),
    (["a", "b", "b", "a", "c", "d"], ValueError, "`variables` names the variable 'b' twice"),
    (["z", "a", "a", "c", "d", "e"], _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: z"),
    (["a", "a", "z", "c", "d", "e"], ValueError, "`variables` names the variable 'a' twice"),
    (["b", "c", "d", "e", "f", "z"], _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: z"),
    ([0, "b", 2, "d", "e", 0], ValueError, "`variables` names the variable 'a' twice"),
    ([1, "a", 5, "f"], ValueError, "`variables` names the variable 'f' twice"),
    # Then the first column, in creation order, that no entry feeds.
    (["f", "e", "d", "c"], ValueError, "no array column is given for the variable 'a'"),
    (["f", "e", "d", "c", "a"], ValueError, "no array column is given for the variable 'b'"),
])
def test_from_arrays_which_refusal_wins(variables, exc, text):
    env, vs = binaries(*SIX)
    keys = [vs[k] if isinstance(k, int) else k for k in variables]
    with pytest.raises(exc) as e:
        arrays(np.zeros((2, 6)), keys, env=env)
    assert str(e.value) == text


@pytest.mark.parametrize("keys", ["names", "variables", "mixed", None])
def test_from_arrays_wide_shuffled_columns_read_as_by_hand(keys):
    # Many columns of every kind, named in a shuffled order: each array column
    # lands in its variable's column, and the columns keep creation order.
    rng = np.random.default_rng(7)
    kinds = [PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real]
    env, vs = env_with(*[(f"v{i}", kinds[i % 4]) for i in range(300)])
    order = list(range(300)) if keys is None else [int(k) for k in rng.permutation(300)]
    pick = {"names": lambda k, j: vs[k].name, "variables": lambda k, j: vs[k],
            "mixed": lambda k, j: vs[k] if j % 2 else vs[k].name}
    variables = None if keys is None else [pick[keys](k, j) for j, k in enumerate(order)]
    draw = {0: lambda: rng.integers(0, 2, 5), 1: lambda: rng.choice([-1, 1], 5),
            2: lambda: rng.integers(-9, 10, 5), 3: lambda: rng.integers(-9, 10, 5) + 0.25}
    data = np.empty((5, 300))
    for j, k in enumerate(order):
        data[:, j] = draw[k % 4]()
    s = arrays(data, variables, env=env)
    assert s.variable_names == [v.name for v in vs] and s.counts.tolist() == [1] * 5
    by_variable = {k: data[:, j] for j, k in enumerate(order)}
    assert s.samples.tolist() == np.array([by_variable[k] for k in range(300)]).T.tolist()


@pytest.mark.parametrize("read", ["from_arrays", "from_counts"])
def test_columns_read_together_outlive_one_another(read):
    # 3,000 samples of 100 variables: more than a mapping's worth, so the
    # columns share one block of memory. Each stays whole whatever becomes
    # of the others: removed, replaced, filtered, or dropped with their solution.
    env, vs = binaries(*[f"x{i}" for i in range(100)])
    bits = np.random.default_rng(3).integers(0, 2, (3000, 100))
    if read == "from_arrays":
        s = arrays(bits.astype(np.float64), env=env)
    else:
        s = counts_({"".join(map(str, row)): 1 for row in bits.tolist()}, env=env, bit_order="LTR")
    kept = s.filter(lambda sample: True)
    s.remove_vars([v.name for v in vs[1:]])
    s.add_var(vs[0].name, [0.0] * 3000, PyVtype.Binary)
    assert s.samples.tolist() == [[0]] * 3000
    del s
    kept.remove_vars([v.name for v in vs[:99]])
    assert kept.samples.tolist() == bits[:, 99:].tolist()


# from_counts

@pytest.mark.parametrize("order, var_order, expected", [
    ("RTL", None, [[1, 0]]), ("LTR", None, [[0, 1]]), ("LTR", ["b", "a"], [[1, 0]]),
])
def test_from_counts_reading_directions(ab, order, var_order, expected):
    env, a, b = ab
    s = counts_({"01": 3}, env=env, bit_order=order, var_order=var_order)
    assert s.variable_names == ["a", "b"] and s.samples.tolist() == expected and s.counts.tolist() == [3]


def test_from_counts_spin_empty_and_no_variables():
    env, _ = env_with(("s", PyVtype.Spin), ("t", PyVtype.Spin))
    assert counts_({"01": 1}, env=env).samples.tolist() == [[-1, 1]]
    e = counts_({}, env=env)
    assert len(e) == 0 and e.variable_names == ["s", "t"] and e.counts.tolist() == []
    with pytest.raises(_ov.PyTranslationError):
        counts_({}, env=env, bit_order="rtl")
    bare, _ = env_with()
    s = counts_({"": 5}, env=bare)
    assert s.counts.tolist() == [5] and len(s) == 0


def test_from_counts_reads_keys_of_a_str_subclass(ab):
    # A subclass keeps its characters apart from the object, unlike a plain
    # ASCII str, whose characters are read where they lie.
    class Bits(str):
        pass

    env, a, b = ab
    s = counts_({Bits("01"): 2, "11": 1, Bits("00"): 3}, env=env)
    assert s.samples.tolist() == [[1, 0], [1, 1], [0, 0]] and s.counts.tolist() == [2, 1, 3]


@pytest.mark.parametrize("data, kwargs, exc, text", [
    ({"01": 1}, {"bit_order": "RTL "}, _ov.PyTranslationError, "translation error: `bit_order` must be 'RTL' or 'LTR'."),
    ({"0": 1}, {}, _ov.PySampleIncorrectLengthError,
     "sample incorrect length: sample at index '0' has an unexpected length"),
    ({"00": 1, "0a": 1}, {}, _ov.PyTranslationError, "translation error: unexpected char in bitstring."),
    ({"0é": 1}, {}, _ov.PySampleIncorrectLengthError,
     "sample incorrect length: sample at index '0' has an unexpected length"),
    ({"01": 1}, {"var_order": ["a", "z"]}, _ov.PySampleUnexpectedVariableError,
     "sample contains unexpected variable: z"),
    ({"01": 1}, {"var_order": ["a", "a"]}, ValueError, "`var_order` names the variable 'a' twice"),
    ({"01": 1}, {"energies": [1.0, 2.0]}, ValueError, "energies length does not match number of samples."),
    ({}, {"energies": [1.0]}, ValueError, "energies length does not match number of samples."),
])
def test_from_counts_failures(ab, data, kwargs, exc, text):
    env, a, b = ab
    with pytest.raises(exc) as e:
        counts_(data, env=env, **kwargs)
    assert str(e.value) == text


@pytest.mark.parametrize("var_order, exc, text", [
    # Every name is looked up first: the first unknown one in order wins.
    (["a", "a", "z", "y", "b", "c"], _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: z"),
    (["y", "a", "b", "c", "d", "z"], _ov.PySampleUnexpectedVariableError, "sample contains unexpected variable: y"),
    # Then the repeat earliest in the list, whatever the creation order.
    (["a", "b", "c", "d", "e", "a"], ValueError, "`var_order` names the variable 'a' twice"),
    (["a", "a", "b", "c", "d", "e"], ValueError, "`var_order` names the variable 'a' twice"),
    (["f", "e", "d", "c", "b", "f"], ValueError, "`var_order` names the variable 'f' twice"),
    (["c", "b", "c", "b", "a", "d"], ValueError, "`var_order` names the variable 'c' twice"),
    (["n", "a", "b", "c", "d", "a"], ValueError, "`var_order` names the variable 'a' twice"),
    # Then the kinds of the variables.
    (["a", "b", "c", "d", "e", "n"], _ov.PyTranslationError,
     "translation error: solution contains reference to non-binary or non-spin variables."),
])
def test_from_counts_which_refusal_wins(var_order, exc, text):
    env, _ = env_with(*[(n, PyVtype.Binary) for n in SIX], ("n", PyVtype.Integer))
    with pytest.raises(exc) as e:
        counts_({"010101": 1}, env=env, bit_order="XYZ", var_order=var_order)
    assert str(e.value) == text


def test_from_counts_keeps_strings_a_count_conversion_drops(ab):
    # A count that is no plain int is converted by Python code, which may
    # empty the dict: the strings already read must stay readable.
    env, a, b = ab
    data = {}

    class Count:
        def __index__(self):
            data.clear()
            for _ in range(200):
                "".join(["x%d" % i for i in range(40)])
            return 2

    first = "".join(["0", "1"])  # a str the dict alone keeps alive
    data[first] = 3
    data["1" + "1"] = Count()
    del first
    s = counts_(data, env=env)
    assert s.samples.tolist() == [[1, 0], [1, 1]] and s.counts.tolist() == [3, 2]


@pytest.mark.parametrize("bit_order, shuffled", [("LTR", False), ("RTL", True), ("LTR", True), ("RTL", None)])
def test_from_counts_many_wide_strings_read_as_by_hand(bit_order, shuffled):
    # Past the 64-string blocks and the 64-character words, with spin and
    # binary columns mixed and a name order that is not creation order.
    rng = np.random.default_rng(5)
    width = 70
    names = [f"v{i}" for i in range(width)]
    env, _ = env_with(*[(n, PyVtype.Spin if i % 3 == 0 else PyVtype.Binary) for i, n in enumerate(names)])
    order = list(rng.permutation(names)) if shuffled else names
    rows = rng.integers(0, 2, size=(150, width)).tolist()
    counts = [int(c) for c in rng.integers(1, 2**62, size=150)] + [2**64 - 1]
    rows.append([1] * width)
    data = {"".join(map(str, r)): c for r, c in zip(rows, counts)}
    s = counts_(data, env=env, bit_order=bit_order, var_order=None if shuffled is None else order)
    assert s.variable_names == names and s.counts.tolist() == counts
    samples = s.samples.tolist()
    for i, text in enumerate(data):
        chars = text if bit_order == "LTR" else text[::-1]
        by_name = dict(zip(order, chars))
        expected = [(-1 if by_name[n] == "1" else 1) if k % 3 == 0 else int(by_name[n])
                    for k, n in enumerate(names)]
        assert samples[i] == expected


@pytest.mark.parametrize("first_width", [110, 100, 120])
def test_from_counts_of_megabytes_of_strings(first_width):
    # 20,000 strings of 110, packed as they are read at the first string's
    # width. A first string of another length sets that width wrong (the
    # room for the bits too small or too large); it is then the one refused.
    width = 110
    env, _ = binaries(*[f"v{i}" for i in range(width)])
    bits = np.random.default_rng(8).integers(0, 2, size=(20000, width))
    strings = ["".join(map(str, r)) for r in bits.tolist()]
    strings[0] = (strings[0] + "1" * 10)[:first_width]
    data = {text: i + 1 for i, text in enumerate(strings)}
    if first_width != width:
        with pytest.raises(_ov.PySampleIncorrectLengthError) as e:
            counts_(data, env=env, bit_order="RTL")
        assert str(e.value) == "sample incorrect length: sample at index '0' has an unexpected length"
        return
    s = counts_(data, env=env, bit_order="RTL")
    assert s.samples.tolist() == bits[:, ::-1].tolist() and s.counts.tolist() == list(range(1, 20001))


def resident_kib(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def test_from_counts_refuses_a_long_first_string_in_little_memory(ab):
    # The strings are packed at the first one's width before the width the
    # variables give is known: a 50 MB first string of two variables takes
    # room for its own bits (6 MB), not for a block of 64 such strings.
    env, a, b = ab
    data = {"01" * 25_000_000: 1, "10": 2}
    base = resident_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the resident peak starts again from here
    with pytest.raises(_ov.PySampleIncorrectLengthError) as e:
        counts_(data, env=env)
    assert str(e.value) == "sample incorrect length: sample at index '0' has an unexpected length"
    assert resident_kib("VmHWM") - base < 40_000


@pytest.mark.parametrize("seed", range(6))
def test_from_counts_reports_the_first_faulty_string_in_dict_order(seed):
    # One wrong length and one stray character (ASCII or not) at random
    # places among strings of several 64-string blocks.
    rng = np.random.default_rng(seed)
    width = int(rng.integers(1, 140))
    env, _ = binaries(*[f"v{i}" for i in range(width)])
    strings = ["".join(map(str, r)) for r in rng.integers(0, 2, size=(300, width)).tolist()]
    strings = list(dict.fromkeys(strings))
    short, stray = (int(i) for i in rng.choice(len(strings), size=2, replace=False))
    strings[short] = strings[short][:-1] + ("" if seed % 2 else "01")
    at = int(rng.integers(0, width))
    bad = "2" if seed % 3 else "é"
    strings[stray] = strings[stray][:at] + bad + strings[stray][at + 1:]
    with pytest.raises((_ov.PySampleIncorrectLengthError, _ov.PyTranslationError)) as e:
        counts_(dict.fromkeys(strings, 1), env=env)
    # A non-ASCII character is a wrong length in bytes.
    if short < stray or bad == "é":
        first = min(short, stray) if bad == "é" else short
        assert str(e.value) == f"sample incorrect length: sample at index '{first}' has an unexpected length"
    else:
        assert str(e.value) == "translation error: unexpected char in bitstring."


# A plain int count that fits a signed 64-bit integer is read on a path of
# its own: every negative is refused as on the general path, -1 (what that
# reading answers for a count too large for it) included, and below -2^63
# too.
@pytest.mark.parametrize("count, exc", [(-1, OverflowError), (-2, OverflowError), (-2**63, OverflowError),
                                        (-2**63 - 1, OverflowError), (2**64, OverflowError), (1.0, TypeError)])
def test_from_counts_refuses_counts_that_are_not_unsigned_64_bit(ab, count, exc):
    env, a, b = ab
    with pytest.raises(exc):
        counts_({"01": 1, "10": count}, env=env)
    assert counts_({"01": True}, env=env).counts.tolist() == [1]


def test_from_counts_reads_counts_on_each_side_of_the_signed_edge(ab):
    env, a, b = ab
    data = {"00": 2**63 - 1, "01": 2**63, "10": 0, "11": 2**64 - 1}
    assert counts_(data, env=env).counts.tolist() == list(data.values())


def test_from_counts_refuses_other_types_and_evaluates_with_a_model(ab):
    env, a, b = ab
    PyVariable("k", PyVtype.Integer, env=env)
    with pytest.raises(_ov.PyTranslationError) as e:
        counts_({"011": 1}, env=env)
    assert str(e.value) == "translation error: solution contains reference to non-binary or non-spin variables."
    env2, (a2, b2) = binaries("a", "b")
    s = counts_({"10": 2, "11": 1}, model=model_on(env2, a2, b2), var_order=["a", "b"])
    assert s.obj_values.tolist() == [2.0, 3.0] and s.sense == PySense.Max


# from_random and from_many

def test_from_random_is_seeded_and_aggregated(ab):
    env, a, b = ab
    s = PySolution.from_random(100, 7, env, None, None)
    assert len(s) <= 4 and s.counts.sum() == 100
    t = PySolution.from_random(100, 7, env, None, None)
    assert s.samples.tolist() == t.samples.tolist() and s.counts.tolist() == t.counts.tolist()
    assert s.runtime.end >= s.runtime.start
    z = PySolution.from_random(0, None, env, None, None)
    assert z.variable_names == ["a", "b"] and len(z) == 0


def test_from_random_with_a_model_and_failures(ab):
    env, a, b = ab
    m = model_on(env, a, b)
    s = PySolution.from_random(10, 1, None, m, None)
    assert s.sense == PySense.Max and s.obj_values is not None
    PyVariable("r", PyVtype.Real, env=env)
    with pytest.raises(_ov.PyRandomSamplingError) as e:
        PySolution.from_random(1, 1, env, None, None)
    assert str(e.value).startswith("random sampling failed due to: ")


@pytest.mark.parametrize("build", [
    lambda m: PySolution.from_random(0, 1, None, m, None),
    lambda m: counts_({}, model=m),
])
def test_no_samples_with_a_model_are_evaluated(ab, build):
    env, a, b = ab
    s = build(model_on(env, a, b))
    assert len(s) == 0 and s.variable_names == ["a", "b"]
    assert s.obj_values is not None and s.obj_values.tolist() == []


@pytest.mark.skipif(UNDER_ASAN, reason="ASan ends the process instead of throwing std::bad_alloc")
@pytest.mark.parametrize("n", [2**62, 2**64 - 1])
def test_from_random_huge_request_is_a_memory_error(ab, n):
    env, a, b = ab
    with pytest.raises(MemoryError):
        PySolution.from_random(n, 1, env, None, None)


def test_from_many(ab):
    env, a, b = ab
    s1 = solution([{"a": 1, "b": 0}], env, raw=[1.0])
    s2 = solution([{"b": 0, "a": 1}, {"b": 1, "a": 1}], env)
    m = PySolution.from_many([s1, s2], None)
    assert m.counts.tolist() == [2, 1] and m.raw_energies is None
    assert len(PySolution.from_many([], model_on(env, a, b))) == 0
    ev = PySolution.from_many([s1], model_on(env, a, b))
    assert ev.obj_values.tolist() == [1.0]
    with pytest.raises(_ov.PyUnsupportedOperationError) as e:
        PySolution.from_many([s1, solution([{"a": 1, "b": 0}], env, sense=PySense.Max)], None)
    assert str(e.value) == "unsupported operation: solutions with different sense cannot be merged."
    with pytest.raises(TypeError) as e:
        PySolution.from_many([s1, 3], None)
    assert str(e.value) == "argument 'solutions': Expected (Py)Solution"


def _two_samples(env, obj=(1.0, 2.0), feasible=None):
    s = solution([{"a": 1, "b": 0}, {"a": 0, "b": 0}], env, raw=[1.0, 2.0], obj=[1.0, 2.0], feasible=feasible)
    s.obj_values = None if obj is None else np.array(obj)
    return s


def _short_raw(env):
    s = _two_samples(env)
    s.raw_energies = np.array([0.5])
    return s


# A list that every merged solution holds is concatenated: in each it must
# hold one entry per sample, or its entries would be paired with other
# samples. One that another solution lacks is dropped, and with a model
# the objective values and feasibility are evaluated anew.
@pytest.mark.parametrize("first, second, with_model, text", [
    (lambda env: _two_samples(env, obj=[0.5]), _two_samples, False, "obj_values has 1 entries for 2 samples"),
    (_two_samples, lambda env: _two_samples(env, obj=[0.5] * 3), False, "obj_values has 3 entries for 2 samples"),
    (_two_samples, _short_raw, True, "raw_energies has 1 entries for 2 samples"),
    (lambda env: _two_samples(env, feasible=[True]), lambda env: _two_samples(env, feasible=[True, False]), False,
     "feasible has 1 entries for 2 samples"),
    (lambda env: _two_samples(env, obj=[0.5], feasible=[True]), _two_samples, True, None),
    (lambda env: _two_samples(env, obj=[0.5]), lambda env: _two_samples(env, obj=None), False, None),
])
def test_from_many_of_lists_of_another_length(ab, first, second, with_model, text):
    env, a, b = ab
    solutions = [first(env), second(env)]
    model = model_on(env, a, b) if with_model else None
    if text is not None:
        with pytest.raises(_ov.PyUnsupportedOperationError) as e:
            PySolution.from_many(solutions, model)
        assert str(e.value) == f"unsupported operation: {text}; solutions are merged only with one entry per sample"
        return
    m = PySolution.from_many(solutions, model)
    assert m.counts.tolist() == [2, 2] and m.raw_energies.tolist() == [1.0, 2.0]
    obj = None if m.obj_values is None else m.obj_values.tolist()
    assert obj == ([1.0, 0.0] if with_model else None)


def test_from_many_timing_and_count_overflow(ab):
    env, a, b = ab
    t1 = PyTimer.start().stop()
    t1.qpu = 2.0
    t2 = PyTimer.start().stop()
    t2.qpu = 3.0
    s1 = solution([{"a": 1, "b": 0}], env, timing=t1, counts=[2**64 - 1])
    s2 = solution([{"a": 0, "b": 0}], env, timing=t2)
    assert PySolution.from_many([s1, s2], None).runtime.qpu == 5.0
    with pytest.raises(_ov.PyComputationError) as e:
        PySolution.from_many([s1, s1], None)
    assert str(e.value) == ("error during computation: the counts of equal samples add up to more than "
                            "18446744073709551615")
