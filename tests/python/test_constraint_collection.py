"""PyConstraintCollection and its iterator: insertion, removal, item access,
equality, iteration snapshots, text, encoding and capsules."""
import numpy as np
import pytest

import _ov
from _ov import (PyComparator, PyConstraint, PyConstraintCollection, PyEnvironment, PyModel, PySense,
                 PyVariable, PyVtype)


@pytest.fixture
def y(env):
    return PyVariable("y", PyVtype.Integer, env=env)


@pytest.fixture
def c(x, y):
    cc = PyConstraintCollection()
    cc.add_constraint(x + y <= 3, "a")
    cc.add_constraint(x == 1, "b")
    cc.add_constraint(y >= 0, "d")
    return cc


def keys(cc):
    return [k for k, _ in cc]


def test_constructor_and_empty(c):
    cc = PyConstraintCollection()
    assert len(cc) == 0 and not cc
    assert list(cc.items()) == [] and list(cc) == []
    with pytest.raises(StopIteration):
        next(iter(cc))
    with pytest.raises(TypeError):
        PyConstraintCollection(1)
    with pytest.raises(TypeError):
        hash(cc)


def test_add_constraint_key_rule(x, y):
    cc = PyConstraintCollection()
    c = x + y <= 3
    assert cc.add_constraint(c, None) == "c0"
    assert cc.add_constraint(x >= 0, None) == "c1"
    assert cc.add_constraint(c, "cap") == "cap"
    assert c.name != "cap" and cc["cap"].name == "cap"
    with pytest.raises(_ov.PyDuplicateConstraintNameError, match="^duplicate constraint name: cap$"):
        cc.add_constraint(c, "cap")
    with pytest.raises(_ov.PyIllegalConstraintNameError):
        cc.add_constraint(c, "nanx")
    with pytest.raises(TypeError, match="^argument 'name'"):
        cc.add_constraint(c, 1)
    with pytest.raises(TypeError):
        cc.add_constraint(c)


def test_inplace_add(x, y):
    cc = PyConstraintCollection()
    same = cc
    cc += x <= 1
    cc += (y >= 2, "named")
    cc += [x == 0, y <= 4]
    assert cc is same
    assert keys(cc) == ["c0", "named", "c2", "c3"]
    with pytest.raises(TypeError):
        cc += 5
    with pytest.raises(_ov.PyDuplicateConstraintNameError):
        cc += (x <= 1, "named")


def test_add_constraints_batches(c, x):
    cc = PyConstraintCollection()
    assert cc.add_constraints(c, "p") == ["pa", "pb", "pd"]
    assert cc.add_constraints([x <= 1], ["u"]) == ["u"]
    assert cc.add_constraints(np.array([x <= 0], dtype=object), None) == ["c4"]
    with pytest.raises(TypeError, match="^argument 'constraints'"):
        cc.add_constraints("ab", None)


def test_collection_into_itself_is_refused(c):
    # The receiver is borrowed exclusively, so no variant can read it.
    with pytest.raises(TypeError, match="^argument 'constraints': failed to extract enum ConstraintsIn"):
        c.add_constraints(c, None)
    with pytest.raises(TypeError):
        c += c
    assert keys(c) == ["a", "b", "d"]


def test_stored_constraints_are_copies(x):
    cc = PyConstraintCollection()
    con = x <= 1
    cc.add_constraint(con, "a")
    con.name = "renamed"
    assert cc["a"].name == "a"


def test_remove_get_and_assignment(c, x):
    c.remove("b")
    assert keys(c) == ["a", "d"]
    with pytest.raises(_ov.PyNoConstraintForKeyError):
        c.remove("b")
    with pytest.raises(_ov.PyNoConstraintForKeyError):
        c.get("b")
    with pytest.raises(_ov.PyNoConstraintForKeyError):
        c["b"]
    with pytest.raises(TypeError, match="^argument 'key'"):
        c[1]
    n = PyConstraint(x, 0, PyComparator.Le, "n")
    c["a"] = n
    assert keys(c) == ["a", "d"] and c["a"].name == "n"
    with pytest.raises(_ov.PyNoConstraintForKeyError):
        c["zz"] = n
    with pytest.raises(TypeError, match="^argument 'constr'"):
        c["a"] = 5
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del c["a"]
    got = c.get("d")
    got.name = "renamed"
    assert c.get("d").name == "d"


def test_ctypes_and_equality(c, x):
    assert c.ctypes() == [PyComparator.Le, PyComparator.Eq, PyComparator.Ge]
    d = PyConstraintCollection()
    d.add_constraints(c, None)
    assert c == d and c.equal_contents(d) and not (c != d)
    d.remove("a")
    assert c != d and not c.equal_contents(d)
    assert (c == 5) is False
    with pytest.raises(TypeError, match=r"^argument 'other': Expected \(Py\)ConstraintCollection$"):
        c.equal_contents(5)


def test_iteration_is_a_snapshot(c, x):
    it = iter(c)
    assert iter(it) is it
    c.add_constraint(x <= 0, "late")
    c.remove("b")
    got = [k for k, _ in it]
    assert got == ["a", "b", "d"]
    with pytest.raises(StopIteration):
        next(it)
    k, con = next(iter(c))
    con.name = "changed"
    assert c.get(k).name == k
    assert isinstance(dict(c.items())["a"], PyConstraint)
    with pytest.raises(TypeError):
        _ov.PyConstraintCollectionIterator()


def test_str(c):
    assert "a: x + y <= 3" in str(c)


@pytest.mark.parametrize("args", [(), (True, 3), (None,), (False,), (True, None)])
def test_encode_round_trip(c, env, args):
    blob = c.encode(*args)
    d = PyConstraintCollection.decode(blob, env)
    assert keys(d) == keys(c) and c.equal_contents(d) and c == d
    e = PyConstraintCollection.deserialize(c.serialize(*args), env.encode())
    assert c.equal_contents(e) and not (c == e)


def test_decode_with_environment_bytes_makes_one_environment(c, env):
    blob, env_blob = c.encode(), env.encode()
    before = PyEnvironment().id
    d = PyConstraintCollection.decode(blob, env_blob)
    assert PyEnvironment().id == before + 2
    with pytest.raises(_ov.PyDecodeError):
        PyConstraintCollection.decode(bytes([7]), bytes([7]))
    assert len(d) == len(c)


def test_encode_options(c):
    assert c.encode() == c.encode(True, 3) and c.encode(level=None) == c.encode(level=3)
    assert c.encode(None) == c.encode(False)
    with pytest.raises(TypeError, match="^argument 'compress'"):
        c.encode("yes")


def test_assigned_items_survive_encoding(c, x, env):
    # Entries are stored under their keys: none is lost or moved to another
    # key, also when two entries hold constraints of one name.
    c["a"] = PyConstraint(x, 0, PyComparator.Le, "n")
    c["d"] = PyConstraint(x, 5, PyComparator.Ge, "n")
    d = PyConstraintCollection.decode(c.encode(), env)
    assert keys(d) == ["a", "b", "d"]
    assert (d["a"].rhs, d["b"].rhs, d["d"].rhs) == (0.0, 1.0, 5.0)


def test_model_after_item_assignment_survives_encoding():
    m = PyModel("m", PySense.Min, None)
    x = m.add_variable("x")
    m.add_constraint(x <= 1, "a")
    m.add_constraint(x <= 2, "b")
    view = m.constraints
    view["a"] = PyConstraint(x, 3, PyComparator.Le, "b")
    d = PyModel.decode(m.encode())
    assert keys(d.constraints) == ["a", "b"]
    assert (d.constraints["a"].rhs, d.constraints["b"].rhs) == (3.0, 2.0)


def test_decode_errors(c, env):
    blob = c.encode()
    with pytest.raises(TypeError):
        PyConstraintCollection.decode(blob)
    with pytest.raises(TypeError, match="^argument 'env'"):
        PyConstraintCollection.decode(blob, None)
    with pytest.raises(TypeError, match="^argument 'data'"):
        PyConstraintCollection.decode("text", env)
    with pytest.raises(_ov.PyDecodeError):
        PyConstraintCollection.decode(bytes([7]), env)


def test_capsules(c, x):
    twin = PyConstraintCollection._from_capsule(c._to_capsule())
    twin.add_constraint(x <= 0, "t")
    assert "t" in keys(c)
    m = PyModel("m", PySense.Min, None)
    z = m.add_variable("z")
    cap = m.constraints._to_capsule()
    view = PyConstraintCollection._from_capsule(cap)
    view.add_constraint(z <= 1, "v")
    assert m.num_constraints == 1
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        PyConstraintCollection._from_capsule(m._to_capsule()[1])
    with pytest.raises(TypeError, match="^argument 'capsule'"):
        PyConstraintCollection._from_capsule(5)


def test_model_view_encodes_like_standalone():
    m = PyModel("m", PySense.Min, None)
    z = m.add_variable("z")
    m.add_constraint(z <= 1, "a")
    cc = PyConstraintCollection()
    cc.add_constraint(z <= 1, "a")
    assert m.constraints.encode() == cc.encode()


# Removals leave nothing behind: after removing from the front, the middle and
# the back, then adding again (a removed key, a new key and a generated one),
# the collection iterates, prints, compares, copies and encodes as one built
# with the surviving entries alone, in their order.
@pytest.mark.parametrize("removed", [[0], [0, 1, 2], [0, 1, 2, 3, 4, 5], [4], [9], [9, 8], [0, 9, 4],
                                     [1, 0, 2, 3], list(range(10))])
@pytest.mark.parametrize("in_model", [False, True])
def test_removals_keep_order_text_and_positions(env, removed, in_model):
    xs = [PyVariable(f"v{i}", PyVtype.Integer, env=env) for i in range(10)]

    def fill(cc, indices):
        for i in indices:
            cc.add_constraint(xs[i] + i <= 2 * i, f"k{i}")

    if in_model:
        m = PyModel("m", PySense.Min, env)
        cc = m.constraints
    else:
        cc = PyConstraintCollection()
    fill(cc, range(10))
    for i in removed:
        cc.remove(f"k{i}")
    with pytest.raises(_ov.PyNoConstraintForKeyError):
        cc.remove(f"k{removed[0]}")
    expected = PyConstraintCollection()
    fill(expected, [i for i in range(10) if i not in removed])
    for target in (cc, expected):
        target.add_constraint(xs[1] >= 1, f"k{removed[-1]}")
        target.add_constraint(xs[2] == 1, "late")
        target.add_constraint(xs[3] <= 7, None)
    assert keys(cc) == keys(expected) and keys(cc)[-1] == f"c{len(cc) - 1}"
    assert str(cc) == str(expected) and cc == expected and expected == cc
    assert [str(c) for _, c in cc] == [str(c) for _, c in expected]
    assert all(cc[k] == expected[k] for k in keys(expected))
    copy = PyConstraintCollection()
    copy.add_constraints(cc, None)
    assert keys(copy) == keys(expected)
    assert keys(PyConstraintCollection.decode(cc.encode(), env)) == keys(expected)
    if in_model:
        assert keys(m.deep_clone().constraints) == keys(expected)


def test_renaming_each_in_turn_keeps_the_order(c):
    def shape(con):
        return str(con.lhs), con.comparator, con.rhs

    before = [(k, shape(con)) for k, con in c]
    for k in keys(c):
        c.add_constraint(c[k], "r" + k)
        c.remove(k)
    assert [(k, shape(con)) for k, con in c] == [("r" + k, s) for k, s in before]
    assert [con.name for _, con in c] == keys(c)
