#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz for a bounded time, all at once, each
# with its own corpus directory; fails when any of them finds something.
set -uo pipefail
seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/build/fuzz"
mkdir -p runs
pids=()
names=()
for t in ./*_fuzz; do
  n="$(basename "$t")"
  mkdir -p "corpus/$n"
  # Valid inputs of each reader start its corpus: fuzz/<family>/seeds/<target>,
  # and for the text readers the sample models of the system's COIN-OR data.
  seeds=""
  for d in "$root"/fuzz/*/seeds/"$n"; do [ -d "$d" ] && seeds="$seeds $d"; done
  case "$n" in
    lp_fuzz|mps_fuzz) [ -d /usr/share/coin/Data/Sample ] && seeds="$seeds /usr/share/coin/Data/Sample" ;;
  esac
  (cd runs && "../$n" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "../corpus/$n" $seeds \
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
