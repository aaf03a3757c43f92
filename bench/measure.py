#!/usr/bin/env python3
"""Measures the performance the README reports, against its goals.

Run from the repository root after `cmake --preset default && cmake --build
--preset default`:

    python3 bench/measure.py [--build DIR] [--svg FILE] [--repetitions N]
    python3 bench/measure.py --instructions [--cache] [--max-size N]

Timed (the default): one run of letter-table-bench, every benchmark
interleaved at random over the repetitions. Each time is the fastest
repetition (on a shared machine interference only ever adds time), its
spread the coefficient of variation (cv) over the repetitions, and each
ratio compares two such times of that one run (below 1 the table is
faster). Then, in processes of their own, the slowest single insert while
filling a million keys, the bytes per entry counted through operator new
(letter-table-memory), and the instructions of the whole program against a
bare program printing the same lines (valgrind's callgrind). With --svg,
the chart of the lookups is drawn (gnuplot) from this same run into FILE,
which is replaced only once the new chart is complete.

Counted (--instructions): letter-table-count runs each operation under
valgrind's callgrind, for every container, both key sets and every size
from 256 keys (and hits at 1 and 4 keys), and the counting workload, and
the instructions per operation and their ratio to each peer are printed.
Counts do not move with the machine's load; they move a little from run to
run only because the index's hash takes a secret of its own in every
process, which changes probe lengths (about 2% on misses at the most
crowded sizes). With --cache, callgrind also simulates the caches of CACHE
below, which the output states, and L1 and last-level data misses per
operation are printed too.

Both modes judge the goals of GOALS, the one table of them, print each with
its ratio, its target and the larger spread of its two sides, and exit 1
when any is missed.
"""

import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

PEERS = ["unordered_map", "flat_hash_map", "node_hash_map"]
CONTAINERS = ["HashTable"] + PEERS
SYNTHETIC = [1, 4, 16, 64, 256, 1024, 4096, 16384, 65536, 262144, 1048576]
WORDS = [16, 64, 256, 1024, 4096, 16384, 65536]  # and then every word
WORD_LIST = Path("/usr/share/dict/american-english")
# The counting workload: occurrences of the words, skewed as in text.
OCCURRENCES = 1_000_000

# The caches callgrind simulates with --cache: a common desktop core's L1
# and a last level of 8 MiB, small enough that the large tables miss it.
# (size in bytes, associativity, line size)
CACHE = {"I1": (32768, 8, 64), "D1": (32768, 8, 64), "LL": (8388608, 16, 64)}

# Release 2.0 against std::unordered_map, built against this benchmark and
# measured on the same machine: the median of three runs, each the fastest
# of 10 interleaved repetitions. Small tables may lose at most 0.05 of the
# lookup ratio and 15% of the insert ratio.
LOOKUP_2_0 = {1: 1.21, 4: 0.60, 16: 0.34, 64: 0.55}
INSERT_2_0 = {1: 0.35, 4: 0.48, 16: 0.48, 64: 0.56}


@dataclass(frozen=True)
class Goal:
    """A ratio of two measures that must stay at most `target`.

    `ours` and `theirs` name a measure as OPERATION/CONTAINER/KEYS, and the
    goal holds at every size of `sizes`: "large" is every size from 256 keys
    (every word too), a tuple the sizes named, and None a measure without a
    size. "{keys}" in a name stands for each of synthetic and words in turn.
    `aim`, where given, is where the code should be, short of the goal."""
    mode: str  # "instructions" or "time"
    ours: str
    theirs: str
    sizes: object
    target: float
    aim: float = None
    note: str = ""


def _lookups_2_0():
    return [Goal("time", "Hit/HashTable/synthetic", "Hit/unordered_map/synthetic",
                 (size,), before + 0.05, note=f"2.0: {before:.2f}")
            for size, before in LOOKUP_2_0.items()]


def _inserts():
    return [Goal("time", "Insert/HashTable/synthetic",
                 "Insert/unordered_map/synthetic", (size,),
                 min(0.80, 1.15 * INSERT_2_0[size]) if size in INSERT_2_0
                 else 0.80,
                 note=f"2.0: {INSERT_2_0[size]:.2f}" if size in INSERT_2_0
                 else "")
            for size in SYNTHETIC]


GOALS = [
    # Counted, against the node-based peer whose entries stay put as ours.
    Goal("instructions", "hit/HashTable/{keys}", "hit/node_hash_map/{keys}",
         "large", 0.80, aim=0.80),
    Goal("instructions", "miss/HashTable/{keys}", "miss/node_hash_map/{keys}",
         "large", 1.10, aim=1.00),
    Goal("instructions", "insert/HashTable/{keys}",
         "insert/node_hash_map/{keys}", "large", 1.05, aim=0.95),
    Goal("instructions", "remove/HashTable/{keys}",
         "remove/node_hash_map/{keys}", "large", 1.05, aim=1.00),
    Goal("instructions", "hit/HashTable/{keys}", "hit/unordered_map/{keys}",
         (1,), 1.20),
    Goal("instructions", "hit/HashTable/{keys}", "hit/unordered_map/{keys}",
         (4,), 0.70),
    Goal("instructions", "count/HashTable/text", "count/node_hash_map/text",
         (OCCURRENCES,), 0.80),
    # Timed, fastest repetitions of one interleaved run.
    Goal("time", "Hit/HashTable/{keys}", "Hit/node_hash_map/{keys}", "large",
         1.00),
    Goal("time", "Hit/HashTable/{keys}", "Hit/unordered_map/{keys}", "large",
         0.80),
    Goal("time", "Hit/HashTable/{keys}", "Hit/flat_hash_map/{keys}", "large",
         1.20),
    Goal("time", "Miss/HashTable/{keys}", "Miss/node_hash_map/{keys}",
         "large", 1.10),
    Goal("time", "Miss/HashTable/{keys}", "Miss/unordered_map/{keys}",
         "large", 0.60),
    # Short chains, which every bucket of a small table is, compare keys
    # inline.
    Goal("time", "Hit/HashTable/{keys}", "Hit/unordered_map/{keys}", (16, 64),
         0.60),
    Goal("time", "Hit/HashTable/{keys}", "Hit/flat_hash_map/{keys}", (16, 64),
         0.90),
    *_lookups_2_0(),
    *_inserts(),
    Goal("time", "Remove/HashTable/synthetic", "Remove/node_hash_map/synthetic",
         tuple(SYNTHETIC), 1.20),
    Goal("time", "Count/HashTable/text", "Count/node_hash_map/text",
         (OCCURRENCES,), 1.00),
    Goal("time", "Bytes/HashTable/synthetic", "Bytes/unordered_map/synthetic",
         (1024, 4096, 16384, 65536, 262144, 1048576), 1.10),
    Goal("time", "Sizeof/HashTable", "Sizeof/1 KiB", None, 1.00),
    # A bucket emptied from 200,000 keys to 1,000 against a fresh one of
    # those 1,000 entries, bytes through operator new.
    Goal("time", "Emptied/HashTable", "Fresh/HashTable", None, 2.00),
    Goal("time", "WorstInsert/HashTable", "WorstInsert/unordered_map", None,
         0.25),
    Goal("time", "Hit/HashTable/one-bucket", "Hit/HashTable/synthetic",
         (4096, 65536), 1.30),
    Goal("time", "Hit/HashTable/adversarial", "Hit/HashTable/long-spread",
         (4096, 65536), 1.30),
    Goal("time", "Script/HashTable", "Script/unordered_multimap", None, 0.60),
    Goal("time", "Program/letter-table", "Program/bare", None, 1.02),
]


class Report:
    """The goals judged so far, and which were missed."""

    def __init__(self):
        self.missed = []

    def check(self, label, ratio, target, spread=0.0, aim=None, note=""):
        ok = ratio <= target
        if not ok:
            self.missed.append(label)
        extra = f"; {note}" if note else ""
        print(f"  {'ok  ' if ok else 'MISS'} {label}: {ratio:.2f}"
              f" (target <= {target:.2f}; spread {spread:.0%}{extra})")
        if ok and aim is not None and ratio > aim:
            print(f"       (aim <= {aim:.2f} not reached)")

    def finish(self):
        if self.missed:
            print(f"\nmissed {len(self.missed)} goals")
            return 1
        print("\nevery goal met")
        return 0


def word_count():
    if not WORD_LIST.exists():
        return 0
    return len([w for w in WORD_LIST.read_text(encoding="utf-8").splitlines()
                if w])


def describe(ours, theirs, size):
    """A goal's comparison in words: "hit, 256 words, vs node_hash_map"."""
    what, _, *keys = ours.split("/")
    peer = theirs.split("/")
    label = what.lower()
    if size is not None:
        label += f", {size} {keys[0]}"
    elif keys:
        label += f", {keys[0]}"
    if peer[2:] == keys or len(peer) < 3:
        return f"{label}, vs {peer[1]}"
    return f"{label}, vs {peer[1]} on {peer[2]}"


def expand(goal, large):
    """Every (label, ours, theirs) comparison that `goal` asks for."""
    for keys in (["synthetic", "words"] if "{keys}" in goal.ours else [None]):
        ours = goal.ours.replace("{keys}", str(keys))
        theirs = goal.theirs.replace("{keys}", str(keys))
        if goal.sizes is None:
            sizes = [None]
        elif goal.sizes == "large":
            sizes = large[keys]
        else:
            sizes = list(goal.sizes)
        for size in sizes:
            at = "" if size is None else f"/{size}"
            yield describe(ours, theirs, size), ours + at, theirs + at


def judge(report, mode, measures, spreads, large):
    """Judges every goal of `mode` against `measures` (name -> value)."""
    for goal in (g for g in GOALS if g.mode == mode):
        for label, ours, theirs in expand(goal, large):
            if ours not in measures or theirs not in measures:
                print(f"  skip {label}: not measured")
                continue
            spread = max(spreads.get(ours, 0), spreads.get(theirs, 0))
            report.check(label, measures[ours] / measures[theirs], goal.target,
                         spread, goal.aim, goal.note)


# --- Counted -------------------------------------------------------------


def callgrind(program, arguments, cache):
    """Runs `program` under callgrind with one counted call per operation
    (letter-table-count's LetterTableCounted) and returns, per operation it
    printed, its instructions and, with `cache`, L1 and last-level data
    misses, each per operation."""
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "cg.out"
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no",
                   "--toggle-collect=LetterTableCounted",
                   "--dump-after=LetterTableCounted",
                   f"--callgrind-out-file={out}"]
        if cache:
            command.append("--cache-sim=yes")
            command += [f"--{level}={size},{ways},{line}"
                        for level, (size, ways, line) in CACHE.items()]
        printed = subprocess.run(command + [str(program)] + arguments,
                                 check=True, capture_output=True,
                                 text=True).stdout
        result = {}
        for part, line in enumerate(printed.splitlines(), start=1):
            operation, operations = line.split()
            text = Path(f"{out}.{part}").read_text(encoding="utf-8")
            events = re.search(r"^events: (.*)$", text, re.M).group(1).split()
            totals = re.search(r"^summary: (.*)$", text, re.M).group(1).split()
            counts = dict(zip(events, (int(t) for t in totals)))
            per = int(operations)
            result[operation] = {
                "Ir": counts["Ir"] / per,
                "L1": (counts.get("D1mr", 0) + counts.get("D1mw", 0)) / per,
                "LL": (counts.get("DLmr", 0) + counts.get("DLmw", 0)) / per}
        return result


def count_everything(program, large, cache):
    """{(container, keys, size): {operation: {event: per operation}}}."""
    runs = [(container, keys, size) for keys, sizes in large.items()
            for size in sizes for container in CONTAINERS]
    runs += [(container, keys, size) for keys in large for size in (1, 4)
             for container in ("HashTable", "unordered_map")]
    runs += [(container, "text", OCCURRENCES) for container in CONTAINERS]

    def one(run):
        container, keys, size = run
        try:
            return run, callgrind(program, [container, keys, str(size)], cache)
        except subprocess.CalledProcessError:
            # A build from before the counting workload has no "text".
            if keys != "text":
                raise
            return run, {}

    # Counts do not depend on the load, so the runs may share the cores.
    with ThreadPoolExecutor(max_workers=2) as pool:
        return dict(pool.map(one, runs))


def print_counts(counts, large, cache):
    events = ["Ir"] + (["L1", "LL"] if cache else [])
    operations = [("hit", list(large)), ("miss", list(large)),
                  ("insert", list(large)), ("remove", list(large)),
                  ("count", ["text"])]
    for operation, kinds in operations:
        for keys in kinds:
            sizes = large.get(keys, [OCCURRENCES])
            if any(operation not in counts.get((c, keys, size), {})
                   for c in CONTAINERS for size in sizes):
                continue
            print(f"\n{operation} on {keys} keys, per operation: HashTable, "
                  "then each peer and HashTable / peer (below 1 the table "
                  "costs less)")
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
                        cells.append(f"{theirs:7.2f} {ratio:5.2f}")
                    print(f"{size:>8} | {mine:9.2f} | "
                          + " | ".join(f"{c:>13}" for c in cells))


def measure_instructions(args):
    if not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind (apt-get install valgrind)")
    program = Path(args.build) / "bench" / "letter-table-count"
    large = {"synthetic": [s for s in SYNTHETIC if 256 <= s <= args.max_size],
             "words": [s for s in WORDS if 256 <= s <= args.max_size]}
    if 0 < word_count() <= args.max_size:
        large["words"].append(word_count())
    if args.cache:
        print("simulated caches (size, ways, line): " + ", ".join(
            f"{level} {size // 1024} KiB, {ways}-way, {line} B"
            for level, (size, ways, line) in CACHE.items()))
    counts = count_everything(program, large, args.cache)
    measures = {f"{operation}/{container}/{keys}/{size}": events["Ir"]
                for (container, keys, size), result in counts.items()
                for operation, events in result.items()}
    report = Report()
    print("goals (instructions per operation under callgrind, HashTable / "
          "peer; the aim in brackets)")
    judge(report, "instructions", measures, {}, large)
    print_counts(counts, large, args.cache)
    return report.finish()


# --- Timed ---------------------------------------------------------------


def run_bench(bench, pattern, repetitions, min_time):
    """The fastest time of each benchmark matching `pattern` (ns), the
    spread of its repetitions, and its `worst_ns` counter where it has
    one."""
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
        clock = "real_time" if run["run_name"].find("manual_time") >= 0 \
            else "cpu_time"
        if run.get("aggregate_name") == "min":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
            times[name] = run[clock] * scale
            if "worst_ns" in run:
                counters[name] = run["worst_ns"]
        elif run.get("aggregate_name") == "cv":
            cv[name] = run[clock]
    return times, cv, counters


def whole_program(build):
    """The instructions of the program and of a bare one printing the same
    lines, or nothing without valgrind."""
    if not shutil.which("valgrind"):
        print("  skipped: the whole program's instructions (valgrind is not "
              "installed)")
        return {}

    def instructions(program):
        err = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
             str(program)], check=True, capture_output=True, text=True).stderr
        return int(re.search(r"Collected : (\d+)", err).group(1))

    return {"Program/letter-table": instructions(build / "letter-table"),
            "Program/bare": instructions(build / "bench" / "letter-table-bare")}


def show(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.1f} ns"


def print_times(times, cv, memory, worst, words):
    for what, plural in (("Hit", "hits"), ("Miss", "misses")):
        for keys, sizes in (("synthetic", SYNTHETIC), ("words", words)):
            print(f"\n{plural} on {keys} keys: HashTable, then "
                  "HashTable / peer (below 1 the table is faster)")
            print(f"{'keys':>8} | {'HashTable':>16} | "
                  + " | ".join(f"{peer:>13}" for peer in PEERS))
            for size in sizes:
                mine = f"{what}/HashTable/{keys}/{size}"
                cells = []
                for peer in PEERS:
                    theirs = times[f"{what}/{peer}/{keys}/{size}"]
                    cells.append(f"{theirs:.1f} {times[mine] / theirs:5.2f}")
                print(f"{size:>8} | {show(times[mine]):>9} "
                      f"({cv.get(mine, 0):3.0%}) | "
                      + " | ".join(f"{c:>13}" for c in cells))
    print("\ninserts and removals of N synthetic keys, ns per key: "
          + ", ".join(CONTAINERS))
    for size in SYNTHETIC:
        per_key = size * max(1, 256 // size)
        row = [times[f"{op}/{c}/synthetic/{size}"] / per_key
               for op in ("Insert", "Remove") for c in CONTAINERS]
        print(f"{size:>8} | insert " + " ".join(f"{v:6.1f}" for v in row[:4])
              + " | remove " + " ".join(f"{v:6.1f}" for v in row[4:]))
    print(f"\ncounting {OCCURRENCES} words, ns per word: " + ", ".join(
        f"{c} {times[f'Count/{c}/text/{OCCURRENCES}'] / OCCURRENCES:.1f}"
        for c in CONTAINERS))
    print("\nbytes per entry: " + ", ".join(CONTAINERS))
    for row in memory["bytes_per_entry"]:
        print(f"{row['keys']:>8} | "
              + " ".join(f"{row[c]:6.1f}" for c in CONTAINERS))
    print("sizeof: " + ", ".join(f"{c} {memory['sizeof'][c]}"
                                 for c in CONTAINERS))
    emptied = memory["emptied"]
    print(f"a bucket of {emptied['filled']} keys emptied to "
          f"{emptied['left']}: {emptied['held']} bytes, a fresh one "
          f"{emptied['fresh']}")
    print("worst single insert, 1M keys: " + ", ".join(
        f"{c} {show(worst[f'WorstInsert/{c}'])}" for c in CONTAINERS))


def measure_time(args):
    build = Path(args.build)
    bench = build / "bench" / "letter-table-bench"
    times, cv, _ = run_bench(bench, "-WorstInsert", args.repetitions,
                             args.min_time)
    _, _, worst = run_bench(bench, "^WorstInsert/", 5, 0.0)
    memory = json.loads(subprocess.run(
        [str(build / "bench" / "letter-table-memory")],
        check=True, capture_output=True, text=True).stdout)
    if not all(f"Hit/{peer}/synthetic/1" in times for peer in PEERS):
        sys.exit("the Abseil benchmarks did not run: install libabsl-dev "
                 "and configure again")
    all_words = sorted({int(name.rsplit("/", 1)[1]) for name in times
                        if name.startswith("Hit/HashTable/words/")})
    words = [n for n in all_words if n in WORDS] + all_words[-1:]
    measures = dict(times)
    measures.update(worst)
    measures.update(whole_program(build))
    measures["Sizeof/HashTable"] = memory["sizeof"]["HashTable"]
    measures["Sizeof/1 KiB"] = 1024
    measures["Emptied/HashTable"] = memory["emptied"]["held"]
    measures["Fresh/HashTable"] = memory["emptied"]["fresh"]
    for row in memory["bytes_per_entry"]:
        for container in CONTAINERS:
            measures[f"Bytes/{container}/synthetic/{row['keys']}"] = \
                row[container]
    large = {"synthetic": [s for s in SYNTHETIC if s >= 256],
             "words": [s for s in words if s >= 256]}
    report = Report()
    print("goals (HashTable / peer, fastest repetitions of one interleaved "
          "run)")
    judge(report, "time", measures, cv, large)
    print_times(times, cv, memory, worst, words)
    if args.svg:
        draw(times, words, Path(args.svg))
    return report.finish()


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
    return measure_time(args)


if __name__ == "__main__":
    sys.exit(main())
