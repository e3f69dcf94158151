"""Checks our model texts against independent readers, and independent texts
against our readers.

1. Every text the corpus program writes (a table of linear, mixed-integer and
   quadratic-objective models) is read by HiGHS: the same columns (names,
   bounds, integrality), rows (names, sides, coefficients), objective sense,
   linear costs, offset and quadratic part (compared by value at a point) as
   our own reader describes; where HiGHS can solve the model, its optimum
   equals our evaluation of the objective at HiGHS's point, which satisfies
   our rows. CBC reads the same texts where its dialect allows and must reach
   the same optimum; the constructs it refuses are listed in CBC_REFUSES.
2. Sample files of the COIN-OR data package are read by HiGHS and, in our
   dialect, by our reader: LP files directly, MPS files through the LP text
   that HiGHS writes for them. Both must give the same model: row and column
   counts, non-zeros, and the objective at HiGHS's optimal point (or at a
   point inside the bounds when HiGHS does not finish). A file outside our
   dialect must give the refusal listed in SAMPLE_REFUSALS. The MPS files are
   also read directly by our MPS reader (refusals in MPS_SAMPLE_REFUSALS),
   and a small file pins the objective constant: the objective row's RHS is
   the negated constant, as HiGHS reads it.

Formats: FORMATS maps a text format of the corpus program to how HiGHS and
CBC take it; a new format adds a row there and in the corpus program.
"""
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import highspy

CORPUS = sys.argv[1]
SAMPLES = os.environ.get("COIN_SAMPLES", "/usr/share/coin/Data/Sample")
INF = math.inf

# How each format of the corpus reaches the independent readers.
FORMATS = {
    "lp": {"cbc": True},
    "mps": {"cbc": True},
}

# Model (format, name) -> what CBC's reader refuses in its text.
CBC_REFUSES = {
    ("lp", "qp_convex"): "quadratic objective terms in brackets",
}

# Model (format, name) -> what CBC's reader takes differently from the text
# (it reads it without complaint); its optimum is not compared.
CBC_MISREADS = {
    ("mps", "lp_max"): "the OBJSENSE section: CBC minimises",
    ("mps", "milp"): "the OBJSENSE section: CBC minimises",
    ("mps", "qp_convex"): "QUADOBJ under another convention",
    # "    x  only  1.0" fits the fixed-format columns, so CBC takes "x  only"
    # as one name and finds no column x.
    ("mps", "constant_objective"): "a record that fits the fixed-format columns",
}

# CBC's LP reader drops the objective constant of a minimisation (it keeps
# that of a maximisation); its optimum is compared without it.
CBC_DROPS_MIN_OFFSET = {"lp"}

# Sample file -> the start of our reader's refusal, for files outside the
# dialect (for MPS files: outside it in the LP text HiGHS writes for them).
SAMPLE_REFUSALS = {
    # Names that start with "_" or ".", or hold "." or "(", which LP terms cannot spell.
    "atm_5_10_1.mps": "translation error: Unsupported variable name in LP expression: 'fp(100_ATM0,DATE0)'",
    "e226.mps": "translation error: Invalid number: .",
    "block_milp.lp": "translation error: Unsupported variable name in LP expression: 'x_1.0'",
    "wedding_16.mps": "constraint name invalid: constraint names must start with an alphabetical character",
    # A lower bound written as 'l <= x': the first part of a bound is the name.
    "exmip1.mps": "translation error: Invalid bound value 'COL01' in bounds entry: 2.5 <= COL01",
    "exmip1.5.mps": "translation error: Invalid bound value 'COL01' in bounds entry: 2.5 <= COL01",
    # A long row broken before its right-hand side, which stands on a line of its own.
    "p0201.mps": "translation error: Invalid RHS value '' for constraint 'R1066:",
}

failures = []
notes = []


def fail(what):
    failures.append(what)


def close(a, b, tol=1e-9):
    if a == b:
        return True
    if math.isinf(a) or math.isinf(b) or math.isnan(a) or math.isnan(b):
        return False
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


def describe(fmt, path, point=None):
    args = [CORPUS, "describe", fmt, path]
    tmp = None
    if point is not None:
        tmp = tempfile.NamedTemporaryFile("w", suffix=".pt", delete=False)
        for name, value in point.items():
            tmp.write(f"{name} {value!r}\n")
        tmp.close()
        args.append(tmp.name)
    try:
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    finally:
        if tmp is not None:
            os.unlink(tmp.name)
    return json.loads(out)


def highs_read(path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    status = h.readModel(path)
    if status == highspy.HighsStatus.kError:
        return None
    return h


def highs_model(h):
    """The HiGHS model as plain Python: columns, rows, matrix, objective."""
    lp = h.getLp()
    cols = list(lp.col_names_)
    rows = list(lp.row_names_)
    integ = list(lp.integrality_) if len(lp.integrality_) else [highspy.HighsVarType.kContinuous] * len(cols)
    a = lp.a_matrix_
    entries = {}
    # Column-wise unless HiGHS says otherwise.
    if a.format_ == highspy.MatrixFormat.kRowwise:
        for r in range(lp.num_row_):
            for k in range(a.start_[r], a.start_[r + 1]):
                entries[(rows[r], cols[a.index_[k]])] = a.value_[k]
    else:
        for c in range(lp.num_col_):
            for k in range(a.start_[c], a.start_[c + 1]):
                entries[(rows[a.index_[k]], cols[c])] = a.value_[k]
    hess = h.getModel().hessian_
    hessian = []
    if hess.dim_ > 0:
        for c in range(hess.dim_):
            for k in range(hess.start_[c], hess.start_[c + 1]):
                hessian.append((hess.index_[k], c, hess.value_[k]))
    return {
        "cols": cols,
        "rows": rows,
        "lower": list(lp.col_lower_),
        "upper": list(lp.col_upper_),
        "integer": [t == highspy.HighsVarType.kInteger for t in integ],
        "cost": list(lp.col_cost_),
        "offset": lp.offset_,
        "max": lp.sense_ == highspy.ObjSense.kMaximize,
        "row_lower": list(lp.row_lower_),
        "row_upper": list(lp.row_upper_),
        "entries": entries,
        "hessian": hessian,
        "hessian_triangular": hess.format_ == highspy.HessianFormat.kTriangular,
    }


def highs_objective(m, point):
    x = [point.get(c, 0.0) for c in m["cols"]]
    value = m["offset"] + sum(c * v for c, v in zip(m["cost"], x))
    quad = 0.0
    for i, j, q in m["hessian"]:
        if i == j or not m["hessian_triangular"]:
            quad += q * x[i] * x[j]
        else:
            quad += 2 * q * x[i] * x[j]
    return value + 0.5 * quad


def side(v):
    return -INF if v is None else v


def random_point(m, rng):
    point = {}
    for c, lo, up, integer in zip(m["cols"], m["lower"], m["upper"], m["integer"]):
        lo_ = max(lo, -10.0)
        up_ = min(up, 10.0)
        if up_ < lo_:
            lo_, up_ = lo, lo
        v = rng.uniform(lo_, up_)
        point[c] = float(round(v)) if integer and math.isfinite(v) else v
    return point


def compare_models(what, ours, hm, full):
    """`full` compares every column, bound and coefficient; otherwise counts."""
    our_cols = ours["columns"]
    if full:
        if sorted(our_cols) != sorted(hm["cols"]):
            fail(f"{what}: columns {sorted(our_cols)} vs HiGHS {sorted(hm['cols'])}")
            return
        for c, lo, up, integer, cost in zip(hm["cols"], hm["lower"], hm["upper"], hm["integer"], hm["cost"]):
            col = our_cols[c]
            our_lo, our_up = side(col["lower"]), INF if col["upper"] is None else col["upper"]
            if not (close(our_lo, lo) and close(our_up, up)):
                fail(f"{what}: bounds of {c}: ours [{our_lo}, {our_up}], HiGHS [{lo}, {up}]")
            if (col["type"] in ("Binary", "Integer")) != integer:
                fail(f"{what}: integrality of {c}: ours {col['type']}, HiGHS integer={integer}")
            if not close(ours["objective"]["linear"].get(c, 0.0), cost):
                fail(f"{what}: cost of {c}: ours {ours['objective']['linear'].get(c, 0.0)}, HiGHS {cost}")
        if (ours["sense"] == "max") != hm["max"]:
            fail(f"{what}: sense ours {ours['sense']}, HiGHS max={hm['max']}")
        if not close(ours["objective"]["constant"], hm["offset"]):
            fail(f"{what}: offset ours {ours['objective']['constant']}, HiGHS {hm['offset']}")
        our_rows = {r["name"]: r for r in ours["rows"]}
        if sorted(our_rows) != sorted(hm["rows"]):
            fail(f"{what}: rows {sorted(our_rows)} vs HiGHS {sorted(hm['rows'])}")
            return
        for name, lo, up in zip(hm["rows"], hm["row_lower"], hm["row_upper"]):
            r = our_rows[name]
            want = {"<=": (-INF, r["rhs"]), ">=": (r["rhs"], INF), "==": (r["rhs"], r["rhs"])}[r["cmp"]]
            if not (close(want[0], lo) and close(want[1], up)):
                fail(f"{what}: row {name}: ours {want}, HiGHS [{lo}, {up}]")
        ours_entries = {(r["name"], c): v for r in ours["rows"] for c, v in r["lhs"]["linear"].items() if v != 0}
        highs_entries = {k: v for k, v in hm["entries"].items() if v != 0}
        if ours_entries.keys() != highs_entries.keys() or any(
                not close(v, highs_entries[k]) for k, v in ours_entries.items()):
            fail(f"{what}: constraint coefficients differ")
    else:
        if len(our_cols) != len(hm["cols"]):
            fail(f"{what}: {len(our_cols)} columns, HiGHS {len(hm['cols'])}")
        if len(ours["rows"]) != len(hm["rows"]):
            fail(f"{what}: {len(ours['rows'])} rows, HiGHS {len(hm['rows'])}")
        nnz = sum(1 for r in ours["rows"] for v in r["lhs"]["linear"].values() if v != 0)
        hnnz = sum(1 for v in hm["entries"].values() if v != 0)
        if nnz != hnnz:
            fail(f"{what}: {nnz} non-zeros, HiGHS {hnnz}")


def check_point(what, fmt, path, hm, point, expected=None):
    """Our objective at `point` equals HiGHS's (and `expected`); our rows hold there."""
    ours = describe(fmt, path, point)
    value = ours["objective_at_point"]  # the constant is part of the value
    reference = highs_objective(hm, point) if expected is None else expected
    if not close(value, reference, 1e-7):
        fail(f"{what}: objective at point: ours {value}, HiGHS {reference}")
    return ours


def solve(h, seconds=20):
    h.setOptionValue("time_limit", float(seconds))
    h.run()
    if h.getModelStatus() != highspy.HighsModelStatus.kOptimal:
        return None
    return h.getInfo().objective_function_value, list(h.getSolution().col_value)


def cbc_optimum(path, workdir):
    sol = os.path.join(workdir, "cbc.sol")
    if os.path.exists(sol):
        os.unlink(sol)
    run = subprocess.run(["cbc", path, "-solve", "-solu", sol], capture_output=True, text=True, timeout=120)
    if not os.path.exists(sol):
        return None, (run.stdout + run.stderr)[-400:]
    with open(sol) as f:
        first = f.readline()
    m = re.search(r"objective value\s+(\S+)", first)
    if not first.startswith("Optimal") or not m:
        return None, first.strip()
    return float(m.group(1)), None


def check_corpus(workdir):
    listing = subprocess.run([CORPUS, "write", workdir], check=True, capture_output=True, text=True).stdout
    rng = random.Random(7)
    for line in listing.splitlines():
        fmt, name, path, solvable = line.split()
        what = f"{name}.{fmt}"
        ours = describe(fmt, path)
        if "error" in ours:
            fail(f"{what}: our reader refuses our own text: {ours['error']}")
            continue
        h = highs_read(path)
        if h is None:
            fail(f"{what}: HiGHS refuses our text")
            continue
        hm = highs_model(h)
        compare_models(what, ours, hm, full=True)
        check_point(what, fmt, path, hm, random_point(hm, rng))
        if solvable != "1":
            continue
        solved = solve(h)
        if solved is None:
            fail(f"{what}: HiGHS finds no optimum")
            continue
        obj, values = solved
        if name == "constant_objective" and not (hm["offset"] == 7 and close(obj, 7)):
            # The objective constant is the model's offset, part of the optimum.
            fail(f"{what}: HiGHS offset {hm['offset']} and optimum {obj}, expected 7 and 7")
        point = dict(zip(hm["cols"], values))
        at = check_point(what, fmt, path, hm, point, expected=obj)
        for r in at["rows"]:
            a, rhs = r["activity"], r["rhs"]
            ok = {"<=": a <= rhs + 1e-6, ">=": a >= rhs - 1e-6, "==": abs(a - rhs) <= 1e-6}[r["cmp"]]
            if not ok:
                fail(f"{what}: HiGHS's optimum breaks our row {r['name']}: {a} {r['cmp']} {rhs}")
        if FORMATS[fmt]["cbc"] and shutil.which("cbc"):
            if (fmt, name) in CBC_MISREADS:
                continue
            cbc_obj, refusal = cbc_optimum(path, workdir)
            expected_refusal = CBC_REFUSES.get((fmt, name))
            if cbc_obj is None and expected_refusal is None:
                fail(f"{what}: CBC does not solve our text: {refusal}")
            elif cbc_obj is not None and expected_refusal is not None:
                fail(f"{what}: CBC now reads a text listed as refused ({expected_refusal})")
            elif cbc_obj is not None:
                want = obj - hm["offset"] if fmt in CBC_DROPS_MIN_OFFSET and not hm["max"] else obj
                if not close(cbc_obj, want, 1e-6):
                    fail(f"{what}: CBC optimum {cbc_obj}, expected {want}")


def check_samples(workdir):
    if not os.path.isdir(SAMPLES):
        notes.append(f"no sample directory {SAMPLES}")
        return
    rng = random.Random(11)
    for file in sorted(os.listdir(SAMPLES)):
        src = os.path.join(SAMPLES, file)
        ext = os.path.splitext(file)[1]
        if ext not in (".lp", ".mps"):
            continue
        h = highs_read(src)
        if h is None:
            notes.append(f"{file}: HiGHS refuses it, skipped")
            continue
        if ext == ".lp":
            path = src
        else:
            # Our LP reader on the LP text HiGHS writes for this model; the
            # reference is HiGHS's reading of that same text.
            path = os.path.join(workdir, file + ".lp")
            h.writeModel(path)
            h = highs_read(path)
            if h is None:
                notes.append(f"{file}: HiGHS refuses its own LP text, skipped")
                continue
        hm = highs_model(h)
        ours = describe("lp", path)
        expected = SAMPLE_REFUSALS.get(file)
        if "error" in ours:
            if expected is None or not ours["error"].startswith(expected):
                fail(f"{file}: our reader refuses it: {ours['error']} (expected {expected!r})")
            continue
        if expected is not None:
            fail(f"{file}: read although listed as refused ({expected})")
            continue
        compare_models(file, ours, hm, full=False)
        solved = solve(h, 10) if len(hm["cols"]) <= 2000 else None
        if solved is not None:
            check_point(file, "lp", path, hm, dict(zip(hm["cols"], solved[1])), expected=solved[0])
        else:
            check_point(file, "lp", path, hm, random_point(hm, rng))


# MPS sample file -> the start of our MPS reader's refusal, for files outside
# its dialect.
MPS_SAMPLE_REFUSALS = {
    "brandy.mps": "variable name '100001' invalid",
    "e226.mps": "variable name '.A1GW2' invalid",
    "finnis.mps": "variable name '1E14CAP' invalid",
    "share2qp.mps": "variable name '010101' invalid",
    "retail3.mps": "variable name 'NumLooseInners['103',Pack1]' invalid",
    "wedding_16.mps": "variable name 'possible_seatings_('A',_0)' invalid",
    # RANGES is no section of the dialect: its header is a data line of RHS.
    "conic.mps": "translation error: Invalid RHS line: RANGES",
    "exmip1.mps": "translation error: Invalid RHS line: RANGES",
    "exmip1.5.mps": "translation error: Invalid RHS line: RANGES",
    "hello.mps": "translation error: Invalid RHS line: RANGES",
    "spec_sections.mps": "translation error: Invalid RHS line: RANGES",
}

# The objective row's RHS is the negated objective constant, as HiGHS reads it.
CONSTANT_CONVENTION = """NAME          constant
ROWS
 N  COST
 L  LIM
COLUMNS
    X  COST  1.0
    X  LIM  1.0
RHS
    RHS1      LIM  4.0
    RHS1      COST  7.0
ENDATA
"""


def check_mps_samples(workdir):
    """Sample MPS files read directly by our MPS reader and by HiGHS."""
    if not os.path.isdir(SAMPLES):
        return
    rng = random.Random(13)
    for file in sorted(os.listdir(SAMPLES)):
        if not file.endswith(".mps"):
            continue
        src = os.path.join(SAMPLES, file)
        ours = describe("mps", src)
        expected = MPS_SAMPLE_REFUSALS.get(file)
        if "error" in ours:
            if expected is None or not ours["error"].startswith(expected):
                fail(f"{file} (MPS): our reader refuses it: {ours['error']} (expected {expected!r})")
            continue
        if expected is not None:
            fail(f"{file} (MPS): read although listed as refused ({expected})")
            continue
        h = highs_read(src)
        if h is None:
            notes.append(f"{file} (MPS): HiGHS refuses it, skipped")
            continue
        hm = highs_model(h)
        compare_models(file + " (MPS)", ours, hm, full=False)
        solved = solve(h, 10) if len(hm["cols"]) <= 2000 else None
        if solved is not None:
            check_point(file + " (MPS)", "mps", src, hm, dict(zip(hm["cols"], solved[1])), expected=solved[0])
        else:
            check_point(file + " (MPS)", "mps", src, hm, random_point(hm, rng))
    path = os.path.join(workdir, "constant.mps")
    with open(path, "w") as f:
        f.write(CONSTANT_CONVENTION)
    hm = highs_model(highs_read(path))
    ours = describe("mps", path)
    if not (hm["offset"] == -7 and ours["objective"]["constant"] == -7):
        fail(f"objective constant: HiGHS {hm['offset']}, ours {ours['objective']['constant']}, expected -7")


def main():
    with tempfile.TemporaryDirectory() as workdir:
        check_corpus(workdir)
        check_samples(workdir)
        check_mps_samples(workdir)
    for n in notes:
        print("note:", n)
    if failures:
        for f in failures:
            print("FAIL:", f)
        sys.exit(1)
    print("independent readers agree")


main()
