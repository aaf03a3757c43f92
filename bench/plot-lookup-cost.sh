#!/usr/bin/env bash
# Redraws docs/lookup-cost.svg: lookup time against the number of keys
# stored, keys held by the caller in std::string variables (English words
# from Debian's word list, and synthetic keys), from the benchmark's JSON
# output. Run from the repository root after building the
# default preset. Needs python3 and gnuplot (Debian package gnuplot-nox).
# The SVG is replaced only once a complete new one has been drawn.
set -euo pipefail
build=${1:-build/default}
if ! command -v gnuplot >/dev/null; then
  echo "plot-lookup-cost.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/letter-table-bench" --benchmark_filter='^BM_Words|^BM_LookupHashTable|^BM_FindHit' \
  --benchmark_repetitions=5 --benchmark_min_time=0.2 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/lookup.json" --benchmark_out_format=json >/dev/null
python3 bench/lookup_cost_data.py "$work/lookup.json" >"$work/lookup.dat"
gnuplot -e "data='$work/lookup.dat'" bench/lookup-cost.gp >"$work/lookup-cost.svg"
if ! grep -q '</svg>' "$work/lookup-cost.svg"; then
  echo "plot-lookup-cost.sh: gnuplot drew no complete SVG" >&2
  exit 1
fi
mv "$work/lookup-cost.svg" docs/lookup-cost.svg
echo "wrote docs/lookup-cost.svg from these medians (keys stored, ns):"
cat "$work/lookup.dat"
