"""A first model: open an environment, create variables, write an objective
and constraints with Python operators, look at what was built, and send it
through the binary format and back."""
import _ov
from _ov import PyBounds, PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum

print(f"_ov {_ov.__version__}")

env = PyEnvironment()
with env:
    # Inside the block, new variables land in `env` without naming it.
    x = [PyVariable(f"x{i}", PyVtype.Binary) for i in range(3)]
    n = PyVariable("n", PyVtype.Integer, PyBounds(0, 10))

print(env)
print(", ".join(str(v) for v in env.variables()))

weights = [3.0, -1.5, 2.0]
objective = quicksum(w * v for w, v in zip(weights, x)) + x[0] * x[1] - 0.5 * n
print("objective:", objective)

capacity = quicksum(x) + n <= (8, "capacity")
balance = x[0] - x[2] == 0
print("constraints:")
for c in (capacity, balance):
    print(f"  {c.name}: {c}")

# Terms, as pattern matching sees them.
for term, coefficient in objective.items():
    print(f"  {term}: {coefficient}")

print("value at x=(1, 0, 1), n=4:",
      objective.evaluate_sample({"x0": 1, "x1": 0, "x2": 1, "n": 4}))

# Encoding: the environment and the objective travel as bytes; the decoded
# objective is bound to the decoded environment.
env_blob = env.encode()
objective_blob = objective.encode(compress=False)
print(f"encoded: environment {len(env_blob)} bytes, objective {len(objective_blob)} bytes")
restored = PyExpression.decode(objective_blob, env_blob)
print("decoded objective:", restored)
print("same contents:", restored.equal_contents(objective), "| same environment:", restored.environment == env)

# A model: a small knapsack. Variables are created through the model (in its
# own environment), the objective and constraints are written with operators,
# and the whole model travels through the binary format and back.
from _ov import PyModel, PySense  # noqa: E402

values = [10.0, 13.0, 7.0, 8.0, 4.0]
weights = [5.0, 6.0, 3.0, 4.0, 2.0]
knapsack = PyModel("knapsack", PySense.Max, None)
take = knapsack.add_variables("take", len(values))  # a NumPy array of variables
knapsack.objective = quicksum(v * t for v, t in zip(values, take))
knapsack.add_constraint(quicksum(w * t for w, t in zip(weights, take)) <= 12, "capacity")
knapsack.add_constraints([take[0] + take[1] <= 1, take[2] - take[3] >= 0], "rule")
knapsack._metadata["source"] = "quickstart"
print(knapsack)
print("specs:", knapsack.get_specs())

blob = knapsack.encode()
again = PyModel.decode(blob)
print(f"encoded model: {len(blob)} bytes; decoded equal: {again.equal_contents(knapsack)}; "
      f"constraints: {[key for key, _ in again.constraints]}")

# Solutions: draw random samples for the knapsack, evaluate them against the
# model (objective values, feasibility, constraint flags), and look at the best
# feasible ones and a few statistics.
from _ov import PySolution, PyTimer, PyValueSource  # noqa: E402

timer = PyTimer.start()
drawn = PySolution.from_random(200, 42, None, knapsack, None)
drawn.runtime = timer.stop()
print(f"random samples: {drawn.counts.sum()} drawn, {len(drawn)} distinct, "
      f"{drawn.feasibility_ratio():.0%} feasible, in {drawn.runtime.total_seconds * 1e3:.2f} ms")
best = drawn.best() or []
for view in best:
    print(f"  best: {view.sample.to_dict()} value {view.obj_value} (drawn {view.counts} times)")
feasible = drawn.filter_feasible()
print(f"feasible samples: {len(feasible)}; expected value {feasible.expectation_value(PyValueSource.Obj):.2f}; "
      f"most violated constraint: {drawn.highest_constraint_violation()}")
print(feasible.print("row", 80, 6, 5, 10, "after"))

# Transformation: the ready-made pipeline turns the knapsack into an
# unconstrained minimisation over binary variables (the constraints become
# quadratic penalties, integer slacks become bits), the result is exported as
# a QUBO matrix and solved by brute force, and the best point is mapped back
# through the passes to the knapsack's own variables and evaluated there.
import numpy as np  # noqa: E402

from _ov import PyPassManager, PyQuboTranslator, PyToUnconstrainedBinaryPipeline  # noqa: E402

manager = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)])
print(manager)
ir = manager.run(knapsack)
print("passes run:", ", ".join(f"{e.pass_name} ({e.kind})" for e in ir.execution_log[0].components))
qubo = PyQuboTranslator.from_ov(ir.model)
n = len(qubo.variable_names)
points = (np.arange(1 << n)[:, None] >> np.arange(n)) & 1  # every 0/1 point, one per row
energies = np.einsum("pi,ij,pj->p", points, qubo.matrix, points) + qubo.offset
lowest = points[int(np.argmin(energies))]
print(f"QUBO: {n} binary variables, {1 << n} points searched, lowest energy {energies.min():g}")
point = PySolution.from_dict(dict(zip(qubo.variable_names, lowest.tolist())), None, ir.model, None, None, None,
                             None, None)
mapped = manager.backwards(point, ir)
answer = mapped.best()[0]
print(f"mapped back: {answer.sample.to_dict()} value {answer.obj_value}, feasible {answer.feasible}")
