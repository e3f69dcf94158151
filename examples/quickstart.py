"""A first model: open an environment, create variables, write an objective
and constraints with Python operators, and look at what was built."""
import _ov
from _ov import PyBounds, PyEnvironment, PyVariable, PyVtype, quicksum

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
