#!/usr/bin/env bash
# Regenerates docs/lookup-cost.svg: lookup time against the number of keys
# stored, from the benchmark's JSON output. Run from the repository root
# after building the default preset. Needs python3 and gnuplot (Debian
# package gnuplot-nox).
set -euo pipefail
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/letter-table-bench" --benchmark_filter='BM_Lookup|BM_FindHit' \
  --benchmark_repetitions=5 --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/lookup.json" --benchmark_out_format=json >/dev/null
python3 bench/lookup_cost_data.py "$work/lookup.json" >"$work/lookup.dat"
gnuplot -e "data='$work/lookup.dat'" bench/lookup-cost.gp >docs/lookup-cost.svg
echo "wrote docs/lookup-cost.svg"
