#!/usr/bin/env python3
"""Measures the performance ratios the README reports.

Run from the repository root after `cmake --preset default && cmake --build
--preset default`:

    python3 bench/measure.py [build-dir]

Every time ratio compares two benchmarks of one run of letter-table-bench,
interleaved at random over the repetitions: the ratio of the two medians,
with each side's coefficient of variation as its spread. The last line
counts the instructions the whole program executes (valgrind's callgrind,
when installed) against a bare program printing the same eleven lines.
Exits 1 when a ratio misses its target.

Then the crossover, which has no target: lookups on synthetic keys and on
English words (Debian's wamerican) against std::unordered_map and
absl::flat_hash_map, at each size, as a table (below 1 the table is
faster). Rows whose benchmarks were skipped (no word list, no Abseil) say
so.
"""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# (label, ours, theirs, target): ours / theirs must not exceed target.
TIME_RATIOS = [
    ("lookup, 1 key: HashTable / unordered_map",
     "BM_LookupHashTable/1", "BM_LookupUnorderedMap/1", 1.00),
    ("lookup, 4 keys: HashTable / unordered_map",
     "BM_LookupHashTable/4", "BM_LookupUnorderedMap/4", 0.60),
    ("lookup, 16 keys: HashTable / unordered_map",
     "BM_LookupHashTable/16", "BM_LookupUnorderedMap/16", 0.60),
    ("lookup, 64 keys: HashTable / unordered_map",
     "BM_LookupHashTable/64", "BM_LookupUnorderedMap/64", 0.60),
    ("the program's script: HashTable / unordered_multimap",
     "BM_ScriptHashTable", "BM_ScriptUnorderedMultimap", 0.60),
    ("1M inserts of kept keys: HashTable / list::emplace_front",
     "BM_InsertMillionHashTable", "BM_InsertMillionStdList", 1.10),
    ("512-node chain miss: BucketList / std::list",
     "BM_ChainMissBucketList/512", "BM_ChainMissStdList/512", 1.05),
]
# The crossover: (label, ours, peers, sizes).
SYNTHETIC_SIZES = [1, 4, 16, 64, 256, 1024, 4096]
WORD_SIZES = [16, 64, 256, 1024, 4096]
CROSSOVER = [
    ("synthetic keys", "BM_LookupHashTable",
     ["BM_LookupUnorderedMap", "BM_LookupFlatHashMap"], SYNTHETIC_SIZES),
    ("English words", "BM_WordsHashTable",
     ["BM_WordsUnorderedMap", "BM_WordsFlatHashMap"], WORD_SIZES),
]
PEER_NAMES = ["std::unordered_map", "absl::flat_hash_map"]
FILTER = ("^BM_Lookup(HashTable|UnorderedMap|FlatHashMap)/"
          "(1|4|16|64|256|1024|4096)$|^BM_Words|^BM_Script")
# The chain misses walk 512 nodes each and run in a process of their own:
# after the other benchmarks have churned the heap, nodes allocated one
# after another land far apart, and both sides pay cache misses that
# measure the heap's history rather than the walk.
CHAIN_FILTER = "^BM_ChainMiss"
# The million inserts run on their own, with glibc's fastbins off. With them
# on, the table's bucket-by-bucket destruction leaves freed nodes in
# scattered order, and whichever container allocates next pays cache misses
# on every node for it (an order of magnitude, whichever container it is):
# that measures the allocator's history, not the insert. Without fastbins
# freed nodes coalesce, so every repetition starts from the same heap.
INSERT_FILTER = "^BM_InsertMillion"
INSERT_ENV = {"GLIBC_TUNABLES": "glibc.malloc.mxfast=0"}
INSTRUCTION_TARGET = 1.02


def aggregates(bench, pattern, env=None):
    out = subprocess.run(
        [bench, f"--benchmark_filter={pattern}",
         "--benchmark_repetitions=12", "--benchmark_min_time=0.1",
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True,
        env=None if env is None else {**os.environ, **env}).stdout
    median, cv = {}, {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message')}")
        if run.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
            median[run["run_name"]] = run["cpu_time"] * scale
        elif run.get("aggregate_name") == "cv":
            cv[run["run_name"]] = run["cpu_time"]
    return median, cv


def instructions(program):
    err = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         str(program)],
        check=True, capture_output=True, text=True).stderr
    return int(re.search(r"Collected : (\d+)", err).group(1))


def show(value):
    return f"{value / 1e6:.1f} ms" if value >= 1e6 else f"{value:.1f} ns"


def print_crossover(median, cv):
    print("\ncrossover: HashTable / peer, medians in ns (cv)")
    for label, ours, peers, sizes in CROSSOVER:
        print(f"{label:>14} | HashTable      | "
              + " | ".join(f"{name:<26}" for name in PEER_NAMES))
        for size in sizes:
            mine = f"{ours}/{size}"
            if mine not in median:
                print(f"{size:>14} | skipped (no word list)")
                continue
            cells = []
            for peer in peers:
                theirs = f"{peer}/{size}"
                if theirs not in median:
                    cells.append(f"{'skipped (no Abseil)':<26}")
                    continue
                cells.append(
                    f"{median[theirs]:7.1f} ({cv[theirs]:3.0%}) "
                    f"ratio {median[mine] / median[theirs]:5.2f}")
            print(f"{size:>14} | {median[mine]:7.1f} ({cv[mine]:3.0%}) | "
                  + " | ".join(cells))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build/default")
    ok = True
    bench = build / "bench" / "letter-table-bench"
    median, cv = aggregates(bench, FILTER)
    for pattern, env in ((CHAIN_FILTER, None), (INSERT_FILTER, INSERT_ENV)):
        group_median, group_cv = aggregates(bench, pattern, env)
        median.update(group_median)
        cv.update(group_cv)
    for label, ours, theirs, target in TIME_RATIOS:
        ratio = median[ours] / median[theirs]
        ok &= ratio <= target
        print(f"{label}: {show(median[ours])} / {show(median[theirs])}"
              f" = {ratio:.2f} (target <= {target:.2f};"
              f" cv {cv[ours]:.0%} / {cv[theirs]:.0%})")
    print_crossover(median, cv)
    if shutil.which("valgrind"):
        ours = instructions(build / "letter-table")
        bare = instructions(build / "bench" / "letter-table-bare")
        ratio = ours / bare
        ok &= ratio <= INSTRUCTION_TARGET
        print(f"whole program: {ours} / {bare} instructions = {ratio:.4f}"
              f" (target <= {INSTRUCTION_TARGET:.2f})")
    else:
        print("whole program: skipped (valgrind is not installed)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
