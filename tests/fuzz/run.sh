#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs every fuzz_* harness of a build for a bounded time on every
# implementation of the cipher the CPU can run, starting from the seed corpus
# in the repo (new inputs go to a scratch folder, the seeds stay as they
# are). Fails on the first finding.
#
# usage: tests/fuzz/run.sh [BUILD_DIR] [SECONDS_PER_HARNESS_AND_IMPLEMENTATION]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/fuzz}
seconds=${2:-20}
implementations=${SAFERPLUS_FUZZ_IMPLEMENTATIONS:-portable ssse3 avx2 vbmi}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count=0
for harness in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  count=$((count + 1))
  name=$(basename "$harness")
  area=${name#fuzz_}
  mkdir -p "$scratch/$area"
  for impl in $implementations; do
    log="$scratch/$area.$impl.log"
    status=0
    SAFERPLUS_FUZZ_IMPLEMENTATION=$impl "$harness" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$scratch/$area" "$here/corpus/$area" >"$log" 2>&1 || status=$?
    if grep -q "is not available here" "$log"; then
      echo "$name on $impl: not available on this CPU, skipped"
      continue
    fi
    if [ "$status" -ne 0 ]; then
      tail -n 60 "$log"
      for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-*; do
        [ -e "$crash" ] && { echo "finding: $crash"; od -An -tx1 "$crash" | head -20; }
      done
      echo "$name on $impl: FAILED"
      exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name on $impl: ${runs:-?} executions in ${seconds}s, no finding"
  done
done
if [ "$count" -eq 0 ]; then
  echo "no fuzz_* harness in $build/tests/fuzz: build the fuzz preset first"
  exit 1
fi
