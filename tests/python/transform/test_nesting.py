"""How deep pass lists nest and how deep the engine recurses: the nesting
limit of pipelines and if-else passes, and the bound on recursion through
nested pipelines and through Python code that starts the engine again. The
cases that could exhaust the stack run in a child process, so a crash fails
one test only."""
import resource
import subprocess
import sys
import textwrap

import pytest

from _ov import PyIfElsePass, PyPassManager, PyPipeline
from build_tree import UNDER_ASAN
from tpasses import AddVariable, Transform, small, solution

LIMIT = 100


def too_deep(depth):
    return f"pipelines and if-else passes nest at most {LIMIT} deep, this one would be {depth} deep"


def nest(depth, inner=Transform):
    p = PyPipeline([inner()])
    for _ in range(depth - 1):
        p = PyPipeline([p])
    return p


def start_child(code, **options):
    """Starts a new interpreter that runs `code` after a common prelude."""
    prelude = textwrap.dedent("""\
        import sys, threading
        from _ov import *
        sys.path.insert(0, {here!r})
        from tpasses import AddVariable, Transform, small, solution

        def chain(n):
            bottom = PyPipeline([])
            top = bottom
            for _ in range(n - 1):
                top = PyPipeline([top])
            return bottom, top

        def deeper_than_the_limit(links):
            # Each pipeline of a chain is within the limit when it is built;
            # growing the innermost one afterwards deepens every holder.
            bottom, top = chain(90)
            for _ in range(links):
                b, t = chain(90)
                bottom.add(t)
                bottom = b
            bottom.add(Transform())
            return top

        class Reenter(PyTransformationPass):
            name = "reenter"
            run = backwards = None
            def __init__(self):
                self.active = True
                self.calls = 0
            def _run(self, model, cache):
                self.calls += 1
                if self.active:
                    self.manager.run(model)
                return model, PyActionType.DidTransform
            def _backwards(self, solution, cache):
                self.calls += 1
                if self.active:
                    self.manager.backwards(solution, self.ir)
                return solution

        def outcome(call):
            try:
                call()
            except BaseException as e:
                root = e
                while root.__cause__ is not None:
                    root = root.__cause__
                return type(e).__name__, type(root).__name__
            return "ok", "ok"
    """).format(here=str(__import__("pathlib").Path(__file__).parent))
    # -P: no script directory to resolve, which on a small main-thread stack
    # is the interpreter's own start-up at risk, not the module.
    return subprocess.Popen([sys.executable, "-P", "-c", prelude + textwrap.dedent(code)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **options)


def output_of(child):
    """The output of a child that must have ended cleanly."""
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err[-2000:]
    return out.split()


def in_child(code):
    """Runs `code` after a common prelude in a new interpreter; its output."""
    return output_of(start_child(code))


def test_nesting_up_to_the_limit_runs_maps_back_and_renders():
    pm = PyPassManager([nest(LIMIT, AddVariable)])
    ir = pm.run(small())
    entry, depth = ir.execution_log[0], 1
    while entry.components[0].components is not None:
        entry, depth = entry.components[0], depth + 1
    assert depth == LIMIT and entry.components[0].pass_name == "add-var"
    back = pm.backwards(solution({"x": 0, "y": 1, "extra": 1}, ir.model), ir)
    assert sorted(back.variable_names) == ["x", "y"] and list(back.obj_values) == [2.0]
    lines = str(pm).split("\n")
    assert len(lines) == 2 + LIMIT and lines[-1] == "  " * LIMIT + "\u2699\ufe0f add-var"


@pytest.mark.parametrize("how", ["pipeline", "add", "if-else then", "if-else otherwise", "if-else in a pipeline"])
def test_one_level_more_is_refused(how):
    p = nest(LIMIT)
    empty = PyPipeline([])
    if_else = PyIfElsePass([], bool, nest(LIMIT - 1), empty)
    before = PyPipeline([]).name
    with pytest.raises(ValueError) as info:
        if how == "pipeline":
            PyPipeline([Transform(), p])
        elif how == "add":
            empty.add(p)
        elif how == "if-else then":
            PyIfElsePass([], bool, p, empty)
        elif how == "if-else otherwise":
            PyIfElsePass([], bool, empty, p)
        else:
            PyPipeline([if_else])
    assert str(info.value) == too_deep(LIMIT + 1)
    # Nothing was made: no number was taken, and the pipeline is unchanged.
    assert PyPipeline([]).name == "pipeline-" + str(int(before.split("-")[1]) + 1)
    assert len(empty) == 0
    # An if-else pass counts one level above its deeper branch.
    PyPipeline([PyIfElsePass([], bool, nest(LIMIT - 2), empty)])


def test_unbounded_nesting_is_refused_at_the_limit():
    # Built without a limit, 1,500 levels overflowed the stack when run.
    assert in_child("""
        p = PyPipeline([Transform()])
        levels = 1
        try:
            for _ in range(1500):
                p = PyPipeline([p])
                levels += 1
        except ValueError as e:
            print(levels)
        e = PyPipeline([])
        q = PyPipeline([])
        try:
            for _ in range(1500):
                q = PyPipeline([PyIfElsePass([], bool, q, e)])
        except ValueError as e:
            print(len(PyPassManager([q]).run(small()).execution_log))
    """) == [str(LIMIT), "1"]


@pytest.mark.parametrize("limit", [1000, 10 ** 6])
def test_nesting_grown_past_the_limit_ends_in_recursion_error(limit):
    out = in_child(f"""
        sys.setrecursionlimit({limit})
        top = deeper_than_the_limit(100)
        pm = PyPassManager([top])
        for call in (lambda: pm.run(small()), lambda: str(pm), lambda: str(top)):
            print(*outcome(call))
        # Everything stays usable.
        pm2 = PyPassManager([PyPipeline([Transform()])])
        ir = pm2.run(small())
        print(str(pm2).count("\\n"), len(ir.execution_log))
    """)
    assert out == ["RecursionError", "RecursionError"] * 3 + ["2", "1"]


def test_a_long_chain_is_released():
    # Releasing the outermost pipeline releases the whole chain, which took
    # one native recursion per link.
    assert in_child("""
        top = deeper_than_the_limit(1200)
        del top
        print("released")
    """) == ["released"]


@pytest.mark.parametrize("limit", [1000, 10 ** 6])
@pytest.mark.parametrize("where", ["run", "backwards"])
def test_a_pass_that_runs_its_own_manager(limit, where):
    # Each run inside `_run` starts the engine again; without a bound the
    # native stack overflowed before Python's recursion limit was reached.
    out = in_child(f"""
        sys.setrecursionlimit({limit})
        p = Reenter()
        p.manager = pm = PyPassManager([p])
        m = small()
        if {where!r} == "run":
            print(*outcome(lambda: pm.run(m)))
        else:
            p.active = False
            p.ir = pm.run(m)
            p.active = True
            s = PySolution.from_dict({{"x": 0, "y": 1}}, None, p.ir.model, None, None, None, None, None)
            print(*outcome(lambda: pm.backwards(s, p.ir)))
        print(p.calls > 50)
        # The manager is not left borrowed: it runs and grows again.
        p.active = False
        print(len(pm.run(m).execution_log))
        pm.add(Transform())
        print(len(pm.run(m).execution_log))
    """)
    assert out[0] in ("PyTransformationPassError", "RecursionError")
    assert out[1:] == ["RecursionError", "True", "1", "2"]


def test_recursion_on_a_thread_with_a_small_stack():
    out = in_child("""
        threading.stack_size(1 << 20)
        sys.setrecursionlimit(10 ** 6)
        got = []
        def work():
            p = Reenter()
            p.manager = PyPassManager([p])
            got.append(outcome(lambda: p.manager.run(small())))
            got.append(outcome(lambda: PyPassManager([deeper_than_the_limit(20)]).run(small())))
            # The manager is bound to this thread: break the cycle here, so it
            # is not left for a collection on another thread to drop.
            p.manager = None
        t = threading.Thread(target=work)
        t.start()
        t.join()
        for g in got:
            print(*g)
    """)
    assert out[1] == "RecursionError" and out[2:] == ["RecursionError", "RecursionError"]


def test_a_condition_that_runs_its_own_manager():
    out = in_child("""
        e = PyPipeline([])
        def condition(cache):
            pm.run(small())
            return True
        pm = PyPassManager([PyIfElsePass([], condition, e, e)])
        print(*outcome(lambda: pm.run(small())))
    """)
    assert out == ["PyIfElsePassError", "PyIfElsePassError"]


# Python code that starts the engine again from inside it, in three places:
# a transformation's `_run`, an analysis's `_run` and an if-else condition.
REENTRY = {
    "transformation": """
        p = Reenter()
        p.manager = pm = PyPassManager([p])
    """,
    "analysis": """
        class P(PyAnalysisPass):
            name = "reenter"
            run = None
            def _run(self, model, cache):
                self.manager.run(model)
        p = P()
        p.manager = pm = PyPassManager([p])
    """,
    "if-else": """
        from types import SimpleNamespace
        p = SimpleNamespace()
        def condition(cache):
            p.manager.run(small())
            return True
        e = PyPipeline([])
        p.manager = pm = PyPassManager([PyIfElsePass([], condition, e, e)])
    """,
}

# Thread stacks in KiB: the smallest Python allows, and sizes where the guard
# used to trip so close to the end of the stack that building its error (or
# the stretch to the next guard) overflowed it.
THREAD_STACKS = [32, 33, 35, 37, 40, 44, 46, 53, 55, 57, 69, 84, 160]
# Main-thread stack limits in KiB, where it crashed now and then (where the
# stack starts moves from run to run).
MAIN_STACKS = [60, 64, 68, 72, 76]
# Sanitized frames are larger, and so is the guard's reserve: the same sweep,
# scaled.
SCALE = 4 if UNDER_ASAN else 1


def reentry_in_small_stack(shape, kib, thread):
    """Starts a child that runs the re-entering `shape` in a thread with a
    stack of `kib` KiB, or on the main thread under that stack limit."""
    body = textwrap.indent(textwrap.dedent(REENTRY[shape]), " " * 12)
    code = f"""
        sys.setrecursionlimit(10 ** 6)
        got = []
        def work():
{body}
            try:
                pm.run(small())
            except Exception as e:
                root = e
                while root.__cause__ is not None:
                    root = root.__cause__
                got.extend([type(e).__name__, type(root).__name__,
                            "maximum recursion depth exceeded" in str(e)])
            # The manager is bound to this thread: drop it here.
            p.manager = None
        if {thread}:
            threading.stack_size({kib} * 1024)
            t = threading.Thread(target=work)
            t.start()
            t.join()
        else:
            work()
        print(*got)
    """
    if thread:
        return start_child(code)
    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    return start_child(code, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (kib * 1024, hard)))


@pytest.mark.parametrize("shape", list(REENTRY))
def test_reentry_in_a_small_stack_ends_in_recursion_error(shape):
    # Whatever the stack size, the engine refuses to go deeper before the
    # stack runs out, and the refusal reaches the caller as the pass's error
    # with the RecursionError as its root (or the RecursionError itself).
    sizes = [(kib * SCALE, True) for kib in THREAD_STACKS] + [(kib * SCALE, False) for kib in MAIN_STACKS]
    children = [(kib, thread, reentry_in_small_stack(shape, kib, thread)) for kib, thread in sizes]
    pass_error = {"transformation": "PyTransformationPassError", "analysis": "PyAnalysisPassError",
                  "if-else": "PyIfElsePassError"}[shape]
    for kib, thread, child in children:
        out = output_of(child)
        where = f"{kib} KiB {'thread' if thread else 'main thread'}: {out}"
        assert len(out) == 3 and out[0] in ("RecursionError", pass_error), where
        assert out[1] == "RecursionError" or out[2] == "True", where
