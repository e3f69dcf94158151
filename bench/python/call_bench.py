"""Per-call cost of the module's call path against the same kind of call on a
built-in type, measured side by side in one run.

- no-argument method: `Thing.get` (METH_NOARGS, guarded body, int result)
  against `list.__len__` on a 3-element list;
- one-argument fastcall method: `Thing.count(x)` (METH_FASTCALL | METH_KEYWORDS,
  argument binding, guarded body, bool result) against `list.count(x)` on a
  1-element list.

`Thing` lives in the test-only extension, built from the same binding
templates as `_ov`; it is built here when missing. Prints the ratio per pair
(the target is at most 1.5)."""
import sys
import timeit
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from build_tree import load_testing_module  # noqa: E402


def per_call_ns(stmt, env, number=2_000_000, repeat=7):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number * 1e9


def main():
    t = load_testing_module()
    env = {"thing": t.Thing(3), "lst": [1, 2, 3], "one": [3], "x": 3}
    pairs = [
        ("no-argument method", "thing.get()", "lst.__len__()"),
        ("one-argument fastcall method", "thing.count(x)", "one.count(x)"),
        # For reference: `list.__len__` goes through a slot wrapper; this is a
        # plain METH_NOARGS method of a built-in type.
        ("(ref) no-argument METH_NOARGS", "thing.get()", "lst.__sizeof__()"),
    ]
    for label, ours, builtin in pairs:
        a = per_call_ns(ours, env)
        b = per_call_ns(builtin, env)
        print(f"{label:30s} {ours:16s} {a:6.1f} ns   {builtin:16s} {b:6.1f} ns   ratio {a / b:.2f}")


if __name__ == "__main__":
    main()
