#!/usr/bin/env python3
"""Measures the performance the README reports, against its goals.

Run from the repository root after `cmake --preset default && cmake --build
--preset default`:

    python3 bench/measure.py [--build DIR] [--svg FILE] [--repetitions N]
                             [--min-time S] [--cpu N] [--only OPERATIONS]
    python3 bench/measure.py --instructions [--cache] [--max-size N]
    python3 bench/measure.py --churn [--rounds N]
    python3 bench/measure.py --shipped [--build DIR] [--rounds N]
                             [--repetitions N] [--min-time S] [--cpu N]
                             [--smoke]

Every run starts by saying where its figures come from: the machine, the
compiler of the build, the commit of the tree built, the date and the
command itself.

Sizes: 1, 4, 16 and 64 keys are single points; from 256 keys each size N
is measured at N, 1.25N, 1.5N and 1.75N, the points of one doubling, since
each container grows by doubling something at sizes of its own and so a
ratio at one point of the cycle can flatter either side. Synthetic keys
take N = 256, 1024, ... 1,048,576; words N = 256, ... 65,536 and then all
words, a point above the word count becoming all words, taken once. A
measure at one point is named OPERATION/CONTAINER/KEYS/SIZE (for example
Hit/HashTable/synthetic/1280); the geometric mean over the points of the
cycle from N is OPERATION/CONTAINER/KEYS/mean-N, and the ratio of two means
is the geometric mean of the ratios at the points. The reserved fill
(ReservedInsert: N keys into a fresh container first given room for them,
the table by Reserve(keys), each peer by reserve(N)) is timed from 1,024
keys, every point of each cycle, and printed beside the fill without room
ahead, with each container's ratio of the two.

Timed (the default): one run of letter-table-bench pinned to one core (the
idlest over a second's look at /proc/stat unless --cpu names one), every
benchmark interleaved at random over the repetitions. Each time is the
fastest repetition (on a shared machine interference only ever adds time)
and its spread the coefficient of variation (cv) over the repetitions; a
mean's spread is the cv of the geometric means of the repetitions taken
point by point. Each ratio compares two such times of that one run (below
1 the table is faster), and its spread is the larger of its two sides'.
Then, in processes of their own, the slowest single insert while filling a
million keys, the bytes per entry counted through operator new
(letter-table-memory), the resident memory of a long run of fills and
removals (letter-table-churn, as with --churn) and the instructions of the
whole program against a bare program printing the same lines (valgrind's
callgrind). With --svg, the chart of the lookups is drawn (gnuplot) from
this same run into FILE, which is replaced only once the new chart is
complete.

With --only, a timed run of chosen operations alone: OPERATIONS is a
comma-separated list of the benchmark's operations, named as its
benchmarks begin (Hit, Miss, Insert, ReservedInsert, Remove, Count,
Script, Bucket), for example --only Insert,ReservedInsert. Only those
benchmarks run, interleaved as in a whole run, and only the goals whose
own measure is one of them are judged; the runs in processes of their
own (the slowest insert, bytes, churn, the whole program) are left out.
It takes a fraction of a whole run's time; a whole run is still what a
release reports.

Counted (--instructions): letter-table-count runs each operation under
valgrind's callgrind, for every container, both key sets and every point
from 256 keys (and hits at 1 and 4 keys), and the counting workload on
both texts, all at once on every core, and the instructions per operation
and their ratio to each peer are printed, per point and per cycle's mean.
Counts do not move with the machine's load; they move a little from run to
run only because the index's hash takes a secret of its own in every
process, which changes probe lengths (about 2% on misses at the most
crowded sizes). With --cache, callgrind also simulates the caches of CACHE
below, which the output states, and L1 and last-level data misses per
operation are printed too.

Churn (--churn): letter-table-churn, one process per container, fills a
million keys and removes 99% of them, round after round, and prints the
peak and current resident set after each round.

Shipped (--shipped): the library as users get it, beside the Release
build. This tree is built and installed into DIR (build/shipped, emptied of
its last run's builds first) in each way a user gets it: "Release, static",
configured as the README says; "Debian, shared" and "Debian, static", the
one build debian/rules makes, configured as debhelper's cmake build system
configures it (build type None, dpkg-buildflags' flags under debian/rules'
DEB_BUILD_MAINT_OPTIONS, CPPFLAGS added to CXXFLAGS), its shared library
and the static one beside it; "subproject, no build type", by a parent
project generated into DIR that takes this tree in by add_subdirectory and
sets no build type; and "checked", -D LETTER_TABLE_CHECKED=ON, where this
tree has that option. One program, letter-table-shipped (bench/shipped.cpp,
built by bench/shipped/ with build type Release), is built against each
install, so that only the library differs between their runs: erasing
every other entry while walking 10,000 to 80,000 keys of one bucket, and
counting a million words of each text. Each build's program runs in turn,
pinned to one core, for --rounds rounds (5), the order turned by one each
round, each process running every benchmark --repetitions times (3)
interleaved at random. A time is the fastest repetition over every round,
its spread the cv over all of them, and each ratio a build's time over
Release, static's, with the larger spread of the two. It prints how each
build was configured and the flags its library was compiled with, the
goals, and per benchmark every build's time and ratio (the checked build's
judged by no goal). With --smoke, one round of one repetition at a tiny
--benchmark_min_time and no goal judged: only that every build builds,
runs and checks its answers.

Every mode judges its goals of GOALS, the one table of them, prints each
with its ratio, its target and the larger spread of its two sides, and
exits 1 when any is missed.
"""

import argparse
import datetime
import json
import math
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

PEERS = ["unordered_map", "flat_hash_map", "node_hash_map"]
CONTAINERS = ["HashTable"] + PEERS
KEYS = ["synthetic", "words"]
# Single points, the small tables, per key kind.
SMALL = {"synthetic": [1, 4, 16, 64], "words": [16, 64]}
# The first size of each cycle; words end with a cycle of all words.
CYCLES = {"synthetic": [256, 1024, 4096, 16384, 65536, 262144, 1048576],
          "words": [256, 1024, 4096, 16384, 65536]}
QUARTERS = (4, 5, 6, 7)  # N, 1.25N, 1.5N, 1.75N
WORD_LIST = Path("/usr/share/dict/american-english")
# The counting workload: occurrences of the words in each of two texts.
TEXTS = ["text", "wide-text"]
OCCURRENCES = 1_000_000
# The timed benchmark's operations, and the counted ones of every container.
# The reserved fill (N keys into a fresh container first given room for
# them) is timed from 1,024 keys, and counted wherever the others are.
TIMED = ["Hit", "Miss", "Insert", "ReservedInsert", "Remove"]
COUNTED = ["hit", "miss", "insert", "reserved-insert", "remove"]
RESERVED_LEAST = 1024  # kReservedLeast in bench/hash_table_bench.cpp
# What --only may name: the operations of letter-table-bench's timed run.
ONLY_CHOICES = TIMED + ["Count", "Script", "Bucket"]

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


def cycle(first, most):
    """The points of the cycle from `first`, none above `most`."""
    return sorted({min(first * quarters // 4, most) for quarters in QUARTERS})


def word_count():
    if not WORD_LIST.exists():
        return 0
    return len([w for w in WORD_LIST.read_text(encoding="utf-8").splitlines()
                if w])


def cycles_of(words, most=None):
    """{keys: {N: [points]}}: every cycle of both key kinds, with `words`
    words in the list, keeping only the points up to `most`."""
    result = {"synthetic": {n: cycle(n, math.inf)
                            for n in CYCLES["synthetic"]}, "words": {}}
    if words:
        result["words"] = {n: cycle(n, words) for n in CYCLES["words"]
                           if n <= words}
        result["words"].setdefault(words, [words])
    if most is not None:
        result = {keys: {n: points for n, points in cycles.items()
                         if points[-1] <= most}
                  for keys, cycles in result.items()}
    return result


def points_of(cycles):
    """Every point of `cycles` ({N: [points]}), in order, each once."""
    return sorted({p for points in cycles.values() for p in points})


@dataclass(frozen=True)
class Goal:
    """A ratio of two measures that must stay at most `target`.

    `ours` and `theirs` name a measure as OPERATION/CONTAINER/KEYS (with
    --shipped, a build of the library in place of the container), and the
    goal holds at every size of `sizes`: "points" is every point of every
    cycle (every size from 256 keys, every word too), "means" every cycle's
    geometric mean, either from `least` keys on; a tuple the sizes named,
    and None a measure without a size. "{keys}" in a name stands for each
    of synthetic and words in turn, "{text}" for each text. `aim`, where
    given, is where the code should be, short of the goal."""
    mode: str  # "instructions", "time", "churn" or "shipped"
    ours: str
    theirs: str
    sizes: object
    target: float
    aim: float = None
    note: str = ""
    least: int = 0


def _against_node(mode, operations, sizes, target, **more):
    return [Goal(mode, f"{op}/HashTable/{{keys}}", f"{op}/node_hash_map/{{keys}}",
                 sizes, target, **more) for op in operations]


def _lookups_2_0():
    return [Goal("time", "Hit/HashTable/synthetic", "Hit/unordered_map/synthetic",
                 (size,), before + 0.05, note=f"2.0: {before:.2f}")
            for size, before in LOOKUP_2_0.items()]


def _small_inserts():
    return [Goal("time", "Insert/HashTable/synthetic",
                 "Insert/unordered_map/synthetic", (size,),
                 min(0.80, 1.15 * before), note=f"2.0: {before:.2f}")
            for size, before in INSERT_2_0.items()]


GOALS = [
    # Counted, against the node-based peer whose entries stay put as ours,
    # by each cycle's mean: a point's count follows where each table stands
    # in its own growth (one that has just doubled has just rehashed every
    # key, one near its maximum load probes further), and these goals were
    # set at one point of the cycle. The points are printed all the same.
    Goal("instructions", "hit/HashTable/{keys}", "hit/node_hash_map/{keys}",
         "means", 0.80, aim=0.70),
    Goal("instructions", "miss/HashTable/{keys}", "miss/node_hash_map/{keys}",
         "means", 1.10, aim=1.00),
    Goal("instructions", "insert/HashTable/{keys}",
         "insert/node_hash_map/{keys}", "means", 1.05, aim=0.95),
    Goal("instructions", "remove/HashTable/{keys}",
         "remove/node_hash_map/{keys}", "means", 1.05, aim=1.00),
    Goal("instructions", "hit/HashTable/{keys}", "hit/unordered_map/{keys}",
         (1,), 1.20),
    Goal("instructions", "hit/HashTable/{keys}", "hit/unordered_map/{keys}",
         (4,), 0.70),
    Goal("instructions", "count/HashTable/{text}", "count/node_hash_map/{text}",
         (OCCURRENCES,), 0.80),
    # Timed, fastest repetitions of one interleaved run. Against
    # node_hash_map every cycle's mean, and each point of it but for
    # misses, which are held by their means alone.
    *_against_node("time", ["Hit", "Miss", "Insert", "Remove"], "means", 1.00),
    *_against_node("time", ["Hit", "Insert", "Remove"], "points", 1.15),
    *_against_node("time", ["Remove"], "points", 1.05, least=16384),
    # A reserved fill against node_hash_map's reserved fill of the same
    # keys, by each cycle's mean as the inserts' goals judge them: with
    # room had ahead neither side grows, so the fill itself is compared.
    # The points are printed all the same.
    *_against_node("time", ["ReservedInsert"], "means", 0.90,
                   least=RESERVED_LEAST),
    Goal("time", "Count/HashTable/{text}", "Count/node_hash_map/{text}",
         (OCCURRENCES,), 1.00),
    Goal("time", "Hit/HashTable/{keys}", "Hit/unordered_map/{keys}", "points",
         0.80),
    Goal("time", "Hit/HashTable/{keys}", "Hit/flat_hash_map/{keys}", "points",
         1.20),
    Goal("time", "Miss/HashTable/{keys}", "Miss/unordered_map/{keys}",
         "points", 0.60),
    # Short chains, which every bucket of a small table is, compare keys
    # inline.
    Goal("time", "Hit/HashTable/{keys}", "Hit/unordered_map/{keys}", (16, 64),
         0.60),
    Goal("time", "Hit/HashTable/{keys}", "Hit/flat_hash_map/{keys}", (16, 64),
         0.90),
    *_lookups_2_0(),
    *_small_inserts(),
    Goal("time", "Insert/HashTable/synthetic", "Insert/unordered_map/synthetic",
         "points", 0.80),
    # From 256 keys removals are held by the goals against the cycle above.
    Goal("time", "Remove/HashTable/synthetic", "Remove/node_hash_map/synthetic",
         tuple(SMALL["synthetic"]), 1.20),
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
    # The peak resident set after the last round of filling a million keys
    # and removing 99% of them.
    Goal("churn", "Churn peak RSS/HashTable", "Churn peak RSS/unordered_map",
         None, 1.00),
    # Shipped (--shipped): the same program linked against each build of
    # the library users get, against the Release build. Erasing while
    # walking is where a check that walks the bucket shows; counting is a
    # whole program's work, where only the compiler's flags and the
    # shared library's calls differ.
    *[Goal("shipped", f"EraseEveryOther/{key}/one-bucket",
           "EraseEveryOther/release-static/one-bucket", (40000, 80000), 1.20)
      for key in ("debian-shared", "subproject")],
    Goal("shipped", "Count/debian-shared/{text}",
         "Count/release-static/{text}", (OCCURRENCES,), 1.05),
]


class Report:
    """The goals judged so far, and which were missed."""

    def __init__(self):
        self.missed = []
        self.judged = 0

    def check(self, label, ratio, target, spread=0.0, aim=None, note=""):
        ok = ratio <= target
        self.judged += 1
        if not ok:
            self.missed.append(label)
        extra = f"; {note}" if note else ""
        print(f"  {'ok  ' if ok else 'MISS'} {label}: {ratio:.2f}"
              f" (target <= {target:.2f}; spread {spread:.0%}{extra})")
        if ok and aim is not None and ratio > aim:
            print(f"       (aim <= {aim:.2f} not reached)")

    def finish(self, started):
        print(f"\n(run took {time.monotonic() - started:.0f} s)")
        if self.missed:
            print(f"missed {len(self.missed)} of {self.judged} goals")
            return 1
        print(f"every goal met ({self.judged})")
        return 0


def spoken(what):
    """An operation's name in words: ReservedInsert is "reserved insert"."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])", " ", what).lower()


def describe(ours, theirs, size, cycles):
    """A goal's comparison in words: "hit, 256 words, vs node_hash_map", or
    for a mean "hit, 1024 synthetic cycle (1024-1792, 4 points), ..."."""
    what, _, *keys = ours.split("/")
    peer = theirs.split("/")
    label = spoken(what)
    if isinstance(size, str) and size.startswith("mean-"):
        first = int(size[len("mean-"):])
        points = cycles.get(keys[0], {}).get(first, [first])
        span = (f"{points[0]}-{points[-1]}, {len(points)} points"
                if len(points) > 1 else "one point")
        label += f", {first} {keys[0]} cycle mean ({span})"
    elif size is not None:
        label += f", {size} {keys[0]}"
    elif keys:
        label += f", {keys[0]}"
    if peer[2:] == keys or len(peer) < 3:
        return f"{label}, vs {peer[1]}"
    return f"{label}, vs {peer[1]} on {peer[2]}"


def expand(goal, cycles):
    """Every (label, ours, theirs) comparison that `goal` asks for, with
    `cycles` the cycles measured ({keys: {N: [points]}})."""
    kinds = [None]
    if "{keys}" in goal.ours:
        kinds = KEYS
    elif "{text}" in goal.ours:
        kinds = TEXTS
    for kind in kinds:
        ours = goal.ours.replace("{keys}", str(kind)).replace("{text}",
                                                               str(kind))
        theirs = goal.theirs.replace("{keys}", str(kind)).replace("{text}",
                                                                   str(kind))
        keys = ours.split("/")[2] if ours.count("/") >= 2 else None
        of_keys = cycles.get(keys, {})
        if goal.sizes is None:
            sizes = [None]
        elif goal.sizes == "points":
            sizes = [p for p in points_of(of_keys) if p >= goal.least]
        elif goal.sizes == "means":
            sizes = [f"mean-{n}" for n in of_keys if n >= goal.least]
        else:
            sizes = list(goal.sizes)
        for size in sizes:
            at = "" if size is None else f"/{size}"
            yield (describe(ours, theirs, size, cycles), ours + at,
                   theirs + at)


def judge(report, modes, measures, spreads, cycles, operations=None):
    """Judges every goal of `modes` against `measures` (name -> value),
    with `operations` only those whose own measure is of one of them."""
    for goal in (g for g in GOALS if g.mode in modes):
        if operations is not None and \
                goal.ours.split("/")[0] not in operations:
            continue
        for label, ours, theirs in expand(goal, cycles):
            if ours not in measures or theirs not in measures:
                print(f"  skip {label}: not measured")
                continue
            spread = max(spreads.get(ours, 0), spreads.get(theirs, 0))
            report.check(label, measures[ours] / measures[theirs], goal.target,
                         spread, goal.aim, goal.note)


def geometric_mean(values):
    if min(values) <= 0:
        return 0.0  # a cache that never missed at one point
    return math.exp(sum(math.log(v) for v in values) / len(values))


def add_means(measures, cycles, operations, containers):
    """Adds OPERATION/CONTAINER/KEYS/mean-N, the geometric mean over the
    points of each cycle, wherever every point was measured."""
    for operation in operations:
        for container in containers:
            for keys, of_keys in cycles.items():
                for first, points in of_keys.items():
                    names = [f"{operation}/{container}/{keys}/{p}"
                             for p in points]
                    if all(name in measures for name in names):
                        mean = f"{operation}/{container}/{keys}/mean-{first}"
                        measures[mean] = geometric_mean(
                            [measures[n] for n in names])


# --- Where the figures come from ------------------------------------------


def cpu_model():
    try:
        text = Path("/proc/cpuinfo").read_text(encoding="utf-8")
    except OSError:
        return platform.processor() or "unknown"
    found = re.search(r"^model name\s*:\s*(.*)$", text, re.M)
    return found.group(1).strip() if found else "unknown"


def cache_entry(build, name):
    try:
        text = (build / "CMakeCache.txt").read_text(encoding="utf-8")
    except OSError:
        return None
    found = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.M)
    return found.group(1) if found else None


def output_of(command):
    try:
        return subprocess.run(command, check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def print_origin(build, extra=()):
    """Where the figures come from: machine, compiler, tree, date, command."""
    compiler = cache_entry(build, "CMAKE_CXX_COMPILER")
    version = output_of([compiler, "--version"]) if compiler else None
    source = cache_entry(build, "CMAKE_HOME_DIRECTORY")
    commit = dirty = None
    if source:
        commit = output_of(["git", "-C", source, "log", "-1",
                            "--format=%H %cs %s"])
        dirty = output_of(["git", "-C", source, "status", "--porcelain",
                           "--untracked-files=no"])
    uname = platform.uname()
    print(f"machine: {cpu_model()}, {os.cpu_count()} cores; "
          f"{uname.system} {uname.release} {uname.version} {uname.machine}")
    print(f"load average at start: "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(f"compiler: {version.splitlines()[0] if version else 'unknown'}"
          f" ({compiler or 'unknown'}), build type "
          f"{cache_entry(build, 'CMAKE_BUILD_TYPE') or 'unknown'}, "
          f"build {build.resolve()}")
    print(f"tree: {source or 'unknown'} at {commit or 'unknown commit'}"
          + (" (with uncommitted changes)" if dirty else ""))
    now = datetime.datetime.now().astimezone()
    print(f"date: {now.isoformat('T', 'seconds')}")
    print(f"command: cd {shlex.quote(os.getcwd())} && python3 "
          f"{shlex.join(sys.argv)}")
    for line in extra:
        print(line)
    print()
    sys.stdout.flush()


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


def count_everything(program, cycles, cache):
    """{(container, keys, size): {operation: {event: per operation}}}."""
    runs = [(container, keys, size) for keys, of_keys in cycles.items()
            for size in points_of(of_keys) for container in CONTAINERS]
    runs += [(container, keys, size) for keys in KEYS for size in (1, 4)
             for container in ("HashTable", "unordered_map")]
    runs += [(container, text, OCCURRENCES) for text in TEXTS
             for container in CONTAINERS]
    # The largest first, so that no long run starts last.
    runs.sort(key=lambda run: -run[2])

    def one(run):
        container, keys, size = run
        try:
            return run, callgrind(program, [container, keys, str(size)], cache)
        except subprocess.CalledProcessError:
            # A build from before a counting workload has not got its text.
            if keys not in TEXTS:
                raise
            return run, {}

    # Counts do not depend on the load, so the runs may share the cores.
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        return dict(pool.map(one, runs))


def print_counts(counts, cycles, cache):
    events = ["Ir"] + (["L1", "LL"] if cache else [])

    def per(container, keys, size, operation, event):
        return counts.get((container, keys, size), {}).get(
            operation, {}).get(event)

    for operation in COUNTED:
        for keys, of_keys in cycles.items():
            if not of_keys:
                continue
            print(f"\n{operation} on {keys} keys, per operation: HashTable, "
                  "then each peer and HashTable / peer (below 1 the table "
                  "costs less); each cycle's geometric mean below its points")
            for event in events:
                print(f"  {event}")
                print(f"{'keys':>10} | {'HashTable':>9} | "
                      + " | ".join(f"{peer:>15}" for peer in PEERS))
                shown = set()
                for first, points in of_keys.items():
                    rows = [(str(p), {c: per(c, keys, p, operation, event)
                                      for c in CONTAINERS}) for p in points]
                    if len(points) > 1 and all(
                            v is not None for _, row in rows
                            for v in row.values()):
                        rows.append((f"mean {first}", {
                            c: geometric_mean([row[c] for _, row in rows])
                            for c in CONTAINERS}))
                    # All words close the cycle before and are a cycle alone.
                    rows = [(name, row) for name, row in rows
                            if name not in shown]
                    shown.update(name for name, _ in rows)
                    for name, row in rows:
                        if any(v is None for v in row.values()):
                            continue
                        mine = row["HashTable"]
                        cells = [f"{row[peer]:8.2f} {mine / row[peer]:5.2f}"
                                 if row[peer] else f"{row[peer]:8.2f}   nan"
                                 for peer in PEERS]
                        print(f"{name:>10} | {mine:9.2f} | "
                              + " | ".join(f"{c:>15}" for c in cells))
    for operation, title in [
            ("erase", "erase by iterator (it = table.Erase(it) over every "
                      "entry), the table alone, per operation"),
            ("erase-every-other", "erase every other entry while walking "
                                  "(it = table.Erase(it), then ++it), the "
                                  "table alone, per entry walked")]:
        print(f"\n{title}")
        print(f"{'keys':>10} | {'kind':>9} | "
              + " | ".join(f"{event:>8}" for event in events))
        for keys, of_keys in cycles.items():
            for size in points_of(of_keys):
                values = [per("HashTable", keys, size, operation, e)
                          for e in events]
                if all(v is not None for v in values):
                    print(f"{size:>10} | {keys:>9} | "
                          + " | ".join(f"{v:8.2f}" for v in values))
    print(f"\ncounting {OCCURRENCES} words of each text, per word: HashTable,"
          " then each peer and HashTable / peer")
    for event in events:
        print(f"  {event}")
        for text in TEXTS:
            row = {c: per(c, text, OCCURRENCES, "count", event)
                   for c in CONTAINERS}
            if any(v is None for v in row.values()):
                continue
            mine = row["HashTable"]
            print(f"{text:>10} | {mine:9.2f} | " + " | ".join(
                f"{row[peer]:8.2f} {mine / row[peer]:5.2f}" for peer in PEERS))


def measure_instructions(args):
    if not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind (apt-get install valgrind)")
    build = Path(args.build)
    started = time.monotonic()
    lines = [f"callgrind runs at once: {os.cpu_count()}"]
    if args.cache:
        lines.append("simulated caches (size, ways, line): " + ", ".join(
            f"{level} {size // 1024} KiB, {ways}-way, {line} B"
            for level, (size, ways, line) in CACHE.items()))
    print_origin(build, lines)
    program = build / "bench" / "letter-table-count"
    cycles = cycles_of(word_count(), args.max_size)
    counts = count_everything(program, cycles, args.cache)
    measures = {f"{operation}/{container}/{keys}/{size}": events["Ir"]
                for (container, keys, size), result in counts.items()
                for operation, events in result.items()}
    add_means(measures, cycles, COUNTED, CONTAINERS)
    report = Report()
    print("goals (instructions per operation under callgrind, HashTable / "
          "peer; the aim in brackets)")
    judge(report, {"instructions"}, measures, {}, cycles)
    print_counts(counts, cycles, args.cache)
    return report.finish(started)


# --- Timed ---------------------------------------------------------------


def idlest_cpu(allowed):
    """The core of `allowed` that was busy least over the next second."""

    def busy():
        result = {}
        for line in Path("/proc/stat").read_text(encoding="utf-8").splitlines():
            found = re.match(r"cpu(\d+) (.*)", line)
            if found and int(found.group(1)) in allowed:
                ticks = [int(t) for t in found.group(2).split()]
                # idle and iowait are the 4th and 5th fields
                result[int(found.group(1))] = sum(ticks) - ticks[3] - ticks[4]
        return result

    before = busy()
    time.sleep(1)
    after = busy()
    return min(after, key=lambda cpu: (after[cpu] - before.get(cpu, 0), -cpu))


def run_bench(bench, pattern, repetitions, min_time, cpu):
    """Runs the benchmarks matching `pattern` on core `cpu` alone and
    returns what read_bench reads of them."""
    out = subprocess.run(
        [str(bench), f"--benchmark_filter={pattern}",
         f"--benchmark_repetitions={repetitions}",
         f"--benchmark_min_time={min_time}",
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True,
        preexec_fn=lambda: os.sched_setaffinity(0, {cpu})).stdout
    return read_bench(out)


def read_bench(out):
    """Per benchmark of letter-table-bench's JSON output `out`: its time in
    every repetition (ns), and its `worst_ns` counter in each where it has
    one."""
    times, counters = {}, {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message')}")
        if run.get("run_type") != "iteration":
            continue
        # Benchmarks timed by hand or run once carry that in their names.
        name = re.sub(r"/(manual_time|iterations:\d+)", "", run["run_name"])
        clock = "real_time" if run["run_name"].find("manual_time") >= 0 \
            else "cpu_time"
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        times.setdefault(name, []).append(run[clock] * scale)
        if "worst_ns" in run:
            counters.setdefault(name, []).append(run["worst_ns"])
    return times, counters


def spread(values):
    """The coefficient of variation of `values`, 0 for a single one."""
    if len(values) < 2:
        return 0.0
    return statistics.stdev(values) / statistics.mean(values)


def mean_spreads(repeated, cycles):
    """The spread of each cycle's mean: the cv over the repetitions of the
    geometric mean of the points, the i-th repetition of each point taken
    together."""
    result = {}
    prefixes = {name.rsplit("/", 1)[0] for name in repeated
                if name.count("/") == 3}
    for prefix in prefixes:
        keys = prefix.split("/")[2]
        for first, points in cycles.get(keys, {}).items():
            runs = [repeated.get(f"{prefix}/{p}") for p in points]
            if any(r is None for r in runs):
                continue
            count = min(len(r) for r in runs)
            means = [geometric_mean([r[i] for r in runs]) for i in range(count)]
            result[f"{prefix}/mean-{first}"] = spread(means)
    return result


def show(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.1f} ns"


def batch_keys(size):
    """Keys per timed batch of an insert or removal benchmark."""
    return size * max(1, 256 // size)


# What a table's title says of an operation beyond its name.
TITLE_MORE = {"ReservedInsert": " (room for the N keys had first: "
                                "Reserve(keys), reserve(N))"}


def cycle_rows(of_keys):
    """A table's rows for the cycles of one key kind: (label, the name's
    size, the points it sums up), each point, then its cycle's mean."""
    rows = []
    for first, points in of_keys.items():
        # All words close the cycle before and are a cycle alone.
        rows += [(str(p), str(p), [p]) for p in points
                 if (str(p), str(p), [p]) not in rows]
        if len(points) > 1:
            rows.append((f"mean {first}", f"mean-{first}", points))
    return rows


def print_operation(what, times, spreads, cycles):
    """Per key kind, a row per point and one per cycle's mean: HashTable's
    ns per operation (its spread), then each peer's and the ratio
    HashTable / peer with its spread."""
    per_key = what in ("Insert", "ReservedInsert", "Remove")
    for keys in KEYS:
        of_keys = cycles.get(keys, {})
        if not of_keys:
            continue
        lines = []
        rows = [(str(s), str(s), [s]) for s in SMALL[keys]]
        for label, at, points in rows + cycle_rows(of_keys):
            names = {c: f"{what}/{c}/{keys}/{at}" for c in CONTAINERS}
            if not all(n in times for n in names.values()):
                continue
            ns = {c: geometric_mean([
                times[f"{what}/{c}/{keys}/{p}"]
                / (batch_keys(p) if per_key else 1) for p in points])
                for c in CONTAINERS}
            mine = names["HashTable"]
            cells = []
            for peer in PEERS:
                theirs = names[peer]
                ratio = times[mine] / times[theirs]
                both = max(spreads.get(mine, 0), spreads.get(theirs, 0))
                cells.append(f"{ns[peer]:7.1f} {ratio:5.2f} ({both:3.0%})")
            lines.append(f"{label:>11} | {ns['HashTable']:7.1f} "
                         f"({spreads.get(mine, 0):4.0%}) | "
                         + " | ".join(f"{c:>20}" for c in cells))
        # An operation not run prints nothing.
        if not lines:
            continue
        print(f"\n{spoken(what)}{TITLE_MORE.get(what, '')} on {keys} keys, "
              f"ns per {'key' if per_key else 'lookup'}: HashTable (its "
              "spread), then each peer: its ns, HashTable / peer (spread); "
              "below 1 the table is faster; each cycle's geometric mean "
              "below its points")
        print(f"{'keys':>11} | {'HashTable':>15} | "
              + " | ".join(f"{peer:>20}" for peer in PEERS))
        print("\n".join(lines))


def print_reserving(times, spreads, cycles):
    """Per key kind, each container's reserved fill over its own fill
    without room ahead, point by point and by each cycle's mean: what
    reserving saves each of them, in this one run."""
    for keys in KEYS:
        of_keys = {first: points for first, points in
                   cycles.get(keys, {}).items() if first >= RESERVED_LEAST}
        if not of_keys:
            continue
        lines = []
        for label, at, _ in cycle_rows(of_keys):
            cells = []
            for container in CONTAINERS:
                reserved = f"ReservedInsert/{container}/{keys}/{at}"
                plain = f"Insert/{container}/{keys}/{at}"
                if reserved not in times or plain not in times:
                    cells.append(f"{'-':>15}")
                    continue
                both = max(spreads.get(reserved, 0), spreads.get(plain, 0))
                cells.append(f"{times[reserved] / times[plain]:.2f} "
                             f"({both:3.0%})")
            if any(c.strip() != "-" for c in cells):
                lines.append(f"{label:>11} | "
                             + " | ".join(f"{c:>15}" for c in cells))
        if not lines:
            continue
        print(f"\nreserved insert over insert on {keys} keys: each "
              "container's time with room for the N keys had first over "
              "its time without (spread); below 1 reserving saves time")
        print(f"{'keys':>11} | " + " | ".join(f"{c:>15}" for c in CONTAINERS))
        print("\n".join(lines))


def print_times(times, spreads, memory, worst, cycles):
    """The timed run's tables, each only where its operation was run:
    `memory` is None and `worst` empty where those were not (--only)."""
    for what in TIMED:
        print_operation(what, times, spreads, cycles)
        if what == "ReservedInsert":
            print_reserving(times, spreads, cycles)
    print_counting(times, spreads)
    if memory is not None:
        print_memory(memory)
    if worst:
        print("worst single insert, 1M keys: " + ", ".join(
            f"{c} {show(worst[f'WorstInsert/{c}'])}" for c in CONTAINERS))


def print_counting(times, spreads):
    rows = []
    for text in TEXTS:
        names = {c: f"Count/{c}/{text}/{OCCURRENCES}" for c in CONTAINERS}
        if not all(n in times for n in names.values()):
            continue
        mine = names["HashTable"]
        cells = []
        for peer in PEERS:
            theirs = names[peer]
            both = max(spreads.get(mine, 0), spreads.get(theirs, 0))
            cells.append(f"{peer} {times[theirs] / OCCURRENCES:.1f} "
                         f"{times[mine] / times[theirs]:.2f} ({both:.0%})")
        rows.append(f"{text:>10} | HashTable "
                    f"{times[mine] / OCCURRENCES:.1f} "
                    f"({spreads.get(mine, 0):.0%}) | " + " | ".join(cells))
    if rows:
        print(f"\ncounting {OCCURRENCES} words, ns per word: HashTable (its "
              "spread), then each peer, HashTable / peer (spread)")
        print("\n".join(rows))


def print_memory(memory):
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


def run_churn(build, rounds):
    """Each container's rounds, from a process of its own."""
    program = build / "bench" / "letter-table-churn"
    return {container: json.loads(subprocess.run(
        [str(program), container, str(rounds)], check=True,
        capture_output=True, text=True).stdout) for container in CONTAINERS}


def print_churn(churn):
    first = next(iter(churn.values()))
    print(f"\nresident memory, kB, after each round of {first['keys']} keys "
          f"in and all but {first['kept']} out again (each container in a "
          "process of its own): peak so far (VmHWM) / now (VmRSS); when "
          "full in brackets")
    print(f"{'round':>5} | " + " | ".join(f"{c:>28}" for c in CONTAINERS))
    print(f"{'start':>5} | " + " | ".join(
        f"{churn[c]['start_kb']:>28}" for c in CONTAINERS))
    for i, _ in enumerate(first["rounds"]):
        cells = []
        for container in CONTAINERS:
            row = churn[container]["rounds"][i]
            cells.append(f"{row['peak_kb']} / {row['rss_kb']} "
                         f"({row['full_kb']})")
        print(f"{i + 1:>5} | " + " | ".join(f"{c:>28}" for c in cells))


def churn_measures(churn):
    return {f"Churn peak RSS/{c}": result["rounds"][-1]["peak_kb"]
            for c, result in churn.items()}


def measure_churn(args):
    build = Path(args.build)
    started = time.monotonic()
    print_origin(build, [f"rounds: {args.rounds}"])
    churn = run_churn(build, args.rounds)
    report = Report()
    print("goals (peak resident set at the last round, HashTable / peer)")
    judge(report, {"churn"}, churn_measures(churn), {}, {})
    print_churn(churn)
    return report.finish(started)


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


def parse_only(text):
    """The operations --only names, in the order given, or None."""
    if text is None:
        return None
    chosen = [name.strip() for name in text.split(",") if name.strip()]
    unknown = [name for name in chosen if name not in ONLY_CHOICES]
    if not chosen or unknown:
        sys.exit(f"--only: unknown operation {', '.join(unknown) or '(none)'}"
                 f"; it takes {', '.join(ONLY_CHOICES)}")
    return list(dict.fromkeys(chosen))


def measure_time(args):
    build = Path(args.build)
    started = time.monotonic()
    only = parse_only(args.only)
    if args.svg and not shutil.which("gnuplot"):
        sys.exit("--svg needs gnuplot (apt-get install gnuplot-nox)")
    if args.svg and only is not None and "Hit" not in only:
        sys.exit("--svg draws the hits: --only must name Hit")
    cpu = args.cpu if args.cpu is not None else idlest_cpu(
        os.sched_getaffinity(0))
    lines = [f"timed on core {cpu} alone; {args.repetitions} repetitions "
             f"interleaved at random, --benchmark_min_time={args.min_time}"]
    if only is not None:
        lines.append(f"only {', '.join(only)} (--only): no other benchmark, "
                     "nor the slowest insert, bytes, churn or whole program")
    print_origin(build, lines)
    bench = build / "bench" / "letter-table-bench"
    # EraseEveryOther is --shipped's, timed against each build of the
    # library; against the peers here it would judge nothing.
    pattern = ("-^(WorstInsert|EraseEveryOther)/" if only is None
               else f"^({'|'.join(only)})(/|$)")
    repeated, _ = run_bench(bench, pattern, args.repetitions, args.min_time,
                            cpu)
    worst, memory, churn = {}, None, None
    if only is None:
        _, worst_runs = run_bench(bench, "^WorstInsert/", 5, 0.0, cpu)
        worst = {name: min(values) for name, values in worst_runs.items()}
        memory = json.loads(subprocess.run(
            [str(build / "bench" / "letter-table-memory")],
            check=True, capture_output=True, text=True).stdout)
        churn = run_churn(build, args.rounds)
    if (only is None or set(only) & set(TIMED + ["Count"])) and not all(
            any(name.split("/")[1:2] == [peer] for name in repeated)
            for peer in PEERS):
        sys.exit("the Abseil benchmarks did not run: install libabsl-dev "
                 "and configure again")
    cycles = cycles_of(word_count())
    times = {name: min(values) for name, values in repeated.items()}
    spreads = {name: spread(values) for name, values in repeated.items()}
    add_means(times, cycles, TIMED, CONTAINERS)
    spreads.update(mean_spreads(repeated, cycles))
    measures = dict(times)
    measures.update(worst)
    if only is None:
        measures.update(whole_program(build))
        measures.update(churn_measures(churn))
        measures["Sizeof/HashTable"] = memory["sizeof"]["HashTable"]
        measures["Sizeof/1 KiB"] = 1024
        measures["Emptied/HashTable"] = memory["emptied"]["held"]
        measures["Fresh/HashTable"] = memory["emptied"]["fresh"]
        for row in memory["bytes_per_entry"]:
            for container in CONTAINERS:
                measures[f"Bytes/{container}/synthetic/{row['keys']}"] = \
                    row[container]
    report = Report()
    print("goals (HashTable / peer, fastest repetitions of one interleaved "
          "run)" + ("" if only is None else
                    f", of {', '.join(only)} alone (--only)"))
    judge(report, {"time", "churn"}, measures, spreads, cycles, only)
    print_times(times, spreads, memory, worst, cycles)
    if churn is not None:
        print_churn(churn)
    print_spreads(spreads)
    print(f"load average at the end: "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    if args.svg:
        draw(times, cycles, Path(args.svg))
    return report.finish(started)


def print_spreads(spreads):
    """How far the repetitions of this run scattered, over every point."""
    points = sorted(v for name, v in spreads.items()
                    if "/mean-" not in name)
    if not points:
        return
    print(f"\nspread over the {len(points)} benchmarks: median "
          f"{statistics.median(points):.0%}, nine in ten at most "
          f"{points[int(0.9 * (len(points) - 1))]:.0%}, largest "
          f"{points[-1]:.0%}")


def draw(times, cycles, svg):
    """Draws hits against keys stored, synthetic keys and words, every
    container, log-log, from this run's times."""
    with tempfile.TemporaryDirectory() as work:
        data = Path(work) / "lookup.dat"
        with open(data, "w", encoding="utf-8") as out:
            for keys in KEYS:
                sizes = SMALL[keys] + points_of(cycles.get(keys, {}))
                for container in CONTAINERS:
                    out.write(f"# {container} {keys}\n")
                    for size in sizes:
                        name = f"Hit/{container}/{keys}/{size}"
                        if name in times:
                            out.write(f"{size} {times[name]:.2f}\n")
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


# --- Shipped -------------------------------------------------------------

# Each build of the library a user gets, in the order printed: how its
# measures are named (OPERATION/KEY/KEYS/N), how it is printed, the
# library build it links and the package's target it links.
@dataclass(frozen=True)
class Shipped:
    key: str
    name: str
    library: str
    link: str


SHIPPED = [
    Shipped("release-static", "Release, static", "release", "storage"),
    Shipped("debian-shared", "Debian, shared", "debian", "storage"),
    Shipped("debian-static", "Debian, static", "debian", "storage_static"),
    Shipped("subproject", "subproject, no build type", "subproject",
            "storage"),
    Shipped("checked", "checked", "checked", "storage"),
]
SHIPPED_NAMES = {shipped.key: shipped.name for shipped in SHIPPED}
TREE = Path(__file__).resolve().parent.parent
# The compiler flags a caller's environment may carry, which CMake would
# take into whichever build it configured first: no build sees them but
# Debian's, which sets its own.
FLAG_VARIABLES = ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")
# What debhelper's cmake build system passes at compat 13 (its
# Buildsystem/cmake.pm, with the makefile backend, not cross-compiling and
# not quiet), before the arguments of debian/rules; the library directory
# follows, from dpkg-architecture. Another compat level passes other
# flags, so debian/control's is checked.
DEBHELPER_COMPAT = 13
DEBHELPER_CMAKE = [
    "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_BUILD_TYPE=None",
    "-DCMAKE_INSTALL_SYSCONFDIR=/etc", "-DCMAKE_INSTALL_LOCALSTATEDIR=/var",
    "-DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON",
    "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
    "-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON",
    "-DFETCHCONTENT_FULLY_DISCONNECTED=ON", "-DCMAKE_INSTALL_RUNSTATEDIR=/run",
    "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON", "-GUnix Makefiles",
    "-DCMAKE_VERBOSE_MAKEFILE=ON"]
# debian/rules' override_dh_auto_configure, with the tests off as
# DEB_BUILD_OPTIONS=nocheck turns them off: they change nothing the
# library compiles. Each must still be in debian/rules (checked).
DEBIAN_RULES_ARGS = {
    "--no-warn-unused-cli": "--no-warn-unused-cli",
    "-DBUILD_SHARED_LIBS=ON": "-DBUILD_SHARED_LIBS=ON",
    "-DLETTER_TABLE_ALSO_STATIC=ON": "-DLETTER_TABLE_ALSO_STATIC=ON",
    "-DLETTER_TABLE_TESTS=$(TESTS)": "-DLETTER_TABLE_TESTS=OFF",
    "-DLETTER_TABLE_BENCH=OFF": "-DLETTER_TABLE_BENCH=OFF"}
# The parent project of the subproject build: the library taken in as the
# README shows, no build type set.
PARENT = """cmake_minimum_required(VERSION 3.25)
project(letter_table_user LANGUAGES CXX)
add_subdirectory("{tree}" letter-table)
"""


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items() if k not in FLAG_VARIABLES}
    env.update(extra or {})
    return env


def step(log, command, cwd=None, env=None):
    """Runs one build step with its output appended to `log`; on failure
    shows the log's end and stops."""
    with open(log, "a", encoding="utf-8") as out:
        out.write(f"$ {shlex.join(str(c) for c in command)}\n")
        out.flush()
        done = subprocess.run([str(c) for c in command], cwd=cwd,
                              env=env or clean_env(), stdout=out,
                              stderr=subprocess.STDOUT, check=False)
    if done.returncode != 0:
        lines = Path(log).read_text(encoding="utf-8").splitlines()
        sys.exit("\n".join(lines[-40:]) + f"\nfailed: see {log}")


def debian_configuration():
    """debian/rules' build: the cmake command dh_auto_configure runs and
    the environment it runs it in, as lines to print too."""
    rules = (TREE / "debian" / "rules").read_text(encoding="utf-8")
    control = (TREE / "debian" / "control").read_text(encoding="utf-8")
    compat = re.search(r"debhelper-compat \(= (\d+)\)", control)
    if not compat or int(compat.group(1)) != DEBHELPER_COMPAT:
        sys.exit(f"debian/control is not at debhelper compat "
                 f"{DEBHELPER_COMPAT}: DEBHELPER_CMAKE needs updating")
    for written in DEBIAN_RULES_ARGS:
        if written not in rules:
            sys.exit(f"debian/rules no longer passes {written}: "
                     "DEBIAN_RULES_ARGS needs updating")
    found = re.search(r"^export DEB_BUILD_MAINT_OPTIONS\s*=\s*(.*)$", rules,
                      re.M)
    maint = found.group(1).strip() if found else ""
    # dpkg-buildflags reads DEB_* variables of the caller's (DEB_BUILD_OPTIONS
    # =noopt, DEB_CXXFLAGS_APPEND, ...), which the archive's builds do not
    # set; it also maps the tree's path away (fixfilepath), so it runs
    # from the tree, as in a package build.
    env = {k: v for k, v in clean_env().items() if not k.startswith("DEB_")}
    if maint:
        env["DEB_BUILD_MAINT_OPTIONS"] = maint
    dumped = subprocess.run(["dpkg-buildflags"], cwd=TREE, env=env,
                            check=True, capture_output=True, text=True).stdout
    flags = dict(line.split("=", 1) for line in dumped.splitlines()
                 if "=" in line)
    # debhelper exports every flag, then adds CPPFLAGS to CFLAGS and
    # CXXFLAGS, since CMake reads no CPPFLAGS.
    flags["CFLAGS"] = f"{flags.get('CFLAGS', '')} {flags.get('CPPFLAGS', '')}"
    flags["CXXFLAGS"] = (f"{flags.get('CXXFLAGS', '')} "
                         f"{flags.get('CPPFLAGS', '')}")
    env.update(flags)
    multiarch = subprocess.run(
        ["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
        capture_output=True, text=True).stdout.strip()
    command = (["cmake"] + DEBHELPER_CMAKE
               + [f"-DCMAKE_INSTALL_LIBDIR=lib/{multiarch}"]
               + list(DEBIAN_RULES_ARGS.values()) + [str(TREE)])
    described = [
        f"DEB_BUILD_MAINT_OPTIONS={maint or '(none)'} (debian/rules), "
        f"debhelper compat {DEBHELPER_COMPAT}",
        f"CXXFLAGS={flags['CXXFLAGS']}", f"LDFLAGS={flags.get('LDFLAGS', '')}",
        "configured: " + shlex.join(command)]
    return command, env, described


def build_library(kind, work, jobs):
    """Builds and installs one library build of this tree into
    work/KIND/root and returns its install's CMake package directory and
    what to print of how it was configured."""
    base = work / kind
    build, root, log = base / "build", base / "root", base / "build.log"
    base.mkdir(parents=True)
    release = ["-G", "Ninja", "-D", "LETTER_TABLE_TESTS=OFF", "-D",
               "LETTER_TABLE_BENCH=OFF", "-D", "LETTER_TABLE_PROGRAM=OFF"]
    install = ["cmake", "--install", build, "--prefix", root]
    env = None
    if kind == "release":
        command = ["cmake", "-S", TREE, "-B", build, "-D",
                   "CMAKE_BUILD_TYPE=Release"] + release
        described = ["configured: " + shlex.join(str(c) for c in command)]
    elif kind == "checked":
        command = ["cmake", "-S", TREE, "-B", build, "-D",
                   "CMAKE_BUILD_TYPE=Release", "-D",
                   "LETTER_TABLE_CHECKED=ON"] + release
        described = ["configured: " + shlex.join(str(c) for c in command)]
    elif kind == "debian":
        command, env, described = debian_configuration()
        build.mkdir()
        # Installed as dh_auto_install installs it, under a DESTDIR.
        install = ["cmake", "--install", build]
    else:
        parent = base / "parent"
        parent.mkdir()
        (parent / "CMakeLists.txt").write_text(
            PARENT.format(tree=TREE.as_posix()), encoding="utf-8")
        # Install rules, which a user's parent would not ask for, so that
        # the one program can link it; they change nothing it compiles.
        command = ["cmake", "-S", parent, "-B", build, "-G", "Ninja", "-D",
                   "LETTER_TABLE_INSTALL=ON", "-D",
                   "CMAKE_EXPORT_COMPILE_COMMANDS=ON"]
        described = [f"parent project {parent / 'CMakeLists.txt'}: "
                     "add_subdirectory of this tree, no build type",
                     "configured: " + shlex.join(str(c) for c in command)]
    step(log, command, cwd=build if kind == "debian" else None, env=env)
    step(log, ["cmake", "--build", build, "--parallel", str(jobs)], env=env)
    step(log, install, env=clean_env({"DESTDIR": str(root)})
         if kind == "debian" else None)
    found = sorted(root.glob("**/cmake/letter_table/letter_tableConfig.cmake"))
    if not found:
        sys.exit(f"{kind}: its install in {root} has no CMake package")
    described.append("library compiled with: "
                     + library_flags(build, "storage/hash_table.cpp"))
    return found[0].parent, described


def library_flags(build, source):
    """The flags `source` was compiled with in `build`, from its
    compile_commands.json, without the compiler, the include directories,
    the dependency files and the files."""
    try:
        commands = json.loads((build / "compile_commands.json").read_text(
            encoding="utf-8"))
    except OSError:
        return "unknown (no compile_commands.json)"
    for entry in commands:
        if entry["file"].endswith(source):
            words = shlex.split(entry["command"])[1:]
            kept, skip = [], False
            for word in words:
                if skip:
                    skip = False
                elif word in ("-o", "-c", "-MT", "-MF", "-isystem", "-I"):
                    skip = True
                elif not word.startswith(("-I", "-MD")):
                    kept.append(word)
            return " ".join(kept)
    return f"unknown ({source} not compiled there)"


def build_program(shipped, package, work, jobs):
    """letter-table-shipped, the same program each time, linked against
    one build's installed library."""
    base = work / shipped.key
    base.mkdir(parents=True, exist_ok=True)
    build, log = base / "program", base / "program.log"
    step(log, ["cmake", "-S", TREE / "bench" / "shipped", "-B", build, "-G",
               "Ninja", "-D", "CMAKE_BUILD_TYPE=Release", "-D",
               f"letter_table_DIR={package}", "-D",
               f"LETTER_TABLE_SHIPPED_LINK={shipped.link}", "-D",
               "CMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    step(log, ["cmake", "--build", build, "--parallel", str(jobs)])
    program = build / "letter-table-shipped"
    # A shared build's program must load that build's library, not one
    # installed on the system.
    loads = ""
    if shipped.link == "storage" and shipped.library == "debian":
        ldd = subprocess.run(["ldd", str(program)], check=True,
                             capture_output=True, text=True).stdout
        found = re.search(r"libletter_table\.so\.\S+ => (\S+)", ldd)
        if not found or not Path(found.group(1)).resolve().is_relative_to(
                (work / shipped.library).resolve()):
            sys.exit(f"{program} does not load the library built in "
                     f"{work / shipped.library}:\n{ldd}")
        loads = found.group(1)
    return program, loads, library_flags(build, "shipped.cpp")


def prepare_work(work):
    """Empties `work` of earlier builds of --shipped, refusing a directory
    that is some other build."""
    if (work / "CMakeCache.txt").exists():
        sys.exit(f"{work} is a build of its own: name another --build for "
                 "--shipped")
    for name in {s.library for s in SHIPPED} | {s.key for s in SHIPPED}:
        shutil.rmtree(work / name, ignore_errors=True)
    work.mkdir(parents=True, exist_ok=True)


def has_checked_option(build):
    """Whether this tree has a checked build: its Release build's cache
    lists the option."""
    return cache_entry(build, "LETTER_TABLE_CHECKED") is not None


def build_shipped(work):
    """Every library build, then the program against each: {key: program}
    and the lines saying how each was built."""
    jobs = os.cpu_count() or 1
    builds = {}
    described = {}
    builds["release"], described["release"] = build_library(
        "release", work, jobs)
    kinds = ["debian", "subproject"]
    skipped = []
    if has_checked_option(work / "release" / "build"):
        kinds.append("checked")
    else:
        skipped.append("checked: skipped, this tree has no "
                       "LETTER_TABLE_CHECKED option")
    with ThreadPoolExecutor(max_workers=len(kinds)) as pool:
        for kind, (package, lines) in zip(kinds, pool.map(
                lambda kind: build_library(kind, work, jobs), kinds)):
            builds[kind], described[kind] = package, lines
    chosen = [s for s in SHIPPED if s.library in builds]
    with ThreadPoolExecutor(max_workers=len(chosen)) as pool:
        programs = dict(zip((s.key for s in chosen), pool.map(
            lambda s: build_program(s, builds[s.library], work, jobs),
            chosen)))
    # One compiler for all, or the builds would differ by more than their
    # flags.
    compilers = {cache_entry(work / name / part, "CMAKE_CXX_COMPILER")
                 for name, part in [(kind, "build") for kind in builds]
                 + [(s.key, "program") for s in chosen]}
    if len(compilers) != 1:
        sys.exit(f"the builds used different compilers: {sorted(compilers)}")
    release_flags = programs["release-static"][2]
    lines = [f"the program (bench/shipped.cpp), each time compiled with: "
             f"{release_flags}, and what the library's package asks of it"]
    for shipped in chosen:
        program, loads, flags = programs[shipped.key]
        lines.append(f"{shipped.name}: {program}"
                     + (f", loading {loads}" if loads else ""))
        if shipped.library != "debian" or shipped.link == "storage":
            lines += [f"  {line}" for line in described[shipped.library]]
        if flags != release_flags:
            lines.append(f"  the program compiled with: {flags}")
    return {key: program for key, (program, _, _) in programs.items()}, \
        lines + skipped


def time_shipped(programs, rounds, repetitions, min_time, cpu):
    """Every build's program in turn, round after round, the order turned
    by one each round: {key: {benchmark: [ns per repetition]}}."""
    keys = list(programs)
    result = {key: {} for key in keys}
    for turn in range(rounds):
        for key in keys[turn % len(keys):] + keys[:turn % len(keys)]:
            try:
                times, _ = run_bench(programs[key], ".", repetitions,
                                     min_time, cpu)
            except subprocess.CalledProcessError as failed:
                sys.exit(f"{SHIPPED_NAMES[key]}: {programs[key]} failed "
                         f"({failed.returncode}):\n{failed.stderr}")
            except SystemExit as failed:
                sys.exit(f"{SHIPPED_NAMES[key]}: {failed.code}")
            for name, values in times.items():
                result[key].setdefault(name, []).extend(values)
    return result


def shipped_label(ours, theirs):
    what, key, keys, size = ours.split("/")
    if what == "EraseEveryOther":
        about = f"erase every other while walking, {size} keys in one bucket"
    else:
        about = f"count {size} words of {keys}"
    return (f"{about}: {SHIPPED_NAMES[key]} / "
            f"{SHIPPED_NAMES[theirs.split('/')[1]]}")


def print_shipped(times, spreads, keys):
    """Per benchmark, each build's time per key or word (its spread) and,
    beside Release, static, its time over Release, static's (the larger
    spread)."""
    base = "release-static"
    names = sorted({name.split("/", 2)[2] for name in times
                    if name.split("/")[1] == base},
                   key=lambda n: (n.split("/")[0], int(n.split("/")[1])))
    for what, title, unit in [
            ("EraseEveryOther", "erase every other entry while walking one "
             "bucket (it = table.Erase(it), then ++it), per key walked",
             "keys"),
            ("Count", f"counting {OCCURRENCES} words into a fresh table, "
             "per word", "words of")]:
        rows = [n for n in names if f"{what}/{base}/{n}" in times]
        if not rows:
            continue
        print(f"\n{title}: each build's time (its spread), then its time "
              "over Release, static's (spread)")
        print(f"{unit:>10} | " + " | ".join(
            f"{SHIPPED_NAMES[k]:>26}" for k in keys))
        for row in rows:
            per = int(row.split("/")[1])
            mine = f"{what}/{base}/{row}"
            cells = []
            for key in keys:
                theirs = f"{what}/{key}/{row}"
                if theirs not in times:
                    cells.append(f"{'-':>26}")
                    continue
                cell = (f"{show(times[theirs] / per)} "
                        f"({spreads[theirs]:.0%})")
                if key != base:
                    both = max(spreads[theirs], spreads[mine])
                    cell += (f" {times[theirs] / times[mine]:.2f}"
                             f" ({both:.0%})")
                cells.append(f"{cell:>26}")
            label = row.split("/")[1] if what == "EraseEveryOther" \
                else row.split("/")[0]
            print(f"{label:>10} | " + " | ".join(cells))


def measure_shipped(args):
    started = time.monotonic()
    work = Path(args.build or "build/shipped").resolve()
    rounds = 1 if args.smoke else (args.rounds or 5)
    repetitions = 1 if args.smoke else (args.repetitions or 3)
    min_time = 0.001 if args.smoke else args.min_time
    load = " ".join(f"{v:.2f}" for v in os.getloadavg())
    prepare_work(work)
    programs, lines = build_shipped(work)
    built = time.monotonic() - started
    cpu = args.cpu if args.cpu is not None else idlest_cpu(
        os.sched_getaffinity(0))
    print_origin(work / "release" / "build", [
        f"load average before building: {load}; built in {built:.0f} s",
        f"timed on core {cpu} alone: {rounds} round(s), each running every "
        f"build's program in turn, {repetitions} repetition(s) in each "
        f"process interleaved at random, --benchmark_min_time={min_time}"]
                 + lines)
    repeated = time_shipped(programs, rounds, repetitions, min_time, cpu)
    times, spreads = {}, {}
    for key, of_key in repeated.items():
        for name, values in of_key.items():
            what, _, rest = name.split("/", 2)
            times[f"{what}/{key}/{rest}"] = min(values)
            spreads[f"{what}/{key}/{rest}"] = spread(values)
    report = Report()
    if args.smoke:
        expected = set(repeated["release-static"])
        for key, of_key in repeated.items():
            if set(of_key) != expected:
                sys.exit(f"{SHIPPED_NAMES[key]} ran other benchmarks than "
                         f"Release, static: {sorted(set(of_key) ^ expected)}")
        print("smoke run: every build was built, ran every benchmark and "
              "checked its answers; no goal judged")
    else:
        print("goals (each build / Release, static, fastest repetitions of "
              "one interleaved run)")
        for goal in (g for g in GOALS if g.mode == "shipped"):
            for _, ours, theirs in expand(goal, {}):
                label = shipped_label(ours, theirs)
                if ours not in times or theirs not in times:
                    print(f"  skip {label}: not measured")
                    continue
                report.check(label, times[ours] / times[theirs], goal.target,
                             max(spreads[ours], spreads[theirs]), goal.aim,
                             goal.note)
    print_shipped(times, spreads, list(programs))
    print(f"\nload average at the end: "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    if args.smoke:
        print(f"\n(run took {time.monotonic() - started:.0f} s)")
        return 0
    return report.finish(started)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build",
                        help="the build measured (build/default); with "
                             "--shipped, where its builds go (build/shipped)")
    parser.add_argument("--svg", help="draw the lookup chart into this file")
    parser.add_argument("--repetitions", type=int,
                        help="repetitions in a process (10; with --shipped "
                             "3)")
    parser.add_argument("--min-time", type=float, default=0.03)
    parser.add_argument("--only", metavar="OPERATIONS",
                        help="timed: only these operations, comma-separated "
                             f"({', '.join(ONLY_CHOICES)})")
    parser.add_argument("--cpu", type=int,
                        help="the core to time on (the idlest unless given)")
    parser.add_argument("--rounds", type=int,
                        help="rounds of the churn (10); with --shipped, "
                             "rounds of every build's process in turn (5)")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under callgrind instead")
    parser.add_argument("--cache", action="store_true",
                        help="with --instructions, simulate the caches too")
    parser.add_argument("--max-size", type=int,
                        help="with --instructions, the largest size counted "
                             "(a cycle is counted whole or not at all)")
    parser.add_argument("--churn", action="store_true",
                        help="only the churn's resident memory")
    parser.add_argument("--shipped", action="store_true",
                        help="time the library as users get it, beside the "
                             "Release build")
    parser.add_argument("--smoke", action="store_true",
                        help="with --shipped, only build and run every "
                             "build once, judging nothing")
    args = parser.parse_args()
    if args.only is not None and (args.shipped or args.instructions
                                  or args.churn):
        parser.error("--only limits a timed run alone")
    if args.shipped:
        return measure_shipped(args)
    args.build = args.build or "build/default"
    args.repetitions = args.repetitions or 10
    args.rounds = args.rounds or 10
    if args.instructions:
        return measure_instructions(args)
    if args.churn:
        return measure_churn(args)
    return measure_time(args)


if __name__ == "__main__":
    sys.exit(main())
