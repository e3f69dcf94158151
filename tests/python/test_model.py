"""PyModel: construction, properties and views, objective and sense, copies,
comparison, hashing, encoding, capsules, variables, constraints,
substitution and specifications."""
import sys

import numpy as np
import pytest

import _ov
from _ov import (PyConstraint, PyConstraintCollection, PyCtype, PyEnvironment, PyExpression, PyModel,
                 PyModelMetadata, PyModelSpecs, PySense, PyUnbounded, PyVtype)


@pytest.fixture
def m():
    return PyModel("m", PySense.Min, None)


def lin(e):
    return sorted((v.name, b) for v, b in e.linear_items())


def small(m):
    """Sense Min, objective x*y over binaries, constraints x + y <= 1 and x == 1."""
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = x * y
    m.add_constraint(x + y <= 1)
    m.add_constraint(x == 1)
    return x, y


# Construction and properties

def test_constructor_requires_three_arguments():
    with pytest.raises(TypeError):
        PyModel()


def test_new_models_get_new_inactive_environments():
    a = PyModel(None, PySense.Min, None)
    b = PyModel(None, PySense.Min, None)
    assert a.name == "unnamed"
    assert a.environment.id != b.environment.id
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
        PyEnvironment._from_ctx()


def test_active_environment_and_explicit_env():
    e, f = PyEnvironment(), PyEnvironment()
    with e:
        assert PyModel("a", PySense.Max, None).environment.id == e.id
        assert PyModel("a", PySense.Max, f).environment.id == f.id


@pytest.mark.parametrize("args,name", [
    (("n", 0, None), "sense"),
    ((3, PySense.Min, None), "name"),
    (("n", PySense.Min, 5), "env"),
])
def test_constructor_argument_errors(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        PyModel(*args)


def test_name_and_sense_properties(m):
    m.name = ""
    assert m.name == ""
    m.sense = PySense.Max
    assert m.sense == PySense.Max
    for attr in ("name", "sense", "objective", "constraints", "_metadata"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(m, attr)


@pytest.mark.parametrize("value,offset", [(5, 5.0), (-0.0, 0.0), (2.5, 2.5)])
def test_objective_from_number(m, value, offset):
    m.objective = value
    assert m.objective.get_offset() == offset
    assert str(m.objective.get_offset()) == str(offset)


def test_objective_view_and_variable(m):
    x = m.add_variable("x")
    m.objective = x
    assert lin(m.objective) == [("x", 1.0)]
    o = m.objective
    y = m.add_variable("y")
    o += y
    assert lin(m.objective) == [("x", 1.0), ("y", 1.0)]
    assert m.objective is not m.objective


def test_objective_of_other_environment_is_stored(m):
    e = PyExpression(PyEnvironment()) + 1.0
    m.objective = e
    assert m.objective.get_offset() == 1.0


def test_assigned_collection_is_copied(m):
    x = m.add_variable("x")
    cc = PyConstraintCollection()
    cc.add_constraint(x <= 1, "a")
    m.constraints = cc
    cc.add_constraint(x >= 0, "n")
    assert m.num_constraints == 1
    assert len(m.constraints) == 1


def test_num_variables_counts_used_variables_only(m):
    x = m.add_variable("x")
    m.add_variable("unused")
    m.objective = 2 * x
    assert m.num_variables == 1
    assert m.environment.num_variables == 2


def test_metadata_assignment_shares_map(m):
    md = PyModelMetadata()
    m._metadata = md
    md["k"] = 1
    assert m._metadata["k"] == 1
    with pytest.raises(TypeError, match="^argument 'metadata'"):
        m._metadata = {}


# Self views never wait on the model's own lock

def test_own_views_as_operands(m):
    x, y = small(m)
    m.objective += m.objective
    assert m.objective.get_quadratic(x, y) == 2.0
    m.objective = m.objective
    m.add_objective(m.objective)
    assert m.objective.get_quadratic(x, y) == 4.0
    m.constraints = m.constraints
    assert m.num_constraints == 2
    assert m.add_constraints(m.constraints, "p") == ["pc0", "pc1"]
    cs = m.constraints
    cs += [x <= 1]
    assert m.num_constraints == 5
    m.substitute(y, m.objective)
    assert m.num_constraints == 5


def test_constraints_view_inplace_add_of_itself(m):
    x = m.add_variable("x")
    m.add_constraint(x <= 1, "a")
    v = m.constraints
    with pytest.raises(_ov.PyDuplicateConstraintNameError):
        v += m.constraints
    assert m.num_constraints == 1


# Objective and sense methods

def test_set_objective_and_sense(m):
    x = m.add_variable("x")
    m.set_objective(3 * x)
    assert m.sense == PySense.Min
    m.set_objective(2, PySense.Max)
    assert m.sense == PySense.Max
    assert m.objective.get_offset() == 2.0 and lin(m.objective) == []
    m.set_sense(PySense.Min)
    assert m.sense == PySense.Min
    with pytest.raises(TypeError, match="^argument 'sense'"):
        m.set_sense(1)


def test_add_objective(m):
    x = m.add_variable("x")
    m.objective = 2 * x + 1
    with pytest.raises(TypeError, match="^argument 'expression'"):
        m.add_objective(x)
    other = PyModel("o", PySense.Min, None)
    z = other.add_variable("z")
    with pytest.raises(_ov.PyDifferentEnvsError, match="^different environments encountered$"):
        m.add_objective(PyExpression(other.environment) + z)
    assert lin(m.objective) == [("x", 2.0)]


def test_set_objective_removed_variable(m):
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = x + y
    m.substitute(x, y)
    before = str(m.objective)
    with pytest.raises(_ov.PyVariableNotExistingError):
        m.set_objective(x, PySense.Max)
    assert str(m.objective) == before and m.sense == PySense.Min


# Copies, comparison, hashing, text

def test_deep_clone(m):
    small(m)
    m._metadata["k"] = 1
    c = m.deep_clone()
    assert c.environment.id != m.environment.id
    assert len(c._metadata) == 0
    assert c.equal_contents(m) and m.equal_contents(c)


@pytest.mark.parametrize("change", [
    lambda o: setattr(o, "name", "other"),
    lambda o: setattr(o, "sense", PySense.Max),
])
def test_equal_contents_and_hash_follow_name_and_sense(m, change):
    small(m)
    o = m.deep_clone()
    h = m.hash()
    change(o)
    assert not m.equal_contents(o)
    assert o.hash() != h


def test_metadata_takes_no_part(m):
    small(m)
    o = m.deep_clone()
    h = m.hash()
    m._metadata["k"] = 1
    assert m.equal_contents(o) and m.hash() == h


def test_hash_agrees_with_python_hash(m):
    small(m)
    h = m.hash()
    assert 0 <= h < 2 ** 64
    signed = h - 2 ** 64 if h >= 2 ** 63 else h
    assert hash(m) == (-2 if signed == -1 else signed)
    assert {m: 1}[m] == 1


def test_equal_contents_argument(m):
    class Holder:
        def __init__(self, model):
            self._m = model
    assert m.equal_contents(Holder(m.deep_clone()))
    with pytest.raises(TypeError, match=r"^argument 'other': Expected \(Py\)Model$"):
        m.equal_contents({})


def test_text(m):
    small(m)
    assert repr(m).startswith("Model(name=m, sense=Minimize, objective=")
    assert str(m).startswith("Model: m\nMinimize\n")


# Encoding and capsules

@pytest.mark.parametrize("kwargs", [{}, {"compress": None}, {"compress": False}, {"level": None}, {"level": 5}])
def test_encode_decode_round_trip(m, kwargs):
    small(m)
    m._metadata["k"] = 1
    d = PyModel.decode(m.encode(**kwargs))
    assert d.equal_contents(m) and len(d._metadata) == 0
    assert PyModel.deserialize(m.serialize(**kwargs)).equal_contents(m)


def test_encode_options(m):
    small(m)
    assert m.encode(level=None) == m.encode(level=3) == m.encode()
    assert m.encode(None) == m.encode(False)
    with pytest.raises(TypeError, match="^argument 'compress'"):
        m.encode(1)


def test_decode_errors(m):
    with pytest.raises(TypeError, match="^argument 'data'"):
        PyModel.decode(bytearray(m.encode()))
    with pytest.raises(_ov.PyDecodeError, match="^decoding failed: "):
        PyModel.decode(bytes([7]))


def test_capsules(m):
    pair = m._to_capsule()
    assert isinstance(pair, tuple) and len(pair) == 2
    twin = PyModel._from_capsule(pair)
    twin.name = "renamed"
    twin._metadata["k"] = 2
    twin.objective = 4
    assert m.name == "renamed" and m._metadata["k"] == 2 and m.objective.get_offset() == 4.0
    with pytest.raises(ValueError):
        PyModel._from_capsule(pair[::-1])
    with pytest.raises(TypeError, match="^argument 'capsule'"):
        PyModel._from_capsule(list(pair))
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        PyModel._from_capsule(pair + pair[:1])


# Variables

def test_add_variable(m):
    x = m.add_variable("x")
    assert x.vtype == PyVtype.Binary and x.bounds.lower == 0 and x.bounds.upper == 1
    with pytest.raises(_ov.PyVariableExistsError):
        m.add_variable("x")
    assert m.add_variable_with_fallback("x").name.startswith("x_")
    with pytest.raises(_ov.PyVariableCreationError):
        m.add_variable("b", lower=0.0)
    r = m.add_variable("r", PyVtype.Real, lower=-1.5)
    assert r.bounds.lower == -1.5
    s = m.add_variable("s", PyVtype.Real, None, None)
    t = m.add_variable("t", PyVtype.Real)
    assert str(s.bounds) == str(t.bounds)
    u = m.add_variable("u", PyVtype.Real, PyUnbounded, 3)
    assert u.bounds.upper == 3
    with pytest.raises(_ov.PyVariableNamesError):
        m.add_variable("1x")
    with pytest.raises(TypeError, match="^argument 'vtype'"):
        m.add_variable("v", 0)
    with pytest.raises(_ov.PyOrvoModelError, match="^Expected float, None, or 'Unbounded'$"):
        m.add_variable("w", PyVtype.Real, "low")


@pytest.mark.parametrize("method,args,made", [
    ("add_variable", ("z",), "z"),
    ("add_variable_with_fallback", ("z",), "z"),
    ("add_variables", ("z", 2), "z0"),
])
def test_add_variable_refuses_inverted_binary(m, method, args, made):
    with pytest.raises(_ov.PyUnsupportedOperationError) as direct:
        _ov.PyVariable("z", PyVtype.InvertedBinary)
    with pytest.raises(_ov.PyUnsupportedOperationError) as e:
        getattr(m, method)(*args, PyVtype.InvertedBinary)
    assert str(e.value) == str(direct.value)
    # Inverted binaries are not counted, so look the name up.
    with pytest.raises(_ov.PyVariableNotExistingError):
        m.get_variable(made)


@pytest.mark.parametrize("shape,names,dims", [
    ((2, 3), ["x0,0", "x0,1", "x0,2", "x1,0", "x1,1", "x1,2"], (2, 3)),
    (3, ["x0", "x1", "x2"], (3,)),
    ((), ["x"], ()),
    ((2, 0), [], (2, 0)),
])
def test_add_variables_shapes(m, shape, names, dims):
    a = m.add_variables("x", shape)
    assert isinstance(a, np.ndarray) and a.dtype == object and a.shape == dims
    flat = list(a.flat)
    assert [v.name for v in flat] == names
    assert [v.id for v in flat] == sorted(v.id for v in flat)
    assert m.environment.num_variables == len(names)


def test_add_variables_failures(m):
    with pytest.raises(_ov.PyInternalPanicError, match="^internal panic: cannot create variable: "):
        m.add_variables("x", (2, 2), delimiter="-")
    assert m.environment.num_variables == 0
    assert [v.name for v in m.add_variables("x", (2,), delimiter="-")] == ["x0", "x1"]
    m.add_variable("a1")
    with pytest.raises(_ov.PyInternalPanicError):
        m.add_variables("a", (2,))
    assert "a0" in m.environment
    b = m.add_variables("b", (2,), with_fallback=True)
    assert b[1].name == "b1"
    c = m.add_variables("a", (2,), with_fallback=True)
    assert c[0].name.startswith("a0_") and c[1].name.startswith("a1_")


@pytest.mark.parametrize("kwargs,name", [
    ({"shape": "ab"}, "shape"),
    ({"shape": 2, "with_fallback": None}, "with_fallback"),
    ({"shape": 2, "delimiter": 1}, "delimiter"),
    ({"shape": -1}, "shape"),
])
def test_add_variables_argument_errors(m, kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        m.add_variables("q", **kwargs)
    assert m.environment.num_variables == 0


def test_add_variables_refcounts(m):
    a = m.add_variables("x", (3,))
    control = np.empty(1, dtype=object)
    control[0] = object()
    # Only the array holds an element.
    assert sys.getrefcount(a[0]) == sys.getrefcount(control[0])


def test_variable_lookup(m):
    x = m.add_variable("x")
    y = m.add_variable("y")
    z = m.add_variable("z", PyVtype.Integer, 0, 4)
    assert m.get_variable("y").id == y.id
    with pytest.raises(_ov.PyVariableNotExistingError):
        m.get_variable("nope")
    assert m.vtypes() == [] and m.variables() == []
    m.objective = y + x
    m.add_constraint(z <= 1)
    m.add_variable("u")
    assert [v.name for v in m.variables()] == ["x", "y", "z"]
    assert m.vtypes() == [PyVtype.Binary, PyVtype.Integer]
    assert m.get_variable("y") is not m.get_variable("y")


# Constraints

def test_add_constraint_key_rule(m):
    x = m.add_variable("x")
    y = m.add_variable("y")
    c = x + y <= 3
    m.add_constraint(c)
    m.add_constraint(x >= 0)
    assert [k for k, _ in m.constraints] == ["c0", "c1"]
    m.add_constraint(c, "cap")
    assert m.constraints["cap"].name == "cap" and c.name != "cap"
    for bad in ("nan_rule", "", "1a", "Inf"):
        with pytest.raises(_ov.PyIllegalConstraintNameError, match="^constraint name invalid: "):
            m.add_constraint(c, bad)
    with pytest.raises(_ov.PyDuplicateConstraintNameError, match="^duplicate constraint name: cap$"):
        m.add_constraint(c, "cap")


def test_unnamed_constraint_key_taken():
    m = PyModel(None, PySense.Min, None)
    x = m.add_variable("x")
    m.add_constraint(x <= 1, "c1")
    with pytest.raises(_ov.PyDuplicateConstraintNameError):
        m.add_constraint(x <= 2)


def test_add_constraints_naming(m):
    x = m.add_variable("x")
    c1, c2 = x <= 1, x >= 0
    assert m.add_constraints([c1, c2], "k") == ["k_0", "k_1"]
    cc = PyConstraintCollection()
    cc.add_constraint(c1, "a")
    cc.add_constraint(c2, "b")
    assert m.add_constraints(cc, "k") == ["ka", "kb"]
    assert m.add_constraints([("first", c1), c2], "n") == ["n_first", "n_1"]
    assert m.add_constraints([("first", c1), (c2, "second")], None) == ["first", "second"]
    assert m.add_constraints([c1, c2], ["u", "v"]) == ["u", "v"]
    assert m.add_constraints(np.array([c1, c2], dtype=object), "arr") == ["arr_0", "arr_1"]
    assert m.add_constraints(np.array([c1], dtype=object), ["w"]) == ["w"]


@pytest.mark.parametrize("make,text", [
    (lambda cs, cc: (cs, ["u"]), "internal OrvoModel error: 'names and constraints must have the same length "
                                 "(got 1, expected 2)'"),
    (lambda cs, cc: (cc, ["u"]), "internal OrvoModel error: 'names sequence is not allowed when constraints are "
                                 "provided as ConstraintCollection or as a sequence of (name, constraint)/"
                                 "(constraint, name) \nitems'"),
    (lambda cs, cc: ([("a", cs[0])], ["u"]), None),
])
def test_add_constraints_name_errors(m, make, text):
    x = m.add_variable("x")
    cs = [x <= 1, x >= 0]
    cc = PyConstraintCollection()
    cc.add_constraint(cs[0], "a")
    with pytest.raises(_ov.PyOrvoModelError) as info:
        m.add_constraints(*make(cs, cc))
    if text is not None:
        assert str(info.value) == text
    assert m.num_constraints == 0


def test_add_constraints_stops_at_first_failure(m):
    x = m.add_variable("x")
    with pytest.raises(_ov.PyDuplicateConstraintNameError):
        m.add_constraints([x <= 1, PyConstraint(x, 2, _ov.PyComparator.Le, "c0"), x <= 3], None)
    assert [k for k, _ in m.constraints] == ["c0"]


def test_add_constraints_array_errors(m):
    x = m.add_variable("x")
    with pytest.raises(_ov.PySampleColCreationError) as info:
        m.add_constraints(np.array([x <= 1, 5], dtype=object), None)
    assert isinstance(info.value.__cause__, TypeError)
    assert m.num_constraints == 0
    for bad in (np.array([[x <= 1]], dtype=object), np.array([1.0, 2.0])):
        with pytest.raises(TypeError, match="^argument 'constraints'"):
            m.add_constraints(bad, None)
    with pytest.raises(TypeError):
        m.add_constraints([x <= 1])


# Substitution and specifications

def test_substitute(m):
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = 2 * x
    m.add_constraint(x + y <= 1, "a")
    m.substitute(x, y)
    assert "x" not in m.environment
    assert lin(m.objective) == [("y", 2.0)]
    assert lin(m.constraints["a"].lhs) == [("y", 2.0)]
    z = m.add_variable("z")
    m.substitute(y, y + z)
    assert "y" in m.environment
    with pytest.raises(TypeError, match="^argument 'replacement'"):
        m.substitute(z, 2.0)
    other = PyModel("o", PySense.Min, None).add_variable("o")
    with pytest.raises(_ov.PyDifferentEnvsError):
        m.substitute(z, other)


def test_get_specs_and_satisfies(m):
    small(m)
    s = m.get_specs()
    assert s.sense == PySense.Min
    assert s.vtypes == [PyVtype.Binary]
    assert s.constraints == [PyCtype.Equality, PyCtype.LessEqual]
    assert (s.max_degree, s.max_constraint_degree, s.max_num_variables) == (2, 1, 2)
    N = None
    assert m.satisfies(PyModelSpecs(N, N, N, 2, N, N))
    assert not m.satisfies(PyModelSpecs(N, N, N, 1, N, N))
    assert not m.satisfies(PyModelSpecs(PySense.Max, N, N, N, N, N))
    assert m.satisfies(PyModelSpecs(N, N, [PyCtype.Inequality, PyCtype.Equality], N, N, N))
    assert not m.satisfies(PyModelSpecs(N, N, [PyCtype.Equality], N, N, N))
    m.add_variable("later")
    assert m.get_specs().max_num_variables == 2
    assert s.max_num_variables == 2
    with pytest.raises(TypeError, match="^argument 'specs'"):
        m.satisfies({})


def test_constant_model_satisfies_everything_but_sense(m):
    N = None
    m.objective = 3
    assert m.satisfies(PyModelSpecs(N, [], [PyCtype.Unconstrained], 0, 0, 0))
    assert m.satisfies(PyModelSpecs(PySense.Min, N, N, N, N, N))
    assert not m.satisfies(PyModelSpecs(PySense.Max, N, N, N, N, N))


def test_refcounts_stay_put(m):
    x = m.add_variable("x")
    c = x <= 1
    before = (sys.getrefcount(x), sys.getrefcount(c), sys.getrefcount(m))
    for _ in range(5):
        m.objective = x
        m.add_constraints([c], "r" + str(_))
        m.constraints
        m.objective
        m.get_specs()
    assert (sys.getrefcount(x), sys.getrefcount(c), sys.getrefcount(m)) == before


# Substituting in a model gives every expression what substituting in it
# alone gives (terms, zero biases, parts, texts), whether or not it holds the
# target; the environment then lists the remaining variables in their order,
# the removed ones gone from the front, the middle and the back, and a new
# variable takes the next id.
def test_substitute_in_turn_matches_each_expression_and_keeps_the_order():
    m = PyModel("m", PySense.Min, None)
    v = [m.add_variable(f"v{i}", PyVtype.Integer) for i in range(10)]
    fresh = [m.add_variable(f"w{i}", PyVtype.Integer) for i in range(3)]
    m.objective = 3 * v[1] * v[1] + v[0] * v[2] + v[9] + 1
    zero = v[3] + v[4] - v[4]
    m.add_constraint(v[0] + v[3] <= 1, "a")
    m.add_constraint(zero <= 2, "b")
    m.add_constraint(v[3] * v[4] + 2 * v[5] >= 0, "c")
    m.add_constraint(v[5] * v[6] * v[7] == 1, "d")
    m.add_constraint(v[9] - v[8] <= 0, "e")
    for target, replacement in [(v[0], fresh[0] + 1), (v[5], 2 * fresh[1]), (v[9], fresh[2] * fresh[0]),
                                (v[4], v[3])]:
        expected = [m.objective.substitute(target, replacement)]
        expected += [c.lhs.substitute(target, replacement) for _, c in m.constraints]
        m.substitute(target, replacement)
        got = [m.objective] + [c.lhs for _, c in m.constraints]
        assert [str(e) for e in got] == [str(e) for e in expected]
        assert [[(x.name, b) for x, b in e.linear_items()] for e in got] == \
            [[(x.name, b) for x, b in e.linear_items()] for e in expected]
        assert [e.encode(False) for e in got] == [e.encode(False) for e in expected]
    kept = ["v1", "v2", "v3", "v6", "v7", "v8", "w0", "w1", "w2"]
    assert [x.name for x in m.environment.variables()] == kept
    assert m.add_variable("late").id == 13
    assert [x.name for x in m.environment.variables()] == kept + ["late"]
    assert m.get_variable("v8").name == "v8" and "v9" not in m.environment


# A variable that a replacement brought in is substituted in turn; between
# substitutions the model changes in the other ways too (a constraint
# holding the next target added, the objective grown in place through its
# view, a constraint replaced, one removed so that the later ones move up, a
# constraint with a stored zero bias added, a copy taken): each substitution
# still gives every expression what substituting in it alone gives.
def test_substitute_in_turn_sees_every_change_between_calls():
    m = PyModel("m", PySense.Min, None)
    v = [m.add_variable(f"v{i}", PyVtype.Integer) for i in range(9)]
    w = [m.add_variable(f"w{i}", PyVtype.Integer) for i in range(6)]
    m.objective = v[0] + 0.0
    for i in range(6):
        m.add_constraint(v[i] + 2 * v[i + 1] <= 1, f"c{i}")

    def grow_objective():
        view = m.objective
        view += 3 * v[2]
        assert "v2" in str(m.objective)

    def replace_c3():
        m.constraints["c3"] = v[6] - v[5] == 0

    copies = []
    steps = [
        (lambda: None, v[0], w[0]),
        (lambda: None, w[0], w[1] - 1),
        (lambda: m.add_constraint(v[1] * v[7] >= 0, "n"), v[7], w[1] + 1),
        (grow_objective, v[2], v[3]),
        (replace_c3, v[6], 2 * w[2]),
        (lambda: m.constraints.remove("c1"), v[5], w[3]),
        (lambda: m.add_constraint(v[3] + v[8] - v[8] <= 2, "z"), v[1], w[4] * w[1]),
        (lambda: copies.append(m.deep_clone()), v[3], w[5]),
        (lambda: m.add_constraint(w[5] * w[5] <= 4, "q"), w[5], w[5] + w[1]),
        (lambda: None, w[5], v[4]),
    ]

    def substitute_and_compare(m, target, replacement):
        expected = [m.objective.substitute(target, replacement)]
        expected += [c.lhs.substitute(target, replacement) for _, c in m.constraints]
        m.substitute(target, replacement)
        got = [m.objective] + [c.lhs for _, c in m.constraints]
        assert [e.encode(False) for e in got] == [e.encode(False) for e in expected]
        assert [str(e) for e in got] == [str(e) for e in expected]

    for change, target, replacement in steps:
        change()
        substitute_and_compare(m, target, replacement)
    assert [k for k, _ in m.constraints] == ["c0", "c2", "c3", "c4", "c5", "n", "z", "q"]
    copy = copies[0]
    substitute_and_compare(copy, copy.get_variable("v3"), copy.get_variable("w5") + 1)
    substitute_and_compare(copy, copy.get_variable("v4"), copy.get_variable("w5"))
    with pytest.raises(_ov.PyVariableNotExistingError):
        m.substitute(v[0], w[1])
