"""Argument binding, receivers, results and object lifetime, through the
test-only extension."""
import gc
import sys
import threading

import pytest

import _ov_testing as t

Thing = t.Thing


@pytest.mark.parametrize("call,text", [
    (lambda: Thing.make(), "Thing.make() missing 1 required positional argument: 'a'"),
    (lambda: Thing.make(1, 2, 3, 4), "Thing.make() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda: Thing.pair(1, 2, 3, 4), "Thing.pair() takes 3 positional arguments but 4 were given"),
    (lambda: Thing.two(1, 2, 3), "Thing.two() takes 2 positional arguments but 3 were given"),
    (lambda: Thing.make(1, 2, 3, 4, 5), "Thing.make() takes from 1 to 3 positional arguments but 5 were given"),
    (lambda: Thing.pair(), "Thing.pair() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (lambda: Thing.pair(1), "Thing.pair() missing 2 required positional arguments: 'b' and 'c'"),
    (lambda: Thing.pair(1, c=3), "Thing.pair() missing 1 required positional argument: 'b'"),
    (lambda: Thing.make(1, a=2), "Thing.make() got multiple values for argument 'a'"),
    (lambda: Thing.make(1, foo=2), "Thing.make() got an unexpected keyword argument 'foo'"),
    (lambda: Thing.make(1, foo=2, a=3), "Thing.make() got an unexpected keyword argument 'foo'"),
    (lambda: Thing.make(1, c=5), "argument 'c': 'int' object cannot be cast as 'str'"),
    (lambda: Thing.make("x"), "argument 'a': 'str' object cannot be interpreted as an integer"),
    (lambda: Thing(), "Thing.__new__() missing 1 required positional argument: 'value'"),
    (lambda: Thing(1, value=2), "Thing.__new__() got multiple values for argument 'value'"),
    (lambda: t.Pinned(1), "Pinned.__new__() takes 0 positional arguments but 1 was given"),
])
def test_binding_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert type(info.value) is TypeError
    assert info.value.args == (text,)


def test_arguments_by_position_and_name():
    assert Thing.make(1) == (1, None, None)
    assert Thing.make(1, None, "s") == (1, None, "s")
    assert Thing.make(c="s", b=2, a=1) == (1, 2, "s")
    assert Thing(value=3).get() == 3


def test_integer_conversion_errors_pass_unchanged():
    with pytest.raises(OverflowError):
        Thing.make(2 ** 70)


def test_results_and_slots():
    x = Thing(5)
    assert x.add(2) is x and x.get() == 7
    assert x.count(7) is True and x.count(8) is False
    assert repr(x) == "Thing(7)"
    assert hash(Thing(-1)) == -2
    assert hash(Thing(12)) == 12
    with pytest.raises(OverflowError) as info:
        len(Thing(-1))
    assert info.value.args == ()
    assert len(Thing(4)) == 4
    assert Thing.kind() == "builtins.Thing"


def test_binary_operator_falls_back():
    assert (Thing(3) + 4).get() == 7
    assert (4 + Thing(3)).get() == 1007
    with pytest.raises(TypeError, match="unsupported operand"):
        Thing(3) + "a"


def test_property_getter_and_setter_from_two_blocks():
    x = Thing(1)
    x.value = 9
    assert x.value == 9
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del x.value
    with pytest.raises(TypeError, match="^argument 'value': "):
        x.value = "a"


def test_borrow_conflicts():
    x = Thing(5)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        x.with_shared(lambda s: s.add(1))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        x.with_exclusive(lambda s: s.get())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        x.with_exclusive(lambda s: s.add(1))
    assert x.with_shared(lambda s: s.get()) == 5  # shared borrows nest
    assert x.add(1).get() == 6  # all borrows were released


def test_subclass_instances():
    class Sub(Thing):
        def __init__(self, value, label=None):
            self.extra = label

    s = Sub(3, label="e")
    assert type(s) is Sub and s.get() == 3 and s.extra == "e"
    assert Sub.kind() == "Sub"


def test_no_instance_dict_or_weakref():
    import weakref
    x = Thing(1)
    with pytest.raises(AttributeError):
        x.other = 1
    with pytest.raises(TypeError):
        weakref.ref(x)


def test_repeated_calls_do_not_leak():
    x = Thing(5)
    gc.collect()  # garbage of earlier tests may still hold the class
    cls_refs = sys.getrefcount(Thing)
    before = sys.getrefcount(x)
    for _ in range(1000):
        x.get()
        x.count(5)
        x.add(0)
        hash(x)
        Thing(1)
        with pytest.raises(TypeError):
            Thing.make(1, foo=2)
    gc.collect()
    assert sys.getrefcount(x) == before
    assert sys.getrefcount(Thing) == cls_refs


def test_subclass_instances_release_their_class():
    class Sub(Thing):
        pass

    base = sys.getrefcount(Sub)
    for _ in range(100):
        Sub(1)
    assert sys.getrefcount(Sub) == base


def _in_thread(f):
    out = []
    th = threading.Thread(target=lambda: out.append(f()))
    th.start()
    th.join()
    return out[0]


def test_thread_bound_object_refuses_foreign_thread():
    p = t.Pinned()
    assert len(p) == 7

    def use():
        try:
            len(p)
        except BaseException as e:
            return e
    e = _in_thread(use)
    assert type(e) is t.InternalFailure
    assert "ov_testing::Pinned is unsendable, but sent to another thread" in str(e)
    assert len(p) == 7


def test_thread_bound_object_dropped_on_foreign_thread(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u))
    holder = [t.Pinned()]
    _in_thread(lambda: holder.clear())
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == "ov_testing::Pinned is unsendable, but is being dropped on another thread"


def test_sequence_protocol_reaches_subscript():
    x = Thing(3)
    assert x[1] == 10
    # Iteration without __iter__ goes through sq_item, forwarded to mp_subscript.
    assert list(x) == [0, 10, 20]


def test_failing_class_attribute_is_retried():
    assert not t.flaky_created()
    with pytest.raises(RuntimeError) as info:
        t.flaky_class()
    e = info.value
    assert e.args == ("An error occurred while initializing class Flaky",)
    assert type(e.__cause__) is RuntimeError
    assert e.__cause__.args == ("An error occurred while initializing `Flaky.A`",)
    assert type(e.__cause__.__cause__) is ValueError and e.__cause__.__cause__.args == ("first",)
    assert t.flaky_created()  # the class object stays; only its attributes are retried
    cls = t.flaky_class()
    assert cls.A == 5
    assert t.flaky_class() is cls
    assert cls.__doc__ is None


def test_first_use_class_is_not_created_until_needed():
    assert t.first_use_created() is False
