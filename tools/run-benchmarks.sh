#!/usr/bin/env bash
# Runs every benchmark program of a build; each prints its ratios at the end.
set -euo pipefail
build=${1:?usage: run-benchmarks.sh BUILD_DIR}
shopt -s nullglob
for program in "$build"/bench/bench_*; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2 "${@:2}"
  echo
done
