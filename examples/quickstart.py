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
