#!/usr/bin/python3
"""`make bench`: what the live preview delivers, measured through the real
server. The example panel at its full size, the preview at
--rate 60:

  frames/s that reach a browser client: headless Chromium shows the page,
    one variable sweeping (the RPM, as a designer drags its slider), and
    then every variable a needle shows sweeping at once; counted by the
    page itself (each tile picture it put up);
  the time from a variable change to a frame that shows it: a client of
    the API sets the RPM variable and waits, on the page's own long poll,
    for the first frame in which that gauge's picture changed; 30 changes.

Budgets: at least 30 frames/s with one variable sweeping, at most 100 ms
from any change to its frame. Exit 1 when one breaks.

The figures are also written into the page given by --page PAGE (make
bench: docs/bench.md), the section "preview_bench.py" of it.

Usage: preview_bench.py [--page PAGE] PANEL WORK -- HOST_COMMAND..."""

import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "preview"))
import harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page as bench_page  # noqa: E402

RATE = 60
MIN_FRAMES_PER_SECOND = 30
MAX_LATENCY_MS = 100


def frames_per_second(browser, seconds=5.0):
    start_frames, start = browser.stats()["frames"], time.time()
    time.sleep(seconds)
    return (browser.stats()["frames"] - start_frames) / (time.time() - start)


def tiles_after(preview, frame):
    response = preview.get(f"/api/tiles?after={frame}")
    head = json.loads(response.body.split(b"\n", 1)[0])
    return head


def latencies(preview, instance, count=30):
    took = []
    frame = tiles_after(preview, 0)["frame"]
    for i in range(count):
        value = str(600 + 97 * i)  # a new value every time, within the dial
        start = time.perf_counter()
        preview.act("/api/set", {"token": 390, "value": value})
        while True:
            head = tiles_after(preview, frame)
            frame = head["frame"]
            tile = next(t for t in head["tiles"] if t["instance"] == instance)
            if tile["length"] > 0:
                break
        took.append((time.perf_counter() - start) * 1000)
    return took


def main():
    args = sys.argv[1:sys.argv.index("--")]
    page = None
    if args[:1] == ["--page"]:
        page, args = args[1], args[2:]
    panel, work = args[0], args[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    measured = bench_page.machine()
    os.makedirs(work, exist_ok=True)
    problems = []
    with harness.Preview(command, [panel, "--rate", str(RATE)],
                         os.path.join(work, "preview-bench.log")) as preview:
        state = preview.state()
        rpm = next(i for i in state["instances"] if i["gauge"] == "KD_71_RPM_1")
        with harness.Browser(state["width"] + 100, state["height"] + 400) as browser:
            browser.driver.get(preview.url)
            harness.wait_until("the page's first frame", lambda: browser.stats()["frames"] > 0)
            preview.act("/api/sweep", {"token": 390, "low": "400", "high": "3600", "period": "4"})
            time.sleep(1)
            one = frames_per_second(browser)
            updates_start, t0 = preview.state()["update"], time.time()
            for variable in preview.state()["variables"]:
                if variable["scaled"]:
                    preview.act("/api/sweep", {"token": variable["token"], "low": str(variable["low"]),
                                               "high": str(variable["high"]), "period": "4"})
            time.sleep(1)
            every = frames_per_second(browser)
            updates = (preview.state()["update"] - updates_start) / (time.time() - t0)
            preview.act("/api/stop-sweep")
        time.sleep(0.5)
        took = latencies(preview, rpm["number"])
        code = preview.stop()
    if code != 0:
        problems.append(f"the preview ended with {code}")
    width, height = state["width"], state["height"]
    print(f"preview of {os.path.basename(panel)} ({width} x {height}, "
          f"{len(state['instances'])} gauges) at --rate {RATE}:")
    print(f"  frames/s reaching Chromium, one variable sweeping: {one:.1f} (budget >= "
          f"{MIN_FRAMES_PER_SECOND})")
    print(f"  frames/s reaching Chromium, every needle's variable sweeping: {every:.1f} "
          f"({updates:.1f} updates/s played meanwhile)")
    print(f"  change to frame: median {statistics.median(took):.1f} ms, max {max(took):.1f} ms "
          f"over {len(took)} changes (budget <= {MAX_LATENCY_MS} ms)")
    if one < MIN_FRAMES_PER_SECOND:
        problems.append(f"{one:.1f} frames/s with one variable sweeping, budget {MIN_FRAMES_PER_SECOND}")
    if max(took) > MAX_LATENCY_MS:
        problems.append(f"a change took {max(took):.1f} ms to reach a frame, budget {MAX_LATENCY_MS}")
    for problem in problems:
        print(f"preview bench: over budget: {problem}")
    if page:
        bench_page.write_section(page, "preview_bench.py", [
            measured, "",
            f"`preview` of `{os.path.basename(panel)}` ({width} x {height}, "
            f"{len(state['instances'])} gauges) at `--rate {RATE}`, the page in headless Chromium:",
            "",
            f"- frames/s reaching Chromium, one variable sweeping: {one:.1f} (budget at least "
            f"{MIN_FRAMES_PER_SECOND});",
            f"- every needle's variable sweeping at once: {every:.1f} frames/s ({updates:.1f} "
            f"updates/s played meanwhile);",
            f"- a change to its frame: median {statistics.median(took):.1f} ms, at most "
            f"{max(took):.1f} ms over {len(took)} changes (budget at most {MAX_LATENCY_MS} ms).",
            "", " ".join(f"Over budget: {problem}." for problem in problems) or
            "Every budget held."])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
