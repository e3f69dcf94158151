#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz for a bounded time, all at once, each
# with its own corpus directory; fails when any of them finds something. An
# input that takes longer than FUZZ_TIMEOUT seconds is a finding too. The
# input behind a finding is saved under build/fuzz/runs/<target>/; kept in
# fuzz/<family>/seeds/<target>/ it is tried again by every later run, and
# fuzz/keep_corpus.sh adds what a run's corpus covers beyond the seeds.
set -uo pipefail
seconds="${1:-30}"
timeout="${FUZZ_TIMEOUT:-5}"
COIN_SAMPLES="${COIN_SAMPLES:-/usr/share/coin/Data/Sample}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/build/fuzz"
mkdir -p runs
pids=()
names=()
for t in ./*_fuzz; do
  n="$(basename "$t")"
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
  (cd runs && "../$n" $dict -max_total_time="$seconds" -timeout="$timeout" -max_len=65536 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$n/" "../corpus/$n" $seeds >"$n.log" 2>&1) &
  pids+=("$!")
  names+=("$n")
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${names[$i]} failed:"
    tail -n 60 "runs/${names[$i]}.log"
    for f in "runs/${names[$i]}"/*; do
      [ -f "$f" ] && echo "input saved: build/fuzz/$f ($(od -An -tx1 -N64 "$f" | tr -d ' \n'))"
    done
    status=1
  else
    echo "fuzz target ${names[$i]}: $(awk '/number_of_executed_units/ {print $2}' "runs/${names[$i]}.log") runs, clean"
  fi
done
exit "$status"
