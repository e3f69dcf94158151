#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz for a bounded time, all at once, each
# with its own corpus directory; fails when any of them finds something.
set -uo pipefail
seconds="${1:-30}"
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
  (cd runs && "../$n" $dict -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "../corpus/$n" $seeds \
     >"$n.log" 2>&1) &
  pids+=("$!")
  names+=("$n")
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${names[$i]} failed:"
    tail -n 60 "runs/${names[$i]}.log"
    status=1
  else
    echo "fuzz target ${names[$i]}: $(awk '/number_of_executed_units/ {print $2}' "runs/${names[$i]}.log") runs, clean"
  fi
done
exit "$status"
