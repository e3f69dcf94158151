#!/usr/bin/env bash
# Keeps what the last fuzz runs found: each target's corpus in build/fuzz is
# merged into its committed seeds (fuzz/<family>/seeds/<target>/), adding
# only the inputs that reach code the seeds do not. Run after
# fuzz/run_all.sh; commit the new seed files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/build/fuzz"
for t in ./*_fuzz; do
  n="$(basename "$t")"
  [ -d "corpus/$n" ] || continue
  seeds="$(ls -d "$root"/fuzz/*/seeds/"$n" 2>/dev/null | head -n 1)"
  if [ -z "$seeds" ]; then
    source="$(ls "$root"/fuzz/*/"$n".cpp | head -n 1)"
    seeds="$(dirname "$source")/seeds/$n"
    mkdir -p "$seeds"
  fi
  before="$(ls "$seeds" | wc -l)"
  "./$n" -merge=1 -timeout="${FUZZ_TIMEOUT:-5}" -max_len=65536 -rss_limit_mb=2048 "$seeds" "corpus/$n" \
    >"runs/$n.merge.log" 2>&1
  echo "$n: $before seeds, now $(ls "$seeds" | wc -l)"
done
