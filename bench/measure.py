#!/usr/bin/env python3
"""Measures the three performance ratios the README reports.

Run from the repository root after `cmake --preset default && cmake --build
--preset default`:

    python3 bench/measure.py [build-dir]

1. The program's script on a HashTable against std::unordered_multimap,
   and 2. a miss walking a 512-node chain against std::list: medians of
   repetitions, interleaved at random, from one run of letter-table-bench.
3. The instructions the whole program executes (valgrind --tool=callgrind)
   against a bare program that prints the same eleven lines the same way.
"""

import json
import re
import subprocess
import sys
from pathlib import Path

TIME_RATIOS = [
    ("script: HashTable / unordered_multimap",
     "BM_ScriptHashTable", "BM_ScriptUnorderedMultimap", 0.80),
    ("512-node chain miss: BucketList / std::list",
     "BM_ChainMissBucketList/512", "BM_ChainMissStdList/512", 1.05),
]
INSTRUCTION_TARGET = 1.02


def medians(bench):
    out = subprocess.run(
        [bench, "--benchmark_filter=Script|ChainMiss",
         "--benchmark_repetitions=20", "--benchmark_min_time=0.2",
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    result = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message')}")
        if run.get("aggregate_name") == "median":
            result[run["run_name"]] = run["cpu_time"]
    return result


def instructions(program):
    err = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         program],
        check=True, capture_output=True, text=True).stderr
    return int(re.search(r"Collected : (\d+)", err).group(1))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build/default")
    ok = True
    times = medians(build / "bench" / "letter-table-bench")
    for label, ours, theirs, target in TIME_RATIOS:
        ratio = times[ours] / times[theirs]
        ok &= ratio <= target
        print(f"{label}: {times[ours]:.0f} ns / {times[theirs]:.0f} ns"
              f" = {ratio:.2f} (target <= {target:.2f})")
    ours = instructions(build / "letter-table")
    bare = instructions(build / "bench" / "letter-table-bare")
    ratio = ours / bare
    ok &= ratio <= INSTRUCTION_TARGET
    print(f"whole program: {ours} / {bare} instructions = {ratio:.4f}"
          f" (target <= {INSTRUCTION_TARGET:.2f})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
