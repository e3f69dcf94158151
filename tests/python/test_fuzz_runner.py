"""fuzz/run_all.sh on stand-in targets: shell scripts that take the runner's
libFuzzer options, write a libFuzzer-like log, stay a moment so that runs
overlap, and (one of them) save an input and fail as a finding does. The
runner starts no more of them at once than FUZZ_JOBS, waits for every one,
names the one that found something with the input it saved, and its exit
status says whether any did."""
import os
import pathlib
import subprocess

import pytest

RUNNER = pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "run_all.sh"

# $STANDIN_DIR/running holds a file per stand-in while it runs; each counts
# them on starting, itself included, into $STANDIN_DIR/at_once.
STANDIN = """#!/usr/bin/env bash
set -u
name="$(basename "$0")"
prefix=""
for a in "$@"; do
  case "$a" in -artifact_prefix=*) prefix="${a#-artifact_prefix=}" ;; esac
done
touch "$STANDIN_DIR/running/$name"
ls "$STANDIN_DIR/running" | wc -l >>"$STANDIN_DIR/at_once"
sleep 0.4
rm "$STANDIN_DIR/running/$name"
echo "stat::number_of_executed_units: 7"
if [ "$name" = "$STANDIN_FINDER" ]; then
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
  printf 'boom' >"${prefix}crash-0001"
  exit 1
fi
"""

NAMES = ["a_fuzz", "b_fuzz", "c_fuzz", "d_fuzz", "e_fuzz"]


# The finder is last by name: started last, it ends in the runner's last turn.
@pytest.mark.parametrize("finder", [None, "e_fuzz"], ids=["clean", "finding"])
def test_targets_take_turns_and_a_finding_fails_the_run(tmp_path, finder):
    targets = tmp_path / "targets"
    targets.mkdir()
    for name in NAMES:
        (targets / name).write_text(STANDIN)
        (targets / name).chmod(0o755)
    (tmp_path / "running").mkdir()
    # (The sanitizer runtimes some test runs preload are not the shell's.)
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env.update(FUZZ_DIR=str(targets), FUZZ_JOBS="2", STANDIN_DIR=str(tmp_path), STANDIN_FINDER=finder or "")
    done = subprocess.run(["bash", str(RUNNER), "3"], capture_output=True, text=True, timeout=120, env=env)

    at_once = [int(n) for n in (tmp_path / "at_once").read_text().split()]
    assert len(at_once) == len(NAMES)
    assert max(at_once) == min(2, len(os.sched_getaffinity(0)))
    assert done.returncode == (1 if finder else 0), done.stdout + done.stderr
    for name in NAMES:
        if name == finder:
            assert f"fuzz target {name} failed:" in done.stdout
            assert f"input saved: {targets}/runs/{name}/crash-0001 (626f6f6d)" in done.stdout
        else:
            assert f"fuzz target {name}: 7 runs, clean" in done.stdout
