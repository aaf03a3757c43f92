#!/usr/bin/env python3
"""Turns letter-table-bench's JSON output into gnuplot data: one block per
series (keys stored, median ns per lookup), in the order lookup-cost.gp
plots them. Fails if any benchmark reported an error or a series is missing."""

import json
import sys

SERIES = [
    "BM_WordsHashTable",
    "BM_WordsUnorderedMap",
    "BM_WordsFlatHashMap",
    "BM_LookupHashTable",
    "BM_FindHit",
]


def main(path):
    points = {name: [] for name in SERIES}
    with open(path, encoding="utf-8") as file:
        runs = json.load(file)["benchmarks"]
    for run in runs:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message')}")
        if run.get("aggregate_name") != "median":
            continue
        series, _, keys = run["run_name"].rpartition("/")
        if series in points:
            points[series].append((int(keys), run["cpu_time"]))
    missing = [name for name in SERIES if not points[name]]
    if missing:
        sys.exit(f"no results for {', '.join(missing)}: is the word list "
                 "(wamerican) or Abseil (libabsl-dev) missing?")
    for name in SERIES:
        print(f"# {name}")
        for keys, ns in sorted(points[name]):
            print(keys, f"{ns:.2f}")
        print("\n")


if __name__ == "__main__":
    main(sys.argv[1])
