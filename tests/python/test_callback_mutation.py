"""Python code the module calls while it reads a container (a key's `_v`
property, a value's `__index__` or `__iter__`) may change that container. The
module must not use what the change freed, nor go on reading a dict as if it
had not changed: each item the dict held is read once, or the call fails with
CPython's own RuntimeError. A use after free ends the process, so those
cases run in an interpreter of their own, which inherits the sanitizer's
settings under `make asan`."""
import os
import subprocess
import sys
import textwrap

import pytest

from _ov import PyEnvironment, PySolution, PyVariable, PyVtype

# `data` is the dict being read; a `Key` empties it when the module asks for
# its variable, which frees every value the dict alone held.
PRELUDE = """
import gc
from _ov import PyEnvironment, PySolution, PyVariable, PyVtype
env = PyEnvironment()
x = PyVariable("x", PyVtype.Real, env=env)
data = {}

class Key:
    @property
    def _v(self):
        data.clear()
        return x

def held_by_dict_alone():
    # A float made at run time: no constant or cache shares it.
    return float("1." + "5" * 20)
"""

# The parameters of the constructor, all required: samples first, then
# counts, raw_energies, obj_values, feasible, constraints, variables_bounds,
# timing, sense, env, vtypes and tol.
NEW = "PySolution([data], None, None, None, None, None, {bounds}, None, None, env, None, None)"

CASES = {
    "from_dict": ("data[Key()] = held_by_dict_alone()\n"
                  "print(PySolution.from_dict(data, env, None, None, None, None, None, None).samples.tolist())",
                  "[[1.5555555555555556]]"),
    "from_dicts": ("data[Key()] = held_by_dict_alone()\n"
                   "print(PySolution.from_dicts([data], env, None, None, None, None, None, None).samples.tolist())",
                   "[[1.5555555555555556]]"),
    "constructor samples": ("data[Key()] = held_by_dict_alone()\n"
                            f"print({NEW.format(bounds='None')}.samples.tolist())",
                            "[[1.5555555555555556]]"),
    "evaluate_sample": ("data[Key()] = held_by_dict_alone()\nprint((2 * x).evaluate_sample(data))",
                        "3.111111111111111"),
    # A value's `__iter__` empties its own dict: the list it was is freed
    # before its length is asked for.
    "constructor variables_bounds": ("""
        class Flags(list):
            def __iter__(self):
                bounds.clear()
                return iter([True])
        bounds = {"x": Flags([True])}
        data["x"] = 1.0
        print(%s.samples.tolist())
        """ % NEW.format(bounds="bounds"), "[[1.0]]"),
    # The keyword dict of a constructor call (given with `**`, so the dict
    # alone holds its values), reached by Python code that runs while an
    # earlier argument is converted: `tol` is freed with it.
    "constructor keywords": ("""
        class Finder:
            @property
            def _v(self):
                for o in gc.get_objects():
                    if type(o) is dict and "tol" in o and "vtypes" in o:
                        o.clear()
                return x
        s = PySolution([{Finder(): 1.0}], None, None, None, None, None, None, None, None,
                       **{"env": env, "vtypes": [PyVtype.Real], "tol": held_by_dict_alone()})
        print(s.samples.tolist())
        """, "[[1.0]]"),
}


def _run(code):
    # CPython's debug allocator fills freed memory, so a freed object read
    # again fails at once rather than by chance (under `make asan` the
    # sanitizer's own setting is kept).
    env = dict(os.environ)
    env.setdefault("PYTHONMALLOC", "debug")
    return subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
                          capture_output=True, text=True, env=env)


@pytest.mark.parametrize("site", CASES)
def test_a_callback_that_empties_the_dict_being_read_frees_nothing_in_use(site):
    code, printed = CASES[site]
    r = _run(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == printed


def _counts_with_a_count_that_clears(env):
    data = {}

    class Count:
        def __index__(self):
            data.clear()
            return 2

    data["01"] = Count()
    data["10"] = 3
    return lambda: PySolution.from_counts(data, env, None, None, None, "RTL", None, None)


def _counts_with_a_count_that_adds(env):
    # Plain items follow it: each is read as the dict holds it, without a
    # call, and the dict has grown meanwhile.
    data = {}

    class Count:
        def __index__(self):
            data["11"] = 1
            return 2

    data["01"] = Count()
    data["10"] = 3
    data["00"] = 4
    return lambda: PySolution.from_counts(data, env, None, None, None, "RTL", None, None)


def _sample_with_a_key_that_adds(env):
    x = PyVariable("x", PyVtype.Real, env=env)
    data = {}

    class Key:
        @property
        def _v(self):
            data["z"] = 2.0
            return x

    data[Key()] = 1.0
    data["x"] = 1.0
    return lambda: PySolution.from_dict(data, env, None, None, None, None, None, None)


def _sample_with_a_key_that_rebuilds(env):
    # The dict is rebuilt to its old size with its entries at other places:
    # the walk finds no item where the next should be, and "y" was not read.
    x = PyVariable("x", PyVtype.Real, env=env)
    PyVariable("y", PyVtype.Real, env=env)
    data = {}

    class Key:
        @property
        def _v(self):
            data.clear()
            data[self] = 1.0
            data["y"] = 2.0
            return x

    data["p"] = 0.0
    data[Key()] = 1.0
    data["y"] = 5.0
    del data["p"]
    return lambda: PySolution.from_dict(data, env, None, None, None, None, None, None)


def _flags_with_a_flag_that_clears(env):
    PyVariable("x", PyVtype.Real, env=env)
    flags = {}
    # Read as a boolean through its `__bool__`, as NumPy's boolean scalar is.
    flag_class = type("numpy.bool_", (), {"__bool__": lambda self: flags.clear() or True})
    flags["c"] = flag_class()
    flags["d"] = True
    return lambda: PySolution([{"x": 1.0}], None, None, None, None, [flags], None, None, None, env, None, None)


SIZE_CHANGED = "dictionary changed size during iteration"


@pytest.mark.parametrize("make, text", [
    (_counts_with_a_count_that_clears, SIZE_CHANGED),
    (_counts_with_a_count_that_adds, SIZE_CHANGED),
    (_sample_with_a_key_that_adds, SIZE_CHANGED),
    (_flags_with_a_flag_that_clears, SIZE_CHANGED),
    (_sample_with_a_key_that_rebuilds, "dictionary keys changed during iteration"),
])
def test_a_dict_that_changes_before_its_last_item_is_read_is_refused(make, text):
    call = make(PyEnvironment())
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == text
