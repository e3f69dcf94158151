"""The panic guard, the call path's own internal-failure exception and the
failure report, reached through the test-only extension (and the module)."""
import pathlib
import re
import threading

import pytest

import _ov
import _ov_testing as t


@pytest.mark.parametrize("call,text", [
    (lambda: t.guarded_fail("boom"), "internal panic: boom"),
    (lambda: t.guarded_fail("index out of bounds: the len is 3 but the index is 7"),
     "internal panic: index out of bounds: the len is 3 but the index is 7"),
    (t.guarded_fail_opaque, "internal panic: an internal failure"),
    (lambda: t.nested_fail("inner"), "internal panic: inner"),
    (lambda: t.Thing(3)[-1], "internal panic: negative key"),
])
def test_guarded_failure_becomes_panic_error(call, text):
    with pytest.raises(t.PyInternalPanicError) as info:
        call()
    assert info.value.args == (text,)
    assert isinstance(info.value, Exception)
    assert len("an internal failure") == 19


def test_report_is_stored_per_thread_and_replaced(capfd):
    with pytest.raises(t.PyInternalPanicError):
        t.guarded_fail("first")
    with pytest.raises(t.PyInternalPanicError):
        t.guarded_fail("second")
    report = t.last_report()
    lines = report.split("\n")
    assert lines[0].startswith("internal failure at ") and "ov_testing.cpp:" in lines[0]
    assert lines[1] == "second"
    assert len(lines) > 3  # the stack trace follows
    err = capfd.readouterr().err
    assert err.count("\nfirst\n") == 1 and err.count("\nsecond\n") == 1

    seen = []
    thread = threading.Thread(target=lambda: seen.append(t.last_report()))
    thread.start()
    thread.join()
    assert seen == [None]
    assert t.last_report() == report


def test_error_value_leaves_no_report():
    with pytest.raises(t.PyInternalPanicError):
        t.guarded_fail("marker")
    before = t.last_report()
    with pytest.raises(t.PyVariableExistsError, match="^variable exists: x$"):
        t.guarded_error()
    assert t.last_report() == before


def test_foreign_hook_is_restored_and_not_called():
    t.install_foreign_hook()
    try:
        with pytest.raises(t.PyInternalPanicError):
            t.guarded_fail("x")
        t.Thing(1).get()
    finally:
        still_installed, calls = t.remove_foreign_hook()
    assert still_installed
    assert calls == 0


@pytest.mark.parametrize("call", [
    lambda: t.unguarded_fail("wrapper step"),
    lambda: t.Thing(1) + b"wrapper step",
])
def test_unguarded_failure_is_base_exception(call):
    with pytest.raises(t.InternalFailure) as info:
        try:
            call()
        except Exception:
            pytest.fail("caught as Exception")
    assert info.value.args == ("wrapper step",)
    assert issubclass(t.InternalFailure, BaseException)
    assert not issubclass(t.InternalFailure, Exception)


@pytest.mark.parametrize("call", [t.guarded_out_of_memory, t.unguarded_out_of_memory])
def test_out_of_memory_is_memory_error(call):
    with pytest.raises(MemoryError):
        call()


STACK = "stack exhausted in a test body"
PANIC, FAILURE = t.PyInternalPanicError, t.InternalFailure


# Every C++ exception type a body may throw, inside a guarded body and outside
# any: the error each becomes, and the text of the report the guard stores
# (None: it stores none).
@pytest.mark.parametrize("kind, guarded, unguarded, report", [
    ("stack", (RecursionError, (STACK,)), (RecursionError, (STACK,)), None),
    ("internal", (PANIC, ("internal panic: broken invariant",)), (FAILURE, ("broken invariant",)),
     "broken invariant"),
    ("empty_internal", (PANIC, ("internal panic: ",)), (FAILURE, ("an internal failure",)), ""),
    ("bad_alloc", (MemoryError, ()), (MemoryError, ()), None),
    ("length_error", (MemoryError, ()), (MemoryError, ()), None),
    ("runtime_error", (PANIC, ("internal panic: foreign failure",)), (FAILURE, ("foreign failure",)),
     "foreign failure"),
    ("opaque", (PANIC, ("internal panic: an internal failure",)), (FAILURE, ("an internal failure",)),
     "an internal failure"),
])
def test_each_exception_type_inside_and_outside_the_guard(kind, guarded, unguarded, report):
    for call, (cls, args) in ((t.guarded_throw, guarded), (t.unguarded_throw, unguarded)):
        with pytest.raises(t.PyInternalPanicError):
            t.guarded_fail("marker")
        with pytest.raises(BaseException) as info:
            call(kind)
        assert type(info.value) is cls
        assert info.value.args == args
        stored = t.last_report().split("\n")[1]
        if call is t.guarded_throw and report is not None:
            assert stored == report
        else:
            assert stored == "marker"


def test_constructor_failure_is_guarded():
    with pytest.raises(t.PyInternalPanicError, match="^internal panic: constructor asked to fail$"):
        t.Thing(1, "fail")


class Nameless(_ov.PyTransformationPass):
    """A pass whose name is no str: reading it fails inside the module."""
    name = 3

    def run(self, model, cache):
        return self._run(model, cache)

    def backwards(self, solution, cache):
        return solution


@pytest.mark.parametrize("module, call, file", [
    (t, lambda: t.guarded_fail("here"), "tests/python/ext/ov_testing.cpp"),
    (_ov, lambda: _ov.PyPipeline([Nameless()]), "src/python/transform/adapters/common.cpp"),
], ids=["test-only", "module"])
def test_the_failure_report_names_its_file_from_the_source_tree(capfd, module, call, file):
    with pytest.raises(module.PyInternalPanicError):
        call()
    err = capfd.readouterr().err
    heads = [line for line in err.splitlines() if line.startswith("internal failure at ")]
    assert len(heads) == 1
    assert re.fullmatch("internal failure at " + re.escape(file) + r":\d+:\d+:", heads[0])
    assert str(pathlib.Path(__file__).resolve().parents[2]) not in err
