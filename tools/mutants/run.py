#!/usr/bin/python3
"""Runs the mutants of tools/mutants/mutants.txt against the tests: proof
that the tests catch faults in runtime/ and gauges/, and in the host's
decisions (verdict, blame, timeout, click mapping, records' geometry).

  run.py [--workers W] [--only REGEX] [--list] [--keep-going]

Each worker makes a private copy of the tracked tree under build-mutants/wN/
(src, build, dist), configures and builds it once and checks that the
unmutated copy passes every test the table names (else it stops). Then,
for each of its mutants: the one line is replaced in the copy, the native
unit tests are rebuilt and run; if they all pass the win32 build (the
ExternalProject, which redraws the artwork and installs the modules into
the copy's dist) is rebuilt and the mutant's Wine tests run under ctest,
then a short fuzz of its modules against the reference model, then (for a
coordinate) the committed pictures. A mutant of the host names no module:
its native tests, then the win32 build (the host with it) and the ctest
regexes its row names. The first failing stage kills the mutant; the line
is put back before the next.

Prints one line per mutant and, last, exactly
  N mutants: K killed, E explained, U unexplained
A survivor is explained when its row says why it cannot be observed; a
mutant that does not build, or survives unexplained, counts in U. Exit 0
only when U is 0. --list prints the table and runs nothing; --rescore
prints the last run's outcomes (build-mutants/results.json) judged against
the table's explanations as they are now, running nothing.
"""

import argparse
import fcntl
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from generate import ALL, read_table  # noqa: E402

WORK = os.path.join(ROOT, "build-mutants")
FUZZ_SEQUENCES = 2000
STEP_TIMEOUT = 600  # seconds for any one build or test step
CTEST_TEST_TIMEOUT = 180
ARTWORK_TESTS = r"^artwork\."


def run(command, cwd=None, timeout=STEP_TIMEOUT, log=None):
    """(exit code or "timeout", output)."""
    # Output through a file, not a pipe: a Wine server the command started
    # holds what it inherited open, and a pipe would keep this waiting.
    with tempfile.TemporaryFile() as out:
        try:
            done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=timeout)
            code = done.returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
        out.seek(0)
        output = out.read().decode(errors="replace")
    if log is not None:
        log.write(f"$ {' '.join(command)}\n{output}\n[exit {code}]\n")
        log.flush()
    return code, output


def wine_regex(modules):
    names = "|".join(modules)
    parts = [rf"scenario\.({names})\.", rf"render\.({names})$", rf"render\.({names})\.",
             rf"check\.({names})$", rf"audit\.modules\.({names})$"]
    return "^(" + "|".join(parts) + ")"


def parse_tests(tests_column):
    """The stages a row's tests column names, in the order they run."""
    native, modules, gallery, extra = False, [], False, []
    for word in tests_column.split():
        if word == "native":
            native = True
        elif word == "artwork":
            extra.append(ARTWORK_TESTS)
        elif word.startswith("wine:"):
            modules += [m for m in word[5:].split(",") if m not in modules]
        elif word == "gallery":
            gallery = True
        elif word.startswith("ctest:"):
            extra.append(word[6:])
        else:
            raise ValueError(f"unknown tests word {word!r}")
    unknown = [m for m in modules if m not in ALL]
    if unknown:
        raise ValueError(f"not shipped modules: {unknown}")
    return native, modules, gallery, extra


def locate(text, original, occurrence):
    """Offset of the given occurrence (1-based) of `original`, or None."""
    at = -1
    for _ in range(occurrence):
        at = text.find(original, at + 1)
        if at < 0:
            return None
    return at


class Worker:
    def __init__(self, index, jobs, log_dir):
        self.name = f"w{index}"
        self.top = os.path.join(WORK, self.name)
        self.src = os.path.join(self.top, "src")
        self.build = os.path.join(self.top, "build")
        self.dist = os.path.join(self.top, "dist")
        self.jobs = jobs
        self.log = open(os.path.join(log_dir, f"{self.name}.log"), "w")

    # --- the private tree -----------------------------------------------------
    def make_copy(self):
        code, listed = run(["git", "-C", ROOT, "ls-files", "-z"])
        if code != 0:
            raise SystemExit("git ls-files failed in " + ROOT)
        # A file whose bytes are already there keeps its time, so that a
        # rerun rebuilds only what changed; any other file is written anew
        # (a later time than anything built from an earlier mutant of it).
        for path in listed.split("\0"):
            source = os.path.join(ROOT, path)
            if not path or not os.path.isfile(source):
                continue
            target = os.path.join(self.src, path)
            with open(source, "rb") as f:
                content = f.read()
            if os.path.isfile(target):
                with open(target, "rb") as f:
                    if f.read() == content:
                        continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(content)
            shutil.copymode(source, target)

    def configure_and_build(self):
        if not os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            code, out = run(["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release",
                             f"-DGAUGE_DIST_DIR={self.dist}"], log=self.log)
            if code != 0:
                return f"configure failed:\n{out[-3000:]}"
        code, out = run(["cmake", "--build", self.build, "-j", str(self.jobs)], log=self.log)
        if code != 0:
            return f"build failed:\n{out[-3000:]}"
        return None

    # --- the stages -----------------------------------------------------------
    def build_native(self):
        code, _ = run(["cmake", "--build", self.build, "--target", "gauge_unit_tests", "-j",
                       str(self.jobs)], log=self.log)
        return code == 0

    def build_win32(self, gallery, artwork):
        targets = (["win32"] + (["gauge-gallery"] if gallery else []) +
                   (["artwork_tests"] if artwork else []))
        code, _ = run(["cmake", "--build", self.build, "--target", *targets, "-j", str(self.jobs)],
                      log=self.log)
        return code == 0

    def native_tests(self):
        """None when all pass, else what failed."""
        binary = os.path.join(self.build, "tests/native/gauge_unit_tests")
        code, out = run([binary, "--gtest_brief=1"], log=self.log)
        if code == 0:
            return None
        failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)", out, re.M)))
        if code == "timeout":
            return "native (timeout)"
        return "native." + (", native.".join(failed[:3]) if failed else f"gauge_unit_tests (exit {code})")

    def ctest(self, regex):
        code, out = run(["ctest", "--test-dir", self.build, "-R", regex, "-j", str(self.jobs),
                         "--stop-on-failure", "--timeout", str(CTEST_TEST_TIMEOUT)], log=self.log)
        if code == 0:
            if re.search(r"No tests were found", out):
                return f"ctest -R {regex}: no tests found"
            return None
        failed = re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted|Exception)", out, re.M)
        if code == "timeout":
            return "ctest (timeout)"
        return ", ".join(failed[:3]) if failed else f"ctest -R {regex} (exit {code})"

    def fuzz(self, modules):
        files = [os.path.join(self.dist, m + ".gau") for m in modules]
        host = [os.path.join(self.src, "tests/wine/run-wine.sh"), os.path.join(self.build, "wineprefix"),
                os.path.join(self.build, "win32/host/gaugehost.exe")]
        for label, args in (("fuzz --special-values", ["--special-values"]),
                            (f"fuzz --sequences {FUZZ_SEQUENCES}",
                             ["--seed", "1", "--sequences", str(FUZZ_SEQUENCES)])):
            code, out = run(["bash", *host, "fuzz", *args, *files], log=self.log)
            if code != 0:
                found = re.search(r"^fuzz: \S+?([A-Za-z0-9_]+\.gau): ([^\n]{0,80})", out, re.M)
                return label + (f" ({found.group(1)}: {found.group(2)})" if found else f" (exit {code})")
        return None

    def run_tests(self, tests_column, native_built=True):
        """None when every named test passes, else the first failure."""
        native, modules, gallery, extra = parse_tests(tests_column)
        if native:
            failure = self.native_tests()
            if failure:
                return failure
        if modules or gallery or extra:
            if not self.build_win32(gallery, ARTWORK_TESTS in extra):
                return "BUILD"
        if modules:
            failure = self.ctest(wine_regex(modules))
            if failure:
                return failure
        for regex in extra:
            failure = self.ctest(regex)
            if failure:
                return failure
        if modules:
            failure = self.fuzz(modules)
            if failure:
                return failure
        if gallery:
            failure = self.ctest(r"^docs\.gallery_is_current$")
            if failure:
                return failure
        return None

    def baseline(self, rows):
        """Every stage any row names, on the unmutated copy."""
        named = [parse_tests(row["tests"]) for row in rows]
        modules = sorted({m for tests in named for m in tests[1]}, key=ALL.index)
        gallery = any(tests[2] for tests in named)
        extra = sorted({r for tests in named for r in tests[3]})
        # Only the stages some row names: a run of host mutants alone needs
        # no module's tests and no pictures.
        tests_column = " ".join(["native"] + (["wine:" + ",".join(modules)] if modules else []) +
                                (["gallery"] if gallery else []) +
                                ["artwork" if r == ARTWORK_TESTS else "ctest:" + r for r in extra])
        if not self.build_native():
            return "the unmutated native unit tests do not build"
        return self.run_tests(tests_column)

    def mutate(self, row):
        path = os.path.join(self.src, row["file"])
        with open(path) as f:
            text = f.read()
        at = locate(text, row["original"], int(row["n"]))
        if at is None:
            return None, None, f"original text not found ({row['n']}. occurrence)"
        line = text.count("\n", 0, at) + 1
        mutated = text[:at] + row["replacement"] + text[at + len(row["original"]):]
        with open(path, "w") as f:
            f.write(mutated)
        return text, line, None

    def restore(self, row, text):
        with open(os.path.join(self.src, row["file"]), "w") as f:
            f.write(text)

    def run_mutant(self, row):
        started = time.time()
        text, line, problem = self.mutate(row)
        if problem:
            return {"status": "error", "by": problem, "line": None, "seconds": 0.0}
        try:
            self.log.write(f"\n===== {row['id']}\n")
            if not self.build_native():
                status, by = "no-build", "native build"
            else:
                failure = self.run_tests(row["tests"])
                if failure == "BUILD":
                    status, by = "no-build", "win32 build"
                elif failure:
                    status, by = "killed", failure
                else:
                    status, by = "survived", ""
        finally:
            self.restore(row, text)
        return {"status": status, "by": by, "line": line, "seconds": time.time() - started}


def change_text(original, replacement):
    """The part of the line that changed, as old -> new."""
    start = 0
    while start < min(len(original), len(replacement)) and original[start] == replacement[start]:
        start += 1
    end = 0
    while (end < min(len(original), len(replacement)) - start
           and original[-1 - end] == replacement[-1 - end]):
        end += 1
    # Whole words either side, so that "<" -> "<=" reads as such.
    while start > 0 and original[start - 1] not in " ({,":
        start -= 1
    while end > 0 and original[len(original) - end] not in " )};,":
        end -= 1
    old = original[start:len(original) - end].strip() or "(nothing)"
    new = replacement[start:len(replacement) - end].strip() or "(dropped)"
    if len(old) > 60:
        old = old[:57] + "..."
    if len(new) > 60:
        new = new[:57] + "..."
    return f"{old} -> {new}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=4, help="build and ctest jobs per worker")
    parser.add_argument("--only", help="run only the mutants whose id matches this regex")
    parser.add_argument("--list", action="store_true", help="print the table and stop")
    parser.add_argument("--rescore", action="store_true",
                        help="judge the last run's outcomes (build-mutants/results.json) against "
                             "the table's explanations, without running anything")
    args = parser.parse_args()

    rows = read_table(os.path.join(HERE, "mutants.txt"))
    ids = [row["id"] for row in rows]
    if len(set(ids)) != len(ids):
        raise SystemExit("mutants.txt: an id is used twice")
    for row in rows:
        parse_tests(row["tests"])
    if args.only:
        rows = [row for row in rows if re.search(args.only, row["id"])]
    if args.list:
        for row in rows:
            print(f"{row['id']:<44} {row['file']:<40} {change_text(row['original'], row['replacement'])}")
        print(f"{len(rows)} mutants")
        return 0
    if not rows:
        raise SystemExit("no mutant matches")
    if args.rescore:
        # The last run's outcomes, judged against the table's explanations now.
        with open(os.path.join(WORK, "results.json")) as f:
            last = json.load(f)
        missing = [row["id"] for row in rows if row["id"] not in last["results"]]
        if missing:
            raise SystemExit(f"the last run has no outcome for {len(missing)} mutants, e.g. {missing[0]}")
        return report(rows, last["results"], last["seconds"], last["workers"], last["jobs"])

    started = time.time()
    os.makedirs(WORK, exist_ok=True)
    # One run at a time: two would edit and build the same private trees.
    lock = open(os.path.join(WORK, ".lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        raise SystemExit("another run is using build-mutants/")
    with open(os.path.join(WORK, ".gitignore"), "w") as f:
        f.write("*\n")
    log_dir = os.path.join(WORK, "logs")
    os.makedirs(log_dir, exist_ok=True)
    workers = [Worker(i + 1, args.jobs, log_dir) for i in range(min(args.workers, len(rows)))]

    problems = []

    def prepare(worker):
        worker.make_copy()
        problem = worker.configure_and_build()
        if problem is None:
            failure = worker.baseline(rows)
            if failure:
                problem = (f"the unmutated tree fails: {failure} "
                           f"(see {os.path.relpath(worker.log.name, ROOT)})")
        if problem:
            problems.append(f"{worker.name}: {problem}")

    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print("stopped: the tests must pass on the unmutated tree first", file=sys.stderr)
        return 2
    print(f"# {len(workers)} private trees built and passing in {time.time() - started:.0f} s",
          flush=True)

    todo = queue.Queue()
    for row in rows:
        todo.put(row)
    results = {}
    results_lock = threading.Lock()

    def work(worker):
        while True:
            try:
                row = todo.get_nowait()
            except queue.Empty:
                return
            result = worker.run_mutant(row)
            with results_lock:
                results[row["id"]] = result
                print(f"# {len(results)}/{len(rows)} {row['id']}: {result['status']} "
                      f"{result['by']} ({result['seconds']:.0f} s)", file=sys.stderr, flush=True)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    # A run of some mutants (--only) updates their outcomes in the last
    # full run's record; the time recorded is a full run's.
    saved = {"seconds": time.time() - started, "workers": len(workers), "jobs": args.jobs,
             "results": {}}
    results_path = os.path.join(WORK, "results.json")
    if args.only and os.path.exists(results_path):
        with open(results_path) as f:
            saved = json.load(f)
    saved["results"].update(results)
    with open(results_path, "w") as f:
        json.dump(saved, f, indent=1, sort_keys=True)
    return report(rows, results, time.time() - started, len(workers), args.jobs)


def report(rows, results, total, workers, jobs):
    """Prints the table and the summary line; 0 when nothing is unexplained."""
    killed = explained = unexplained = 0
    lines = []
    for row in rows:
        result = results[row["id"]]
        where = f"{row['file']}:{result['line'] or '?'}"
        change = change_text(row["original"], row["replacement"])
        if result["status"] == "killed":
            killed += 1
            outcome = f"killed by {result['by']}"
            if row["explained"]:
                outcome += "  (its explanation is stale: it was observed)"
        elif result["status"] == "survived" and row["explained"]:
            explained += 1
            outcome = f"survived, explained: {row['explained']}"
        elif result["status"] == "survived":
            unexplained += 1
            outcome = "SURVIVED, unexplained"
        else:
            unexplained += 1
            outcome = f"{result['status'].upper()}: {result['by']}"
        lines.append(f"{row['id']:<40} {where:<46} {change:<50} {outcome}")
    table = "\n".join(lines)
    summary = f"{len(rows)} mutants: {killed} killed, {explained} explained, {unexplained} unexplained"
    timing = f"# {total:.0f} s with {workers} workers of {jobs} jobs"
    with open(os.path.join(WORK, "report.txt"), "w") as f:
        f.write(table + "\n" + timing + "\n" + summary + "\n")
    print(table)
    print(timing + "; logs in build-mutants/logs/, this table in build-mutants/report.txt")
    print(summary)
    return 0 if unexplained == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
