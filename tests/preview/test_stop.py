#!/usr/bin/python3
"""`./gaugehost preview` ends as a designer ends it: Ctrl-C (SIGINT) or
SIGTERM to the launcher plays PreKill on every instance, unloads and exits 0,
leaving no Wine process of its own behind; the first line is the page's
address alone.

Usage: test_stop.py LAUNCHER DIST CACHE"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def left_behind(cache):
    """The preview's Wine processes still running under this test's cache."""
    left = subprocess.run(["pgrep", "-f", "gaugehost.exe preview .*KD_71_RPM_1"],
                          capture_output=True, text=True).stdout.split()
    mine = []
    for pid in left:
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if cache.encode() in environ.read():
                    mine.append(pid)
        except OSError:
            pass  # ended meanwhile
    return mine


def main():
    launcher, dist, cache = sys.argv[1:4]
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    problems = []
    for name, signal_number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
        with tempfile.TemporaryFile("w+") as out:
            process = subprocess.Popen([launcher, "preview", os.path.join(dist, "KD_71_RPM_1.gau"),
                                        os.path.join(dist, "HVRMapswitch1.gau")],
                                       stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                       env=env)
            deadline = time.time() + 60
            first = ""
            while time.time() < deadline and not first.endswith("\n"):
                out.seek(0)
                first = out.readline()
                time.sleep(0.1)
            time.sleep(1.0)  # a few updates played
            process.send_signal(signal_number)
            try:
                code = process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                code = None
            out.seek(0)
            text = out.read()
        if not re.fullmatch(r"http://127\.0\.0\.1:[0-9]+/\n", first):
            problems.append(f"{name}: expected the page's address alone as the first line but got {first!r}")
        if code != 0:
            problems.append(f"{name}: expected exit code 0 but got {code}")
        if not re.search(r"^stopped: PreKill played on every instance, every module unloaded$",
                         text, re.M):
            problems.append(f"{name}: expected a line saying it stopped cleanly but got {text!r}")
        port = first.strip().rsplit(":", 1)[-1].strip("/")
        # A process that is ending may linger a moment on a loaded machine:
        # left behind is still there five seconds after the launcher ended.
        mine = left_behind(cache)
        deadline = time.time() + 5
        while mine and time.time() < deadline:
            time.sleep(0.2)
            mine = left_behind(cache)
        if mine:
            problems.append(f"{name}: expected no preview process left behind (port {port}) but got {mine}")
    for problem in problems:
        print(problem)
    print(f"preview stop: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
