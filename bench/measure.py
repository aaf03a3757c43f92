#!/usr/bin/env python3
"""Measures the performance the README reports, against its goals.

Run from the repository root after `cmake --preset default && cmake --build
--preset default`:

    python3 bench/measure.py [--build DIR] [--svg FILE] [--repetitions N]
    python3 bench/measure.py --instructions [--cache] [--max-size N]

One run of letter-table-bench, every benchmark interleaved at random over
the repetitions: each time below is the fastest repetition (on a shared
machine interference only ever adds time), its spread the coefficient of
variation (cv) over the repetitions, and each ratio compares two such
times of that one run (below 1 the table is faster). Then, in processes
of their own, the slowest single insert while filling a million keys, the bytes per
entry counted through operator new (letter-table-memory), and the
instructions of the whole program against a bare program printing the same
lines (valgrind's callgrind, when installed).

Every goal is printed with its ratio, its target and the larger spread of
its two sides; the run exits 1 when any goal is missed. Then the tables the
README shows: lookups at every size against every peer. With --svg, the
chart of those lookups is drawn (gnuplot) from this same run into FILE,
which is replaced only once the new chart is complete.

With --instructions, the same operations are counted instead of timed:
letter-table-count runs each under valgrind's callgrind, for every
container, both key sets and every size from 256 keys (and hits at 1 and
4 keys of both), and the instructions per operation and their ratio to
each peer are printed, with the goals they are judged by. Counts do not
move with the machine's load; they move a little from run to run only
because the index's hash takes a secret of its own in every process, which
changes probe lengths (about 2% on misses at the most crowded sizes). With
--cache, callgrind also simulates the caches and prints L1 and last-level
data misses per operation.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PEERS = ["unordered_map", "flat_hash_map", "node_hash_map"]
CONTAINERS = ["HashTable"] + PEERS
SYNTHETIC = [1, 4, 16, 64, 256, 1024, 4096, 16384, 65536, 262144, 1048576]
WORDS = [16, 64, 256, 1024, 4096, 16384, 65536]  # and then every word

# Release 2.0 against std::unordered_map, built against this benchmark and
# measured on the same machine: the median of three runs, each the fastest
# of 10 interleaved repetitions. Its README's lookup ratios (0.90, 0.43,
# 0.22, 0.41) came from an earlier benchmark that fetched every key through
# a shuffled index into the key array, a cache miss that every container
# paid alike; here the lookups walk their keys in shuffled order. Small
# tables may lose at most 0.05 of the lookup ratio and 15% of the insert
# ratio.
LOOKUP_2_0 = {1: 1.21, 4: 0.60, 16: 0.34, 64: 0.55}
INSERT_2_0 = {1: 0.35, 4: 0.48, 16: 0.48, 64: 0.56}


def run_bench(bench, pattern, repetitions, min_time):
    out = subprocess.run(
        [str(bench), f"--benchmark_filter={pattern}",
         f"--benchmark_repetitions={repetitions}",
         f"--benchmark_min_time={min_time}",
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times, cv, counters = {}, {}, {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message')}")
        # Benchmarks timed by hand or run once carry that in their names.
        name = re.sub(r"/(manual_time|iterations:\d+)", "", run["run_name"])
        if run.get("aggregate_name") == "min":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
            times[name] = run["real_time" if "Insert/" in name or
                               "Remove/" in name else "cpu_time"] * scale
            if "worst_ns" in run:
                counters[name] = run["worst_ns"]
        elif run.get("aggregate_name") == "cv":
            cv[name] = run["real_time" if "Insert/" in name or
                           "Remove/" in name else "cpu_time"]
            if "worst_ns" in run:
                cv[name + ":worst"] = run["worst_ns"]
    return times, cv, counters


def instructions(program):
    err = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         str(program)],
        check=True, capture_output=True, text=True).stderr
    return int(re.search(r"Collected : (\d+)", err).group(1))


class Report:
    def __init__(self):
        self.missed = []

    def check(self, label, ours, theirs, target, spread):
        ratio = ours / theirs
        ok = ratio <= target
        if not ok:
            self.missed.append(label)
        print(f"  {'ok  ' if ok else 'MISS'} {label}: {ratio:.2f}"
              f" (target <= {target:.2f}; spread {spread:.0%})")
        return ratio


def show(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.1f} ns"


def count(program, container, keys, size, cache):
    """Instructions (and with `cache` L1 and LL data misses) of each
    operation letter-table-count runs, per operation, as
    {operation: {event: per-operation count}}."""
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "cg.out"
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no",
                   "--toggle-collect=LetterTableCounted",
                   "--dump-after=LetterTableCounted",
                   f"--callgrind-out-file={out}"]
        if cache:
            command.append("--cache-sim=yes")
        printed = subprocess.run(
            command + [str(program), container, keys, str(size)],
            check=True, capture_output=True, text=True).stdout
        result = {}
        for part, line in enumerate(printed.splitlines(), start=1):
            operation, operations = line.split()
            text = Path(f"{out}.{part}").read_text(encoding="utf-8")
            events = re.search(r"^events: (.*)$", text, re.M).group(1).split()
            totals = re.search(r"^summary: (.*)$", text, re.M).group(1).split()
            counts = dict(zip(events, (int(t) for t in totals)))
            result[operation] = {
                "Ir": counts["Ir"] / int(operations),
                "L1": (counts.get("D1mr", 0) + counts.get("D1mw", 0))
                / int(operations),
                "LL": (counts.get("DLmr", 0) + counts.get("DLmw", 0))
                / int(operations)}
        return result


def measure_instructions(args):
    """--instructions: every operation counted under callgrind."""
    if not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind (apt-get install valgrind)")
    program = Path(args.build) / "bench" / "letter-table-count"
    word_count = len([w for w in Path("/usr/share/dict/american-english")
                      .read_text(encoding="utf-8").splitlines() if w])
    plans = [("synthetic", [s for s in SYNTHETIC
                            if 256 <= s <= args.max_size]),
             ("words", [s for s in WORDS if 256 <= s <= args.max_size]
              + ([word_count] if word_count <= args.max_size else []))]
    containers = ["HashTable", "node_hash_map", "unordered_map",
                  "flat_hash_map"]
    counts = {}
    for keys, sizes in plans:
        for size in sizes:
            for container in containers:
                counts[container, keys, size] = count(
                    program, container, keys, size, args.cache)
    for keys in ("synthetic", "words"):
        for size in (1, 4):
            for container in ("HashTable", "unordered_map"):
                counts[container, keys, size] = count(
                    program, container, keys, size, args.cache)

    report = Report()
    print("goals (instructions per operation under callgrind, HashTable / "
          "peer; the aim in brackets)")
    goals = {"hit": (0.80, 0.80), "miss": (1.10, 1.00),
             "insert": (1.05, 0.95), "remove": (1.05, 1.00)}
    for operation, (target, aim) in goals.items():
        for keys, sizes in plans:
            for size in sizes:
                ours = counts["HashTable", keys, size][operation]["Ir"]
                theirs = counts["node_hash_map", keys, size][operation]["Ir"]
                ratio = report.check(
                    f"{operation}, {size} {keys} keys, vs node_hash_map",
                    ours, theirs, target, 0)
                if ratio > aim:
                    print(f"       (aim <= {aim:.2f} not reached)")
    for keys in ("synthetic", "words"):
        for size, target in ((1, 1.20), (4, 0.70)):
            report.check(f"hit, {size} {keys} keys, vs unordered_map",
                         counts["HashTable", keys, size]["hit"]["Ir"],
                         counts["unordered_map", keys, size]["hit"]["Ir"],
                         target, 0)

    events = ["Ir"] + (["L1", "LL"] if args.cache else [])
    for operation in goals:
        for keys, sizes in plans:
            print(f"\n{operation} on {keys} keys, per operation: HashTable, "
                  "then HashTable / peer (below 1 the table costs less)")
            for event in events:
                print(f"  {event}")
                print(f"{'keys':>8} | {'HashTable':>9} | "
                      + " | ".join(f"{peer:>13}" for peer in PEERS))
                for size in sizes:
                    mine = counts["HashTable", keys, size][operation][event]
                    cells = []
                    for peer in PEERS:
                        theirs = counts[peer, keys, size][operation][event]
                        ratio = mine / theirs if theirs else float("nan")
                        cells.append(f"{theirs:7.1f} {ratio:5.2f}")
                    print(f"{size:>8} | {mine:9.1f} | "
                          + " | ".join(f"{c:>13}" for c in cells))
    if report.missed:
        print(f"\nmissed {len(report.missed)} goals")
        return 1
    print("\nevery goal met")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--svg", help="draw the lookup chart into this file")
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under callgrind instead")
    parser.add_argument("--cache", action="store_true",
                        help="with --instructions, simulate the caches too")
    parser.add_argument("--max-size", type=int, default=1 << 20,
                        help="with --instructions, the largest size counted")
    args = parser.parse_args()
    if args.instructions:
        return measure_instructions(args)
    build = Path(args.build)
    bench = build / "bench" / "letter-table-bench"

    times, cv, _ = run_bench(bench, "-WorstInsert", args.repetitions,
                              args.min_time)
    worst_median, _, worst = run_bench(bench, "^WorstInsert/", 5, 0.0)
    memory = json.loads(subprocess.run(
        [str(build / "bench" / "letter-table-memory")],
        check=True, capture_output=True, text=True).stdout)
    all_words = sorted({int(name.rsplit("/", 1)[1]) for name in times
                        if name.startswith("Hit/HashTable/words/")})
    words = [n for n in all_words if n in WORDS] + all_words[-1:]
    have_peers = all(f"Hit/{peer}/synthetic/1" in times for peer in PEERS)
    if not have_peers:
        sys.exit("the Abseil benchmarks did not run: install libabsl-dev "
                 "and configure again")

    def spread(*names):
        return max(cv.get(name, 0) for name in names)

    report = Report()

    def versus(label, ours, theirs, target):
        return report.check(label, times[ours], times[theirs], target,
                            spread(ours, theirs))

    print("goals (HashTable / peer, fastest repetitions of one interleaved run)")
    targets = {"node_hash_map": 1.00, "unordered_map": 0.80,
               "flat_hash_map": 1.20}
    for keys, sizes in (("synthetic", SYNTHETIC), ("words", words)):
        for size in (s for s in sizes if s >= 256):
            for peer, target in targets.items():
                versus(f"hit, {size} {keys} keys, vs {peer}",
                       f"Hit/HashTable/{keys}/{size}",
                       f"Hit/{peer}/{keys}/{size}", target)
    for keys, sizes in (("synthetic", SYNTHETIC), ("words", words)):
        for size in (s for s in sizes if s >= 256):
            for peer, target in (("node_hash_map", 1.10),
                                 ("unordered_map", 0.60)):
                versus(f"miss, {size} {keys} keys, vs {peer}",
                       f"Miss/HashTable/{keys}/{size}",
                       f"Miss/{peer}/{keys}/{size}", target)
    # Short chains, which every bucket of a small table is, compare keys
    # inline.
    for keys in ("synthetic", "words"):
        for size in (16, 64):
            for peer, target in (("unordered_map", 0.60),
                                 ("flat_hash_map", 0.90)):
                versus(f"hit, {size} {keys} keys, vs {peer}",
                       f"Hit/HashTable/{keys}/{size}",
                       f"Hit/{peer}/{keys}/{size}", target)
    for size, before in LOOKUP_2_0.items():
        versus(f"hit, {size} keys, vs unordered_map (2.0: {before:.2f})",
               f"Hit/HashTable/synthetic/{size}",
               f"Hit/unordered_map/synthetic/{size}", before + 0.05)
    for size in SYNTHETIC:
        target = 0.80
        before = INSERT_2_0.get(size)
        if before is not None:
            target = min(target, 1.15 * before)
        versus(f"insert {size} keys, vs unordered_map"
               + (f" (2.0: {before:.2f})" if before is not None else ""),
               f"Insert/HashTable/synthetic/{size}",
               f"Insert/unordered_map/synthetic/{size}", target)
    for size in SYNTHETIC:
        versus(f"remove {size} keys, vs node_hash_map",
               f"Remove/HashTable/synthetic/{size}",
               f"Remove/node_hash_map/synthetic/{size}", 1.20)
    for row in memory["bytes_per_entry"]:
        if row["keys"] >= 1024:
            report.check(f"bytes per entry, {row['keys']} keys "
                         f"({row['HashTable']:.1f} / "
                         f"{row['unordered_map']:.1f}), vs unordered_map",
                         row["HashTable"], row["unordered_map"], 1.10, 0)
    report.check(f"table object, {memory['sizeof']['HashTable']} bytes, "
                 "vs 1 KiB", memory["sizeof"]["HashTable"], 1024, 1.00, 0)
    report.check(f"worst single insert filling 1M keys "
                 f"({show(worst['WorstInsert/HashTable'])} / "
                 f"{show(worst['WorstInsert/unordered_map'])}), "
                 "vs unordered_map",
                 worst["WorstInsert/HashTable"],
                 worst["WorstInsert/unordered_map"], 0.25, 0)
    for size in (4096, 65536):
        versus(f"hit, {size} keys all in one bucket, vs spread",
               f"Hit/HashTable/one-bucket/{size}",
               f"Hit/HashTable/synthetic/{size}", 1.30)
        versus(f"hit, {size} long keys in one bucket sharing their "
               "prefix, vs long keys spread",
               f"Hit/HashTable/adversarial/{size}",
               f"Hit/HashTable/long-spread/{size}", 1.30)
    versus("the program's script, vs unordered_multimap", "Script/HashTable",
           "Script/unordered_multimap", 0.60)
    if shutil.which("valgrind"):
        ours = instructions(build / "letter-table")
        bare = instructions(build / "bench" / "letter-table-bare")
        report.check(f"whole program, instructions ({ours} / {bare}), "
                     "vs a bare program", ours, bare, 1.02, 0)
    else:
        print("  skipped: the whole program's instructions "
              "(valgrind is not installed)")

    for what in ("Hit", "Miss"):
        for keys, sizes in (("synthetic", SYNTHETIC), ("words", words)):
            print(f"\n{what.lower()}s on {keys} keys: HashTable, then "
                  "HashTable / peer (below 1 the table is faster)")
            print(f"{'keys':>8} | {'HashTable':>16} | "
                  + " | ".join(f"{peer:>13}" for peer in PEERS))
            for size in sizes:
                mine = f"{what}/HashTable/{keys}/{size}"
                cells = [f"{times[f'{what}/{peer}/{keys}/{size}']:.1f} "
                         f"{times[mine] / times[f'{what}/{peer}/{keys}/{size}']:5.2f}"
                         for peer in PEERS]
                print(f"{size:>8} | {show(times[mine]):>9} ({spread(mine):3.0%})"
                      f" | " + " | ".join(f"{c:>13}" for c in cells))
    print("\ninserts and removals of N synthetic keys, ns per key: "
          + ", ".join(CONTAINERS))
    for size in SYNTHETIC:
        row = [times[f"{op}/{c}/synthetic/{size}"] / max(size, 1) / max(1, 256 // size)
               for op in ("Insert", "Remove") for c in CONTAINERS]
        print(f"{size:>8} | insert " + " ".join(f"{v:6.1f}" for v in row[:4])
              + " | remove " + " ".join(f"{v:6.1f}" for v in row[4:]))
    print("\nbytes per entry: " + ", ".join(CONTAINERS))
    for row in memory["bytes_per_entry"]:
        print(f"{row['keys']:>8} | "
              + " ".join(f"{row[c]:6.1f}" for c in CONTAINERS))
    print("sizeof: " + ", ".join(f"{c} {memory['sizeof'][c]}"
                                 for c in CONTAINERS))
    print("worst single insert, 1M keys: " + ", ".join(
        f"{c} {show(worst[f'WorstInsert/{c}'])}" for c in CONTAINERS))

    if args.svg:
        draw(times, words, Path(args.svg))
    if report.missed:
        print(f"\nmissed {len(report.missed)} goals")
        return 1
    print("\nevery goal met")
    return 0


def draw(times, words, svg):
    """Draws hits against keys stored, synthetic keys and words, every
    container, log-log, from this run's times."""
    if not shutil.which("gnuplot"):
        sys.exit("--svg needs gnuplot (apt-get install gnuplot-nox)")
    with tempfile.TemporaryDirectory() as work:
        data = Path(work) / "lookup.dat"
        with open(data, "w", encoding="utf-8") as out:
            for keys, sizes in (("synthetic", SYNTHETIC), ("words", words)):
                for container in CONTAINERS:
                    out.write(f"# {container} {keys}\n")
                    for size in sizes:
                        out.write(f"{size} "
                                  f"{times[f'Hit/{container}/{keys}/{size}']:.2f}\n")
                    out.write("\n\n")
        drawn = Path(work) / "lookup.svg"
        script = Path(__file__).with_name("lookup-cost.gp")
        with open(drawn, "w", encoding="utf-8") as out:
            subprocess.run(["gnuplot", "-e", f"data='{data}'", str(script)],
                           check=True, stdout=out)
        if "</svg>" not in drawn.read_text(encoding="utf-8"):
            sys.exit("gnuplot drew no complete SVG")
        shutil.move(str(drawn), svg)
    print(f"wrote {svg}")


if __name__ == "__main__":
    sys.exit(main())
