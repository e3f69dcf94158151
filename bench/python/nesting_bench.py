"""The cost of nesting pipelines: building, rendering (`str`), running and
mapping back a chain of pipelines, each holding the next, with one
transformation written in Python at the bottom.

Pipelines nest at most 100 deep, so two shapes are measured:
- nested: `p = PyPipeline([p])` repeated to depths 25, 50 and 100, and tried
  to 1,000, 4,000 and 8,000 (refused at the 101st level with `ValueError`);
- grown: chains of 90 pipelines linked by extending the innermost pipeline of
  one chain with the next chain, to 1,000, 4,000 and 8,000 levels. Each
  pipeline is within the limit when it is built; a run, a mapping back or a
  rendering stops with `RecursionError` at the 101st level.

Each depth runs in a fresh process, which reports its times (best of three
for the walks) and the growth of its peak resident memory over the process
before the build. The ratios compare each depth with the first of its shape;
linear cost gives ratios near the ratio of the depths.
"""
import json
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent("""
    import json, resource, sys, time
    from _ov import *

    class Add(PyTransformationPass):
        name = "add"
        run = backwards = None
        def _run(self, model, cache):
            model.objective = model.objective + model.add_variable("extra", PyVtype.Binary)
            return model, PyActionType.DidTransform
        def _backwards(self, solution, cache):
            solution.remove_var("extra")
            return solution

    def nested(depth):
        p = PyPipeline([Add()])
        for level in range(2, depth + 1):
            try:
                p = PyPipeline([p])
            except ValueError:
                return p, f"ValueError at {level}"
        return p, "ok"

    def grown(depth, link=90):
        bottom = top = PyPipeline([])
        built = 1
        while built < depth:
            b = t = PyPipeline([])
            for _ in range(min(link, depth - built) - 1):
                t = PyPipeline([t])
            bottom.add(t)
            built += min(link, depth - built)
            bottom = b
        bottom.add(Add())
        return top, "ok"

    def rss_kib():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    def timed(call):
        best, outcome = None, "ok"
        for _ in range(3):
            t = time.perf_counter()
            try:
                call()
            except (RecursionError, ValueError) as e:
                outcome = type(e).__name__
            t = time.perf_counter() - t
            best = t if best is None else min(best, t)
        return best, outcome

    shape, depth = sys.argv[1], int(sys.argv[2])
    m = PyModel("m", PySense.Min, None)
    m.objective = m.add_variable("x", PyVtype.Binary)
    before = rss_kib()
    t = time.perf_counter()
    p, built = (nested if shape == "nested" else grown)(depth)
    build = time.perf_counter() - t
    pm = PyPassManager([p])
    render, rendered = timed(lambda: str(pm))
    run, ran = timed(lambda: pm.run(m))
    back, mapped = None, "-"
    if ran == "ok":
        ir = pm.run(m)
        s = PySolution.from_dict({"x": 1, "extra": 0}, None, ir.model, None, None, None, None, None)
        back, mapped = timed(lambda: pm.backwards(s, ir))
    print(json.dumps({"build": build, "build_outcome": built, "str": render, "str_outcome": rendered, "run": run, "run_outcome": ran,
                      "backwards": back, "backwards_outcome": mapped, "peak_kib": rss_kib() - before}))
""")


def measure(shape, depth):
    out = subprocess.run([sys.executable, "-c", CHILD, shape, str(depth)], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def ms(t):
    return "-" if t is None else f"{t * 1e3:9.3f}"


def main():
    shapes = {"nested": [25, 50, 100, 1000, 4000, 8000], "grown": [1000, 4000, 8000]}
    print(f"{'shape':7} {'depth':>6} {'build ms':>9} {'str ms':>9} {'run ms':>9} {'back ms':>9} "
          f"{'peak KiB':>9}  {'outcomes (build, str, run, backwards)':50} build ratio  peak ratio")
    for shape, depths in shapes.items():
        first = None
        for depth in depths:
            r = measure(shape, depth)
            first = first or (depth, r)
            d0, r0 = first
            build_ratio = r["build"] / r0["build"] if r0["build"] else float("nan")
            peak_ratio = r["peak_kib"] / r0["peak_kib"] if r0["peak_kib"] else float("nan")
            outcomes = f"{r['build_outcome']}, {r['str_outcome']}, {r['run_outcome']}, {r['backwards_outcome']}"
            print(f"{shape:7} {depth:6} {ms(r['build'])} {ms(r['str'])} {ms(r['run'])} {ms(r['backwards'])} "
                  f"{r['peak_kib']:9}  {outcomes:50} {build_ratio:6.1f} ({depth / d0:5.1f})  {peak_ratio:6.1f}")


if __name__ == "__main__":
    main()
