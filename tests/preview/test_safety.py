#!/usr/bin/python3
"""The preview's server against hostile requests, at HTTP level: every row of
safety_cases.txt (refused with its status and its line on stdout, no
cross-origin header ever), then what no single request shows: slow and
half-sent requests, many clients at once, a flood beyond the connection
limit; through all of it the updates go on and an honest request is
answered. Ends the preview as Ctrl-C does: exit 0, every instance killed.

Usage: test_safety.py --dist DIR --work DIR -- HOST_COMMAND..."""

import argparse
import ast
import json
import os
import re
import socket
import sys
import threading
import time

import harness

RATE = 18


def read_cases(path):
    cases = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            name, request, status, printed = (part.strip() for part in line.split(" | "))
            cases.append((number, name, request, int(status), printed))
    return cases


def status_of(reply):
    found = re.match(rb"HTTP/1\.1 (\d{3}) ", reply)
    return int(found.group(1)) if found else None


def fill(expression, preview):
    """The row's bytes literal (an expression of bytes), with the port and the
    token put in."""
    value = eval(compile(ast.parse(expression, mode="eval"), "<case>", "eval"), {"bytes": bytes, "range": range})
    return value.replace(b"{port}", str(preview.port).encode()).replace(
        b"{token}", preview.token.encode())


def updates_go_on(preview, problems, where):
    """The update count moves on at close to the rate while `where` happens."""
    first = preview.state()["update"]
    time.sleep(1.0)
    second = preview.state()["update"]
    if second - first < RATE / 3:
        problems.append(f"{where}: expected about {RATE} updates in a second (at least {RATE / 3:g}) but got {second - first}")


def honest_request(preview, problems, where):
    start = time.time()
    try:
        state = preview.state()
    except Exception as error:  # noqa: BLE001: any failure is the finding
        problems.append(f"{where}: expected an honest GET /api/state answered but got {error}")
        return
    took = time.time() - start
    if took > 1.0 or "variables" not in state:
        problems.append(f"{where}: expected an honest GET /api/state with its variables within 1 s but got "
                        f"{took:.2f} s{'' if 'variables' in state else ' and no variables'}")


def table(preview, cases_path, problems):
    for number, name, expression, status, printed in read_cases(cases_path):
        before = len(preview.output())
        reply = preview.raw(fill(expression, preview), timeout=8)
        got = status_of(reply)
        where = f"{os.path.basename(cases_path)}:{number} {name}"
        if got != status:
            problems.append(f"{where}: expected status {status} but got {got}: {reply[:120]!r}")
        if b"access-control-" in reply.lower():
            problems.append(f"{where}: expected no cross-origin header but got one")
        deadline = time.time() + 3
        while time.time() < deadline and not re.search(printed, preview.output()[before:]):
            time.sleep(0.05)
        if not re.search(printed, preview.output()[before:]):
            problems.append(f"{where}: expected a line matching {printed!r} on stdout but got "
                            f"{preview.output()[before:]!r}")
    # What is allowed carries no cross-origin header either.
    for path in ("/", "/preview.js", "/preview.css", "/api/state", "/api/variables", "/api/log",
                 "/api/tiles", "/api/frame.png"):
        response = preview.get(path)
        headers = [name.lower() for name, _ in response.getheaders()]
        if response.status != 200:
            problems.append(f"GET {path}: expected status 200 but got {response.status}")
        if any(name.startswith("access-control-") for name in headers):
            problems.append(f"GET {path}: expected no cross-origin header but got one")
        for wanted in ("x-content-type-options", "content-security-policy", "x-frame-options"):
            if wanted not in headers:
                problems.append(f"GET {path}: expected a {wanted} header but got none")
    # The token lets the same action through.
    reply = preview.act("/api/set", {"token": 390, "value": "1800"})
    if reply.get("bits") != "0x409C200000000000":
        problems.append(f"POST /api/set with the token: expected bits 0x409C200000000000 but got {reply}")


def slow_and_half_sent(preview, problems):
    """Twenty connections dribbling a request a byte at a time, and one that
    stops half way through its body: each is closed with 408 within the
    request time limit (5 s), while updates and honest requests go on."""
    dribblers = []
    head = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{preview.port}\r\nX-Slow: ".encode()
    for _ in range(20):
        s = socket.create_connection(("127.0.0.1", preview.port), timeout=10)
        s.sendall(head[:5])
        dribblers.append(s)
    half = socket.create_connection(("127.0.0.1", preview.port), timeout=10)
    half.sendall(f"POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{preview.port}\r\n"
                 f"X-Preview-Token: {preview.token}\r\nContent-Type: application/json\r\n"
                 f"Content-Length: 29\r\n\r\n{{\"token\":390,".encode())
    stop = threading.Event()

    def dribble():
        while not stop.is_set():
            for s in dribblers:
                try:
                    s.send(b"x")
                except OSError:
                    pass
            time.sleep(0.5)

    thread = threading.Thread(target=dribble)
    thread.start()
    try:
        updates_go_on(preview, problems, "while 20 requests dribble in")
        honest_request(preview, problems, "while 20 requests dribble in")
        time.sleep(5.5)
    finally:
        stop.set()
        thread.join()
    for name, s in [("a dribbling request", dribblers[0]), ("a half-sent body", half)]:
        s.settimeout(2)
        try:
            got = s.recv(4096)
        except OSError:
            got = b""
        if status_of(got) != 408:
            problems.append(f"{name}: expected 408 after 5 s but got {got[:80]!r}")
    for s in dribblers + [half]:
        s.close()
    if preview.state()["variables"] and any(
            v["token"] == 390 and v["value"] != "1800" for v in preview.state()["variables"]):
        problems.append(f"a half-sent set: expected variable 390 left at 1800 but got "
                        f"{[v['value'] for v in preview.state()['variables'] if v['token'] == 390]}")


def many_clients(preview, problems):
    """150 clients waiting on frames at once, and then 100 more connections:
    those beyond the 200 the server keeps are closed at once, every waiting
    client gets its frame when one comes, the updates go on, and a second
    later an honest client finds room (an idle connection makes way)."""
    waiting = []
    preview.act("/api/sweep", {"token": 390, "low": "400", "high": "3600", "period": "2"})
    now = int(preview.get("/api/tiles").getheader("X-Frame"))
    request = (f"GET /api/tiles?after={now} HTTP/1.1\r\nHost: 127.0.0.1:{preview.port}\r\n\r\n"
               ).encode()
    for _ in range(150):
        s = socket.create_connection(("127.0.0.1", preview.port), timeout=10)
        s.sendall(request)
        waiting.append(s)
    extra = [socket.create_connection(("127.0.0.1", preview.port), timeout=10) for _ in range(100)]
    # Room is made only from connections idle for a second.
    time.sleep(1.5)
    updates_go_on(preview, problems, "with 250 connections open")
    answered = 0
    for s in waiting:
        s.settimeout(5)
        try:
            if status_of(s.recv(64)) == 200:
                answered += 1
        except OSError:
            pass
    if answered < 140:
        problems.append(f"150 waiting clients: expected at least 140 to get their frame but got {answered}")
    closed = 0
    for s in extra:
        s.settimeout(0.5)
        try:
            if s.recv(1) == b"":
                closed += 1
        except (socket.timeout, OSError):
            pass
    if closed < 40:
        problems.append(f"100 connections beyond the limit: expected the 50 or so past 200 (at least 40) "
                        f"closed at once but got {closed}")
    for s in waiting + extra:
        s.close()
    preview.act("/api/stop-sweep")
    time.sleep(0.5)
    honest_request(preview, problems, "after 250 connections")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    problems = []
    modules = [os.path.join(args.dist, name + ".gau") for name in ("KD_71_RPM_1", "HVRMapswitch1")]
    with harness.Preview(args.command, modules + ["--rate", str(RATE)],
                         os.path.join(args.work, "safety.log")) as preview:
        table(preview, os.path.join(harness.HERE, "safety_cases.txt"), problems)
        slow_and_half_sent(preview, problems)
        many_clients(preview, problems)
        code = preview.stop()
        output = preview.output()
    if code != 0:
        problems.append(f"the preview's exit at SIGINT: expected 0 but got {code}")
    if not re.search(r"^stopped: PreKill played on every instance", output, re.M):
        problems.append(f"the preview's output: expected a line 'stopped: PreKill played on every instance' but got "
                        f"{output[-200:]!r}")
    if not output.startswith("http://127.0.0.1:"):
        problems.append(f"the preview's first line: expected the address http://127.0.0.1:... but got {output[:80]!r}")
    for problem in problems:
        print(problem)
    print(f"{len(read_cases(os.path.join(harness.HERE, 'safety_cases.txt')))} refused requests, "
          f"slow, half-sent and many clients: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
