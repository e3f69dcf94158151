"""Native-object, bound and union-typed parameters, through the test-only extension."""
import pytest

import _ov_testing as t

Thing = t.Thing


class Holder:
    def __init__(self, inner):
        self._t = inner


class Raising:
    @property
    def _t(self):
        raise KeyError("no")


def test_native_object_accepted_directly_or_by_attribute():
    assert t.extract_thing(Thing(4)) == 4
    assert t.extract_thing(Holder(Thing(8))) == 8


@pytest.mark.parametrize("obj", [Holder(Holder(Thing(1))), Raising(), 3, None])
def test_native_object_refused(obj):
    with pytest.raises(TypeError) as info:
        t.extract_thing(obj)
    assert info.value.args == ("argument 'obj': Expected (Py)Thing",)


def test_exclusively_borrowed_object_is_not_accepted_as_itself():
    x = Thing(1)
    with pytest.raises(TypeError, match="Expected"):
        x.with_exclusive(lambda s: t.extract_thing(s))


@pytest.mark.parametrize("value,expected", [
    (None, None), (3, 3.0), (True, 1.0), (2.5, 2.5), ("__unbounded__", "unbounded"),
])
def test_bound_converter(value, expected):
    if value == "__unbounded__":
        value = t.PyUnbounded
    assert t.extract_bound(value) == expected


def test_bound_converter_refuses_other_values():
    with pytest.raises(t.PyOrvoModelError) as info:
        t.extract_bound("a")
    assert info.value.args == ("Expected float, None, or 'Unbounded'",)


def test_union_first_matching_variant():
    assert t.ops_other(Thing(2)) == "Thing:2"
    assert t.ops_other(Holder(Thing(5))) == "Thing:5"
    assert t.ops_other(2) == 2.0
    assert t.ops_other(True) == 1.0
    assert t.other_or_tuple((Thing(1), "c")) == ("Thing:1", "c")


def test_union_error_text():
    with pytest.raises(TypeError) as info:
        t.ops_other("a")
    assert str(info.value) == (
        "argument 'other': failed to extract enum ThingOrNum ('Thing | Num')\n"
        "- variant Thing (Thing): TypeError: failed to extract field ThingOrNum::Thing.0, "
        "caused by TypeError: Expected (Py)Thing\n"
        "- variant Num (Num): TypeError: failed to extract field ThingOrNum::Num.0, "
        "caused by TypeError: must be real number, not str")


@pytest.mark.parametrize("arg", [(1,), (1, "a", 3)])
def test_nested_union_error_shows_both_heads(arg):
    with pytest.raises(TypeError) as info:
        t.other_or_tuple(arg)
    text = str(info.value)
    assert text.startswith("argument 'other': failed to extract enum OtherOrTuple ('Other | Tuple')\n")
    assert "caused by TypeError: failed to extract enum ThingOrNum ('Thing | Num')\n" in text
    assert text.endswith(f"caused by ValueError: expected tuple of length 2, but got tuple of length {len(arg)}")
