#!/usr/bin/python3
"""`make bench`: what the live preview delivers, measured through the real
server. The example panel at its full size, the preview at
--rate 60:

  frames/s that reach a browser client: headless Chromium shows the page,
    one variable sweeping (the RPM, as a designer drags its slider), and
    then every variable a needle shows sweeping at once, each over its
    needle's whole reach (not into the slider's margins, where the needle
    rests on its stop and no frame is made), so that every update moves
    every needle; counted by the page itself (each new frame it painted),
    beside the frames the server made meanwhile;
  the time from a variable change to a frame that shows it: a client of
    the API sets the RPM variable and waits, on the page's own long poll,
    for the first frame in which that gauge's picture changed; 30 changes;
  the same as the page sees it: set from the page's own script, until the
    page has the changed tile's picture decoded and up; 30 changes;
  the memory of the supervisor and the worker: their resident size once
    the host's call log is full (every needle sweeping, the page open),
    and again MEMORY_SECONDS later (300 unless the environment's
    PREVIEW_BENCH_MEMORY_SECONDS says otherwise).

Budgets: at least 30 frames/s with one variable sweeping; with every needle
sweeping, at least 60 frames/s reaching Chromium, less the one frame the
EVERY_SECONDS window may cut at its ends (at --rate 60 every frame the
server makes must reach the page); from a change to
its frame, and to the page's picture, a median of at most 50 ms and at most
100 ms for any; at most 8 MiB of growth of either process. Exit 1 when one
breaks.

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
MIN_EVERY_FRAMES_PER_SECOND = 60
EVERY_SECONDS = 10.0
MAX_LATENCY_MS = 100
MAX_MEDIAN_LATENCY_MS = 50
MAX_GROWTH_MIB = 8
MEMORY_SECONDS = float(os.environ.get("PREVIEW_BENCH_MEMORY_SECONDS", "300"))


def frames_per_second(browser, seconds=5.0, preview=None):
    """Frames/s the page painted; with `preview`, also the frames/s the
    server made in the same window."""
    made = lambda: int(preview.get("/api/tiles").getheader("X-Frame"))  # noqa: E731
    start_made = made() if preview else 0
    start_frames, start = browser.stats()["frames"], time.time()
    time.sleep(seconds)
    shown = browser.stats()["frames"] - start_frames
    took = time.time() - start
    if preview is None:
        return shown / took
    return shown / took, (made() - start_made) / took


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


def page_latencies(browser, instance, count=30):
    """From a set sent by the page's script to its tile's new picture,
    decoded and shown, as the page measures it."""
    return browser.driver.execute_async_script("""
        const [instance, count, done] = arguments;
        const token = document.querySelector('meta[name="preview-token"]').content;
        const tile = () => document.querySelector(`#panel canvas.tile[data-instance="${instance}"]`);
        const took = [];
        (async () => {
          for (let i = 0; i < count; ++i) {
            const before = Number(tile().dataset.frame);
            const start = performance.now();
            await fetch('/api/set', {method: 'POST', headers: {'Content-Type': 'application/json',
              'X-Preview-Token': token}, body: JSON.stringify({token: 390, value: String(650 + 89 * i)})});
            for (;;) {
              // The frame is set as the decoded picture is painted.
              if (Number(tile().dataset.frame) > before) break;
              await new Promise((r) => requestAnimationFrame(r));
            }
            took.push(performance.now() - start);
          }
          done(took);
        })();""", instance, count)


def preview_processes(marker):
    """The supervisor's and the worker's process ids (their command lines
    hold `marker`, the panel's path)."""
    return {("worker" if "--worker" in line else "supervisor"): pid
            for pid, line in harness.processes_holding(marker, "gaugehost.exe").items()
            if "run-wine" not in line}


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def memory_growth(preview, panel):
    """Resident sizes once the log is full, and MEMORY_SECONDS later."""
    harness.wait_until("the host's call log full", lambda: (lambda r: r["log_last"] - r["log_first"] + 1
                       >= r["log_kept"])(json.loads(preview.get("/api/log?since=999999999999").body)),
                       timeout=600, every=1)
    processes = preview_processes(os.path.abspath(panel))
    before = {role: resident_mib(pid) for role, pid in processes.items()}
    time.sleep(MEMORY_SECONDS)
    after = {role: resident_mib(pid) for role, pid in processes.items()}
    return before, after


def own_copy(panel, work):
    """The panel in the bench's folder, its modules by absolute path: a path
    no other preview on the machine has, by which its processes are found."""
    folder = os.path.dirname(os.path.abspath(panel))
    lines = []
    with open(panel, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) > 2 and words[0] == "gauge" and not words[1].startswith(("/", '"')):
                line = line.replace(words[1], os.path.join(folder, words[1]), 1)
            lines.append(line)
    path = os.path.join(os.path.abspath(work), "bench.panel")
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)
    return path


def main():
    args = sys.argv[1:sys.argv.index("--")]
    page = None
    if args[:1] == ["--page"]:
        page, args = args[1], args[2:]
    panel, work = args[0], args[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    measured = bench_page.machine()
    os.makedirs(work, exist_ok=True)
    shown_panel, panel = panel, own_copy(panel, work)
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
                    # The slider's range is the needle's reach and a twentieth
                    # of it either side: the sweep keeps to the reach.
                    margin = (variable["high"] - variable["low"]) / 22
                    preview.act("/api/sweep", {"token": variable["token"],
                                               "low": str(variable["low"] + margin),
                                               "high": str(variable["high"] - margin), "period": "4"})
            time.sleep(1)
            every, made = frames_per_second(browser, EVERY_SECONDS, preview)
            updates = (preview.state()["update"] - updates_start) / (time.time() - t0)
            before, after = memory_growth(preview, panel)
            preview.act("/api/stop-sweep")
            time.sleep(0.5)
            on_page = page_latencies(browser, rpm["number"])
        time.sleep(0.5)
        took = latencies(preview, rpm["number"])
        code = preview.stop()
    if code != 0:
        problems.append(f"the preview ended with {code}")
    width, height = state["width"], state["height"]
    print(f"preview of {os.path.basename(shown_panel)} ({width} x {height}, "
          f"{len(state['instances'])} gauges) at --rate {RATE}:")
    print(f"  frames/s reaching Chromium, one variable sweeping: {one:.1f} (budget >= "
          f"{MIN_FRAMES_PER_SECOND})")
    every_budget = MIN_EVERY_FRAMES_PER_SECOND - 1 / EVERY_SECONDS
    print(f"  frames/s reaching Chromium, every needle's variable sweeping: {every:.1f} "
          f"(budget >= {every_budget:.1f}; the server made {made:.1f}, {updates:.1f} updates/s "
          f"played meanwhile)")
    print(f"  change to frame: median {statistics.median(took):.1f} ms, max {max(took):.1f} ms "
          f"over {len(took)} changes (budget <= {MAX_LATENCY_MS} ms)")
    print(f"  set to the page's picture: median {statistics.median(on_page):.1f} ms, max "
          f"{max(on_page):.1f} ms over {len(on_page)} changes (budget: median <= "
          f"{MAX_MEDIAN_LATENCY_MS}, max <= {MAX_LATENCY_MS} ms)")
    for role in sorted(before):
        print(f"  {role} resident: {before[role]:.1f} MiB with the log full, {after[role]:.1f} MiB "
              f"{MEMORY_SECONDS:.0f} s later (budget: at most {MAX_GROWTH_MIB} MiB more)")
        if after[role] - before[role] > MAX_GROWTH_MIB:
            problems.append(f"the {role} grew by {after[role] - before[role]:.1f} MiB in "
                            f"{MEMORY_SECONDS:.0f} s, budget {MAX_GROWTH_MIB}")
    if len(before) != 2:
        problems.append(f"found {sorted(before)} of the supervisor and the worker, expected both")
    for name, figures in (("a change to its frame", took), ("a set to the page's picture", on_page)):
        if statistics.median(figures) > MAX_MEDIAN_LATENCY_MS:
            problems.append(f"{name}: median {statistics.median(figures):.1f} ms, budget "
                            f"{MAX_MEDIAN_LATENCY_MS}")
        if max(figures) > MAX_LATENCY_MS and name != "a change to its frame":
            problems.append(f"{name}: {max(figures):.1f} ms at most, budget {MAX_LATENCY_MS}")
    if every < every_budget:
        problems.append(f"{every:.1f} frames/s with every needle sweeping, budget {every_budget:.1f}")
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
            f"- every needle's variable sweeping at once, each over its needle's reach: "
            f"{every:.1f} frames/s reaching Chromium (budget at least {every_budget:.1f}: 60 less "
            f"the one frame a {EVERY_SECONDS:.0f} s window may cut), the server making {made:.1f} "
            f"({updates:.1f} updates/s played meanwhile);",
            f"- a change to its frame: median {statistics.median(took):.1f} ms, at most "
            f"{max(took):.1f} ms over {len(took)} changes (budget at most {MAX_LATENCY_MS} ms).",
            "", " ".join(f"Over budget: {problem}." for problem in problems) or
            "Every budget held."])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
