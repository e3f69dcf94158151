"""fuzz/run_all.sh on stand-in targets: shell scripts that take the runner's
libFuzzer options, write a libFuzzer-like log, wait for the others the
runner should run beside them, and (one of them) save an input and fail as a
finding does. The runner starts no more of them at once than FUZZ_JOBS,
waits for every one, names the one that found something with the input it
saved, and its exit status says whether any did."""
import os
import pathlib
import subprocess

import pytest

RUNNER = pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "run_all.sh"

NAMES = ["a_fuzz", "b_fuzz", "c_fuzz", "d_fuzz", "e_fuzz"]

# $STANDIN_DIR/running holds a file per stand-in while it runs, and
# $STANDIN_DIR/done one per stand-in that has ended. A stand-in waits (10 s
# at most) until as many run as the runner should run at once, or as are
# left, then stays a moment more, in which a runner starting too many would
# show; the most it saw running at once, itself included, goes to
# $STANDIN_DIR/at_once.
STANDIN = f"""#!/usr/bin/env bash
set -u
name="$(basename "$0")"
prefix=""
for a in "$@"; do
  case "$a" in -artifact_prefix=*) prefix="${{a#-artifact_prefix=}}" ;; esac
done
count() {{ ls "$STANDIN_DIR/$1" | wc -l; }}
touch "$STANDIN_DIR/running/$name"
seen=0
deadline=$(( SECONDS + 10 ))
while :; do
  n=$(count running); [ "$n" -gt "$seen" ] && seen=$n
  left=$(( {len(NAMES)} - $(count done) ))
  want=$(( STANDIN_AT_ONCE < left ? STANDIN_AT_ONCE : left ))
  {{ [ "$seen" -ge "$want" ] || [ "$SECONDS" -ge "$deadline" ]; }} && break
  sleep 0.01
done
for _ in 1 2 3 4 5 6 7 8 9 10; do
  n=$(count running); [ "$n" -gt "$seen" ] && seen=$n
  sleep 0.02
done
echo "$seen" >>"$STANDIN_DIR/at_once"
touch "$STANDIN_DIR/done/$name"
rm "$STANDIN_DIR/running/$name"
echo "stat::number_of_executed_units: 7"
if [ "$name" = "$STANDIN_FINDER" ]; then
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
  printf 'boom' >"${{prefix}}crash-0001"
  exit 1
fi
"""


# The finder is last by name: started last, it ends in the runner's last
# turn. A relative FUZZ_DIR is the caller's: the runner is called from the
# directory above the targets, and names the saved input from there.
@pytest.mark.parametrize(
    "jobs, finder, relative",
    [(2, None, False), (2, "e_fuzz", False), (1, "e_fuzz", True)],
    ids=["clean", "finding", "one at a time, relative"],
)
def test_targets_take_turns_and_a_finding_fails_the_run(tmp_path, jobs, finder, relative):
    targets = tmp_path / "targets"
    targets.mkdir()
    for name in NAMES:
        (targets / name).write_text(STANDIN)
        (targets / name).chmod(0o755)
    (tmp_path / "running").mkdir()
    (tmp_path / "done").mkdir()
    at_once = min(jobs, len(os.sched_getaffinity(0)))
    # (The sanitizer runtimes some test runs preload are not the shell's.)
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env.update(FUZZ_DIR="targets" if relative else str(targets), FUZZ_JOBS=str(jobs), STANDIN_DIR=str(tmp_path),
               STANDIN_FINDER=finder or "", STANDIN_AT_ONCE=str(at_once))
    done = subprocess.run(["bash", str(RUNNER), "3"], capture_output=True, text=True, timeout=120, env=env,
                          cwd=tmp_path)

    assert done.returncode == (1 if finder else 0), done.stdout + done.stderr
    shown = "targets" if relative else str(targets)
    for name in NAMES:
        if name == finder:
            assert f"fuzz target {name} failed:" in done.stdout
            assert f"input saved: {shown}/runs/{name}/crash-0001 (626f6f6d)" in done.stdout
        else:
            assert f"fuzz target {name}: 7 runs, clean" in done.stdout, done.stdout + done.stderr
    seen = [int(n) for n in (tmp_path / "at_once").read_text().split()]
    assert len(seen) == len(NAMES)
    assert max(seen) == at_once
