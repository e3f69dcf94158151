"""Reads the blobs of the corpus program with the `protobuf` package and a
.proto written from the message tables, checks every field, and checks that
the independent encoder writes the same bytes for the same messages."""
import os
import struct
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

HERE = os.path.dirname(os.path.abspath(__file__))


def load_messages():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "messages.desc")
        subprocess.run(["protoc", f"--proto_path={HERE}", f"--descriptor_set_out={out}", "messages.proto"],
                       check=True)
        fds = descriptor_pb2.FileDescriptorSet()
        with open(out, "rb") as f:
            fds.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for fd in fds.file:
        pool.Add(fd)
    return lambda name: message_factory.GetMessageClass(pool.FindMessageTypeByName("ovcheck." + name))


M = load_messages()
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def parse(name, data):
    msg = M(name)()
    msg.ParseFromString(data)
    # The independent encoder writes the same bytes: same field order,
    # packing and omission rules.
    check(f"{name} re-encoded", msg.SerializeToString(), data)
    return msg


def unwrap(blob, version):
    v = parse("SerVersioned", blob)
    check("version", v.version, version)
    c = parse("SerCompressed", v.data)
    check("compressed", c.compressed, False)
    return c.data


def f64(*values):
    return list(values)


def main(corpus):
    out = subprocess.run([corpus], check=True, capture_output=True, text=True).stdout
    blobs = {}
    for line in out.splitlines():
        name, hexdata = line.split(" ", 1)
        blobs[name] = bytes.fromhex(hexdata)

    env = parse("SerEnvironment", unwrap(blobs["environment"], 0))
    check("varcount", env.varcount, 5)
    check("binary", list(env.binary), [0])
    check("binary_names", list(env.binary_names), ["x"])
    check("integer", list(env.integer), [2])
    check("integer_names", list(env.integer_names), ["y"])
    check("integer_bounds_has_lower", list(env.integer_bounds_has_lower), [False])
    check("integer_bounds_has_upper", list(env.integer_bounds_has_upper), [True])
    check("integer_bounds_lower", list(env.integer_bounds_lower), [])
    check("integer_bounds_upper", list(env.integer_bounds_upper), [5.0])
    check("real", list(env.real), [3])
    check("real_names", list(env.real_names), ["z"])
    check("real_bounds_has_lower", list(env.real_bounds_has_lower), [True])
    check("real_bounds_has_upper", list(env.real_bounds_has_upper), [True])
    check("real_bounds_lower", list(env.real_bounds_lower), [-1.5])
    check("real_bounds_upper", list(env.real_bounds_upper), [2.5])
    check("spin", list(env.spin), [4])
    check("spin_names", list(env.spin_names), ["s"])
    check("variables_len", env.variables_len, 6)
    check("ghosts", list(env.ghosts), [1])
    check("inverted_binary", list(env.inverted_binary), [5])
    check("inverted_binary_names", list(env.inverted_binary_names), ["~x"])

    ex = parse("SerExpression", unwrap(blobs["expression"], 0))
    # Variables: ~x (5), z (3), x (0), y (2), s (4); ~x is not counted.
    check("num_variables", ex.num_variables, 4)
    check("active", list(ex.active), [True, False, True, True, True, True])
    check("offset", ex.offset, 1.5)
    check("linear", list(ex.linear), [0.0, 0.0, 0.0, 2.0, 0.0, 3.0])
    check("quad_size", ex.quad_size, 2)
    check("quad_neighborhood_indices", list(ex.quad_neighborhood_indices), [0, 2])
    check("quad_neighborhoods", list(ex.quad_neighborhoods), [2, 4])
    check("quad_neighborhoods_values", list(ex.quad_neighborhoods_values), [4.0, -0.5])
    check("quad_neighborhoods_len", list(ex.quad_neighborhoods_len), [1, 1])
    check("ho_size", ex.ho_size, 1)
    check("ho_values", list(ex.ho_values), [7.0])
    check("ho_indices", list(ex.ho_indices), [0, 2, 3])
    check("ho_lens", list(ex.ho_lens), [3])

    sol = parse("SerSolution", unwrap(blobs["solution"], 1))
    check("num_samples", sol.num_samples, 3)
    check("variable_names", list(sol.variable_names), ["b", "s", "i", "r"])
    check("sense", sol.sense, "Maximize")
    check("sample_types", sol.sample_types, bytes([0, 1, 2, 3]))
    check("bins", sol.bins, bytes([0b101]))
    check("n_bins", sol.n_bins, 1)
    check("spins", sol.spins, bytes([0b001]))
    check("n_spins", sol.n_spins, 1)
    check("ints", list(sol.ints), [-7, 0, 300])
    check("reals", list(sol.reals), [0.25, -1.0, 2.5])
    check("counts", list(sol.counts), [1, 2, 3])
    check("obj_values", list(sol.obj_values), [1.0, 2.0, 3.0])
    check("raw_energies", list(sol.raw_energies), [-1.0, -2.0, -3.0])
    check("constraints", sol.constraints, bytes([0b101]))
    check("n_constraints", sol.n_constraints, 1)
    check("constraint_names", list(sol.constraint_names), ["c0"])
    check("variable_bounds", sol.variable_bounds, b"")
    check("n_variable_bounds", sol.n_variable_bounds, 0)
    check("variable_bound_names", list(sol.variable_bound_names), [])
    check("timing present", sol.HasField("timing"), True)
    t = parse("SerTiming", sol.timing)
    check("start", t.start, 1700000000.5)
    check("end", t.end, 1700000002.0)
    check("qpu", (t.HasField("qpu"), t.qpu), (True, 0.125))

    def check_expression(prefix, ex, **fields):
        for name, expected in fields.items():
            got = getattr(ex, name)
            check(f"{prefix}.{name}", list(got) if not isinstance(got, (int, float)) else got, expected)

    coll = parse("SerConstraintCollection", unwrap(blobs["collection"], 0))
    check("collection.rhsides", list(coll.rhsides), [3.0, -1.0])
    check("collection.comparators", list(coll.comparators), [0, 2])
    # The key under which the second constraint is held, not its own name.
    check("collection.names", list(coll.names), ["cap", "spin"])
    check("collection.lhsides", len(coll.lhsides), 2)
    check_expression("lhs0", parse("SerExpression", coll.lhsides[0]), num_variables=2,
                     active=[True, False, True], offset=0.0, linear=[1.0, 0.0, 2.0], quad_size=0, ho_size=0,
                     quad_neighborhood_indices=[], ho_values=[])
    check_expression("lhs1", parse("SerExpression", coll.lhsides[1]), num_variables=1,
                     active=[False, False, False, False, True], linear=[0.0, 0.0, 0.0, 0.0, 2.0])

    model = parse("SerModel", unwrap(blobs["model"], 0))
    check("model.name", model.name, "corpus")
    check("model.sense", model.sense, "Maximize")
    check("model.objective", model.objective, ex.SerializeToString())
    check("model.constraints", model.constraints, coll.SerializeToString())
    check("model.environment", model.environment, env.SerializeToString())

    for f in failures:
        print(f)
    print(f"{len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
