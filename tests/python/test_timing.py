"""PyTiming and PyTimer."""
import datetime
import math

import pytest

from _ov import PyTimer

from sol_helpers import binaries, solution


@pytest.fixture
def t():
    return PyTimer.start().stop()


def test_qpu(t):
    assert t.qpu is None
    t.add_qpu(1.5)
    t.add_qpu(0.5)
    assert t.qpu == 2.0
    for bad in (-0.1, -1):
        with pytest.raises(ValueError) as e:
            t.add_qpu(bad)
        assert str(e.value) == "QPU time must not be negative."
        with pytest.raises(ValueError):
            t.qpu = bad
    assert t.qpu == 2.0
    t.qpu = 3
    assert t.qpu == 3.0 and type(t.qpu) is float
    t.qpu = -0.0
    t.qpu = None
    t.add_qpu(0)
    assert t.qpu == 0.0
    with pytest.raises(TypeError):
        t.qpu = "1"
    with pytest.raises(AttributeError) as e:
        del t.qpu
    assert str(e.value) == "can't delete attribute"


def test_times_and_totals(t):
    assert t.start.tzinfo == datetime.timezone.utc and t.end >= t.start
    assert isinstance(t.total, datetime.timedelta) and t.total_seconds >= 0
    assert str(t) == repr(t) and str(t).startswith("Timing(start=") and ", stop=" in str(t)
    assert str(t).endswith(", qpu=None)")


def test_comparison_and_nan(t):
    env, _ = binaries("x")
    s = solution([{"x": 1}], env, timing=t)
    assert s.runtime == t and (t == 3) is False and t != 3
    s2 = solution([{"x": 1}], env, timing=t)
    a, b = s.runtime, s2.runtime
    a.qpu = float("nan")
    b.qpu = float("nan")
    assert a != b and a != a
    with pytest.raises(TypeError):
        t < t
    with pytest.raises(TypeError):
        hash(t)


def test_timer_gives_new_timings_from_one_start():
    timer = PyTimer.start()
    a, b = timer.stop(), timer.stop()
    assert a.start == b.start and b.end >= a.end
    with pytest.raises(TypeError):
        PyTimer()


def test_docstrings(t):
    cls = type(t)
    assert cls.total.__doc__.startswith("The difference of the end and start time.\n\nRaises\n------\nRuntimeError")
    assert cls.qpu.__doc__ == "The qpu usage time of the algorithm this timing object was created for."
    assert cls.add_qpu.__text_signature__ == "($self, value)"
    assert cls.add_qpu.__doc__.endswith("ValueError\n    If `value` is negative.")
    assert PyTimer.stop.__doc__.startswith("Stop the timer, and get the resulting `Timing` object.")
