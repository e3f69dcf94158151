"""PyModelMetadata (a shared map of Python objects) and PyModelSpecs."""
import gc
import sys

import pytest

import _ov
from _ov import PyCtype, PyModel, PyModelMetadata, PyModelSpecs, PySense, PyVtype

N = None


# Metadata

def test_metadata_basics():
    md = PyModelMetadata()
    assert len(md) == 0 and str(md) == "{}" and repr(md) == "{}"
    md["a"] = 1
    assert str(md) == "{'a': '1'}"
    assert md.get_item("a") == 1 and "a" in md and md.to_dict() == {"a": 1}
    assert md["missing"] is None and md.get_item("missing") is None
    del md["missing"]
    md.del_item("missing")
    md.set_item("a", 2)
    assert len(md) == 1 and md["a"] == 2
    del md["a"]
    assert len(md) == 0


@pytest.mark.parametrize("op", [
    lambda md: md[1],
    lambda md: 1 in md,
    lambda md: md.__setitem__(1, 2),
    lambda md: md.get_item(1),
    lambda md: md.del_item(1),
])
def test_metadata_key_must_be_str(op):
    with pytest.raises(TypeError, match="^argument 'key'"):
        op(PyModelMetadata())


def test_metadata_text():
    md = PyModelMetadata()
    md["m"] = "line1\nline2"

    class Bad:
        def __str__(self):
            raise RuntimeError

    md["b"] = Bad()
    unraisable = []
    hook, sys.unraisablehook = sys.unraisablehook, unraisable.append
    try:
        text = str(md)
    finally:
        sys.unraisablehook = hook
    assert "'m': 'line1\nline2'" in text and "'b': '<unprintable Bad object>'" in text
    assert len(unraisable) == 1 and unraisable[0].exc_type is RuntimeError


def test_metadata_long_first_item():
    md = PyModelMetadata()
    md["k"] = "v" * 80
    assert str(md) == "{\n  'k': '" + "v" * 80 + "'}"
    md = PyModelMetadata()
    md["k"] = "v" * 71  # the item is 79 bytes: it stays on the first line
    assert str(md) == "{'k': '" + "v" * 71 + "'}"


def test_metadata_wrapping():
    md = PyModelMetadata()
    for i in range(40):
        md[f"key{i}"] = i
    lines = str(md).split("\n")
    assert len(lines) > 1
    assert all(l.startswith("  ") for l in lines[1:])
    assert all(l.endswith(",") for l in lines[:-1]) and lines[-1].endswith("}")
    assert all(len(l) <= 81 for l in lines)
    assert lines[0].startswith("{'")


def test_metadata_shared_and_independent_dict():
    m = PyModel("m", PySense.Min, None)
    a, b = m._metadata, m._metadata
    assert a is not b
    a["k"] = [1]
    assert b["k"] == [1]
    d = a.to_dict()
    d["other"] = 1
    assert "other" not in a and d["k"] is a["k"]


def test_metadata_python_code_reaching_the_same_map():
    m = PyModel("m", PySense.Min, None)

    class Sneaky:
        def __str__(self):
            # Runs while the text is being built: the map must be unlocked.
            m._metadata["seen"] = 1
            return "sneaky"

        def __del__(self):
            m._metadata["deleted"] = len(m._metadata)

    m._metadata["s"] = Sneaky()
    assert "'s': 'sneaky'" in str(m._metadata)
    m._metadata["s"] = 0
    gc.collect()
    assert "deleted" in m._metadata


def test_metadata_refcounts():
    md = PyModelMetadata()
    v = object()
    before = sys.getrefcount(v)
    md["v"] = v
    md["v"] = v
    assert sys.getrefcount(v) == before + 1
    del md["v"]
    assert sys.getrefcount(v) == before


def test_metadata_subclass():
    class Mine(PyModelMetadata):
        pass

    md = Mine()
    md["a"] = 1
    m = PyModel("m", PySense.Min, None)
    m._metadata = md
    assert m._metadata["a"] == 1


# Specifications

def test_specs_unset():
    s = PyModelSpecs(N, N, N, N, N, N)
    assert (s.sense, s.vtypes, s.constraints, s.max_degree, s.max_constraint_degree, s.max_num_variables) == (N,) * 6
    assert str(s) == repr(s) == ("ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
                                 "max_constraint_degree=None, max_num_variables=None)")
    with pytest.raises(TypeError):
        PyModelSpecs()


def test_specs_sets():
    s = PyModelSpecs(PySense.Max, [PyVtype.Integer, PyVtype.Binary, PyVtype.Binary], [PyCtype.Inequality], 2, 1, 9)
    assert s.vtypes == [PyVtype.Binary, PyVtype.Integer]
    assert s.constraints == [PyCtype.Inequality, PyCtype.LessEqual, PyCtype.GreaterEqual]
    assert str(s) == ("ModelSpecs(sense=Maximize, vtype=Binary | Integer, constraints=Inequality | LessEqual | "
                      "GreaterEqual, max_degree=2, max_constraint_degree=1, max_num_variables=9)")
    e = PyModelSpecs(N, [], N, N, N, N)
    assert e.vtypes == [] and "vtype=," in str(e)


@pytest.mark.parametrize("args,name", [
    ((N, "Binary", N, N, N, N), "vtypes"),
    ((N, N, "Equality", N, N, N), "constraints"),
    ((N, N, N, 2.5, N, N), "max_degree"),
    ((0, N, N, N, N, N), "sense"),
    ((N, [PyCtype.Equality], N, N, N, N), "vtypes"),
])
def test_specs_argument_errors(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        PyModelSpecs(*args)


def test_specs_negative_number_is_overflow():
    with pytest.raises(OverflowError) as info:
        PyModelSpecs(N, N, N, -1, N, N)
    assert "max_degree" not in str(info.value)


def test_specs_satisfies():
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = x * y
    a = m.get_specs()
    assert a.satisfies(PyModelSpecs(N, N, N, N, N, N))
    assert a.satisfies(PyModelSpecs(N, N, N, 2, N, N))
    assert not a.satisfies(PyModelSpecs(N, N, N, 1, N, N))
    assert not a.satisfies(PyModelSpecs(N, [PyVtype.Integer], N, N, N, N))
    assert not a.satisfies(PyModelSpecs(PySense.Max, N, N, N, N, N))
    u = PyModelSpecs(N, N, N, N, N, N)
    b = PyModelSpecs(N, N, N, 5, N, N)
    assert not u.satisfies(b) and b.satisfies(u)
    assert m.get_specs().satisfies(PyModelSpecs(N, N, [PyCtype.Unconstrained], N, N, N))
    m.add_constraint(x <= 1)
    assert not m.get_specs().satisfies(PyModelSpecs(N, N, [PyCtype.Unconstrained], N, N, N))

    class Holder:
        _sp = b

    assert u.satisfies(Holder()) is False
    with pytest.raises(TypeError, match=r"^argument 'other': Expected \(Py\)ModelSpecs$"):
        u.satisfies({})
