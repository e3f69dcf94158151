#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz for a bounded time, each with its own
# corpus directory; fails when any of them finds something. An input that
# takes longer than FUZZ_TIMEOUT seconds is a finding too. The input behind a
# finding is saved under build/fuzz/runs/<target>/; kept in
# fuzz/<family>/seeds/<target>/ it is tried again by every later run, and
# fuzz/keep_corpus.sh adds what a run's corpus covers beyond the seeds.
#
# No more targets run at once than the machine has cores (nproc, which
# honours an affinity mask such as taskset's; FUZZ_JOBS may lower it): a
# target sharing its core runs slower, and the per-input time limit is a
# limit on a core of its own. The targets then take turns, so that the run
# is not the targets' count over the cores times SECONDS long: each fuzzes
# for 2 x SECONDS x cores / targets seconds, kept within a third of SECONDS
# and SECONDS. With a core per target each gets SECONDS; on fewer cores the
# whole run takes about twice SECONDS (14 targets, 30 s, 2 cores: 10 s each
# in seven turns, some 75 s). Every target runs all its kept seeds first,
# however short its time.
#
# FUZZ_DIR names the directory of the built targets instead of build/fuzz
# (relative to the caller's directory, or absolute), where the corpora and
# runs are kept as well: the runner's own test points it at stand-in targets.
set -uo pipefail
seconds="${1:-30}"
timeout="${FUZZ_TIMEOUT:-5}"
COIN_SAMPLES="${COIN_SAMPLES:-/usr/share/coin/Data/Sample}"
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${FUZZ_DIR:-build/fuzz}"
[ -n "${FUZZ_DIR:-}" ] || cd "$root" || exit 1
cd "$dir" || exit 1
mkdir -p runs
targets=(./*_fuzz)
jobs="$(nproc)"
if [ -n "${FUZZ_JOBS:-}" ] && [ "$FUZZ_JOBS" -ge 1 ] && [ "$FUZZ_JOBS" -lt "$jobs" ]; then jobs="$FUZZ_JOBS"; fi
each=$(( seconds * 2 * jobs / ${#targets[@]} ))
[ "$each" -gt "$seconds" ] && each="$seconds"
[ "$each" -lt $(( seconds / 3 )) ] && each=$(( seconds / 3 ))
[ "$each" -lt 1 ] && each=1
echo "fuzzing ${#targets[@]} targets, $jobs at a time, ${each} s each"

# Starts target $1 in the background; its process id goes to `pid_of`.
declare -A pid_of
start() {
  local n="$1"
  mkdir -p "corpus/$n"
  # Valid inputs of each reader start its corpus: the seeds kept beside the
  # targets, and for the text readers the sample files of the system's COIN-OR
  # data package when it is installed.
  seeds=""
  for d in "$root"/fuzz/*/seeds/"$n"; do
    [ -d "$d" ] && seeds="$seeds $d"
  done
  case "$n" in
    lp_*) ext=lp ;;
    mps_*) ext=mps ;;
    *) ext="" ;;
  esac
  if [ -n "$ext" ] && [ -d "$COIN_SAMPLES" ]; then
    find "$COIN_SAMPLES" -maxdepth 1 -name "*.$ext" -exec cp {} "corpus/$n/" \;
  fi
  # A target's dictionary of words, when it has one beside its source.
  dict=""
  for d in "$root"/fuzz/*/"$n".dict; do
    [ -f "$d" ] && dict="-dict=$d"
  done
  rm -rf "runs/$n" && mkdir -p "runs/$n"
  (cd runs && "../$n" $dict -max_total_time="$each" -timeout="$timeout" -max_len=65536 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$n/" "../corpus/$n" $seeds >"$n.log" 2>&1) &
  pid_of[$n]="$!"
}

# Each target's exit status, by name, as they end.
declare -A status_of
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n -p done_pid
    code=$?
    for n in "${!pid_of[@]}"; do [ "${pid_of[$n]}" = "$done_pid" ] && status_of[$n]="$code"; done
    running=$(( running - 1 ))
  fi
  start "$(basename "$t")"
  running=$(( running + 1 ))
done
for n in "${!pid_of[@]}"; do
  [ -z "${status_of[$n]:-}" ] && { wait "${pid_of[$n]}"; status_of[$n]=$?; }
done

status=0
for t in "${targets[@]}"; do
  n="$(basename "$t")"
  if [ "${status_of[$n]}" -ne 0 ]; then
    echo "fuzz target $n failed:"
    tail -n 60 "runs/$n.log"
    for f in "runs/$n"/*; do
      [ -f "$f" ] && echo "input saved: $dir/$f ($(od -An -tx1 -N64 "$f" | tr -d ' \n'))"
    done
    status=1
  else
    echo "fuzz target $n: $(awk '/number_of_executed_units/ {print $2}' "runs/$n.log") runs, clean"
  fi
done
exit "$status"
