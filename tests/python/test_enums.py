import pytest

import _ov

ENUMS = {
    "PyValueSource": ["Raw", "Obj"],
    "PyVtype": ["Binary", "InvertedBinary", "Spin", "Integer", "Real"],
    "PySense": ["Min", "Max"],
    "PyCtype": ["Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"],
    "PyComparator": ["Eq", "Le", "Ge"],
    "PyTranslationTarget": ["Qubo", "Lp", "Mps", "Bqm", "Cqm"],
    "PyActionType": ["DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse",
                     "DidPipeline", "DidNothing"],
}
CAPSULE_PREFIX = {
    "PyValueSource": "value_source", "PyVtype": "vtype", "PySense": "sense", "PyCtype": "ctype",
    "PyComparator": "comparator", "PyTranslationTarget": "translation_target",
}
VALUES = [(c, i, v) for c, vs in ENUMS.items() for i, v in enumerate(vs)]


def snake(name):
    return "".join("_" + ch.lower() if ch.isupper() and i else ch.lower() for i, ch in enumerate(name))


@pytest.mark.parametrize("cls,code,value", VALUES)
def test_values(cls, code, value):
    c = getattr(_ov, cls)
    v = getattr(c, value)
    assert type(v) is c
    assert getattr(c, value) is v
    assert repr(v) == str(v) == f"{cls}.{value}"
    assert int(v) == code
    assert bool(v)
    assert [k for k in c.__dict__ if k in ENUMS[cls]] == ENUMS[cls]


@pytest.mark.parametrize("cls,code,value", [x for x in VALUES if x[0] in CAPSULE_PREFIX])
def test_capsule_round_trip(cls, code, value):
    c = getattr(_ov, cls)
    v = getattr(c, value)
    name = v._to_capsule()
    assert name == f"builtins.capsule.{CAPSULE_PREFIX[cls]}.{snake(value)}"
    back = c._from_capsule(name)
    assert type(back) is c and back is not v and int(back) == code
    assert c._from_capsule(capsule=name) is not v
    assert int(v._from_capsule(name)) == code
    if cls == "PyValueSource":
        assert back != v
    else:
        assert back == v


@pytest.mark.parametrize("text", ["builtins.capsule.vtype.binary", "BUILTINS.CAPSULE.SENSE.MIN",
                                  "builtins.capsule.sense.min ", ""])
def test_unknown_capsule_name(text):
    with pytest.raises(_ov.PyOrvoModelError) as info:
        _ov.PySense._from_capsule(text)
    assert type(info.value) is _ov.PyOrvoModelError
    assert str(info.value) == f"internal OrvoModel error: 'unknown sense capsule: {text}'"


@pytest.mark.parametrize("arg", [b"builtins.capsule.sense.min", 3, None])
def test_capsule_argument_must_be_str(arg):
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        _ov.PySense._from_capsule(arg)


def test_capsule_binding_errors():
    with pytest.raises(TypeError, match=r"^PySense._from_capsule\(\) missing 1 required positional argument: 'capsule'$"):
        _ov.PySense._from_capsule()
    with pytest.raises(TypeError, match=r"^PySense._from_capsule\(\) takes 1 positional arguments but 2 were given$"):
        _ov.PySense._from_capsule("a", "b")
    with pytest.raises(TypeError, match="noarg|takes no arguments"):
        _ov.PySense.Min._to_capsule(1)


@pytest.mark.parametrize("left,right,equal", [
    (_ov.PySense.Max, 1, True), (1, _ov.PySense.Max, True), (_ov.PySense.Max, True, True),
    (_ov.PySense.Min, False, True), (_ov.PySense.Max, 257, False), (_ov.PySense.Max, 1.0, False),
    (_ov.PySense.Min, 2 ** 70, False), (_ov.PySense.Min, _ov.PyVtype.Binary, False),
    (_ov.PyComparator.Le, _ov.PyComparator.Le, True), (_ov.PyComparator.Le, _ov.PyComparator.Ge, False),
    (_ov.PySense.Min, "Min", False), (_ov.PyValueSource.Raw, 0, False),
    (_ov.PyValueSource.Raw, _ov.PyValueSource.Raw, True),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_orderings_and_hashing():
    with pytest.raises(TypeError):
        _ov.PySense.Min < _ov.PySense.Max
    with pytest.raises(TypeError):
        hash(_ov.PySense.Min)
    with pytest.raises(TypeError):
        {_ov.PyVtype.Spin}
    assert {_ov.PyValueSource.Raw: 1}[_ov.PyValueSource.Raw] == 1
    with pytest.raises(TypeError):
        [1, 2][_ov.PySense.Max]


def test_enum_classes_cannot_be_made_or_derived():
    with pytest.raises(TypeError):
        _ov.PySense()
    with pytest.raises(TypeError):
        class Sub(_ov.PySense):
            pass
