#!/usr/bin/python3
"""The preview in a real browser (Debian's Chromium, headless, by Selenium):
what a designer does on the page, checked against the modules themselves
(their records and bitmaps read with pefile, as the render checks read
them), never against the host's own code.

  needle     the RPM variable set with the page's exact field and its
             slider: the needle in the picture the page shows lies at the
             angle the calibration table gives, pixel for pixel on the face
  switch     a click on the map switch in the page's picture: the lever
             moves (the face with frame 1 over it), event 0x10173 appears
             in the page's log, a click on bare panel reaches no gauge
  reload     the module file replaced on disk by another gauge, then by a
             file that is no module, then put back: the page says each, and
             the other gauge goes on updating throughout
  fault      a fixture's callback made to overflow its stack from the page:
             the guard's line in a banner, that instance frozen, the other
             gauge still drawn anew; Restart brings it back
  worker_end a fixture's callback that ends its process (ExitProcess read
             out of KERNEL32's exports): the worker's end in a banner, the
             page, state and last frame still served, actions refused;
             Restart starts a new worker in which every gauge runs again
  hang       one that never returns (--timeout 1): the hang in that
             instance's banner, the other gauge still following its
             control, the server serving; Restart brings it back
  screenshot the page with the example panel, compared with
             docs/preview.png (--update writes it): the panel's pixels
             exactly, the page around them within a tolerance

Usage: test_browser.py CASE --dist DIR --fixtures DIR --work DIR
                        [--docs DIR] [--update] -- HOST_COMMAND..."""

import argparse
import json
import os
import re
import shutil
import sys
import time

import harness
from harness import check_render

RPM_VALUE_OF_SOURCE = 1000.0  # shown = source + 1000 (the RPM gauges' description)


def needle_model(dist, name):
    module = check_render.ModuleImage(os.path.join(dist, name + ".gau"))
    root, _ = check_render.read_gauge(module)
    needle = root.children[0]
    face = module.bitmap(root.bitmap_id)
    shape = check_render.NeedleShape(module.bitmap(needle.bitmap_id), needle.pivot)
    return face, needle, shape


def needle_problems_at(browser, instance, dist, name, shown):
    face, needle, shape = needle_model(dist, name)
    picture, _ = browser.shown_tile(instance)
    if picture is None:
        return ["the page shows no picture of the gauge"]
    angle = check_render.expected_angle(needle.calibration, needle.position, shown)
    return check_render.needle_problems(face, picture, shape, needle.position, angle)


def wait_for_needle(browser, instance, dist, name, shown, what):
    last = []

    def right():
        nonlocal last
        last = needle_problems_at(browser, instance, dist, name, shown)
        return not last

    try:
        harness.wait_until(what, right, timeout=15, every=0.2)
    except AssertionError as error:
        raise AssertionError(f"{error}; the picture: {'; '.join(last)}") from None


def variable_row(driver, token):
    from selenium.webdriver.common.by import By
    harness.wait_until(f"the page's control of variable {token}",
                       lambda: driver.find_elements(By.CSS_SELECTOR, f'tr[data-token="{token}"]'))
    return driver.find_element(By.CSS_SELECTOR, f'tr[data-token="{token}"]')


def set_exact(driver, token, text):
    from selenium.webdriver.common.by import By
    row = variable_row(driver, token)
    field = row.find_element(By.CSS_SELECTOR, "input.exact")
    field.clear()
    field.send_keys(text)
    button = row.find_element(By.CSS_SELECTOR, "button.set")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
    button.click()


def shown_value(driver, token):
    from selenium.webdriver.common.by import By
    return variable_row(driver, token).find_element(By.CSS_SELECTOR, ".value").text


def log_text(driver):
    return driver.execute_script("return document.getElementById('log').innerText")


def banners(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#banners > div')].map(d => d.className + ': ' + d.textContent)")


def instance_state(preview, number):
    return next(i for i in preview.state()["instances"] if i["number"] == number)


def click_panel(driver, x, y):
    """A real click at panel pixel (x, y) of the page's picture."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    panel = driver.find_element(By.ID, "panel")
    size = panel.size
    # Selenium measures the offset from the element's centre.
    ActionChains(driver).move_to_element_with_offset(
        panel, x - size["width"] / 2 + 0.5, y - size["height"] / 2 + 0.5).click().perform()


# --- the cases -----------------------------------------------------------------

def case_needle(args, preview, browser, problems):
    driver = browser.driver
    # The exact field, as `set` writes a value: 1800 shows 2800.
    set_exact(driver, 390, "1800")
    harness.wait_until("the page to show 390 = 1800",
                       lambda: shown_value(driver, 390).startswith("1800 (0x409C200000000000)"))
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 1800 + RPM_VALUE_OF_SOURCE,
                    "the needle at 2800's angle after the exact field")
    # The slider, moved as a hand moves it: its value reaches the host.
    driver.execute_script("""
        const slider = document.querySelector('tr[data-token="390"] input.slider');
        slider.value = '2600';
        slider.dispatchEvent(new Event('input', {bubbles: true}));""")
    harness.wait_until("the host to hold 390 = 2600 from the slider",
                       lambda: any(v["token"] == 390 and v["value"] == "2600"
                                   for v in preview.state()["variables"]))
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 2600 + RPM_VALUE_OF_SOURCE,
                    "the needle at 3600's angle after the slider")
    # The slider covers the gauge's scale: 1400..4600 shown, 400..3600 of source.
    slider = driver.execute_script("""
        const s = document.querySelector('tr[data-token="390"] input.slider');
        return [Number(s.min), Number(s.max)];""")
    if not (slider[0] <= 400 and slider[1] >= 3600 and slider[1] - slider[0] < 2 * 3200):
        problems.append(f"the RPM slider spans {slider}, expected about 400..3600")
    readers = variable_row(driver, 390).text
    if "#1 KD_71_RPM_1" not in readers:
        problems.append(f"variable 390's row does not name its reader: {readers!r}")
    # nan as `set` takes it: the needle rests at the table's first point.
    set_exact(driver, 390, "nan")
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", float("nan"),
                    "the needle at the first point for nan")


def case_switch(args, preview, browser, problems):
    driver = browser.driver
    module = check_render.ModuleImage(os.path.join(args.dist, "HVRMapswitch1.gau"))
    root, areas = check_render.read_gauge(module)
    icon = root.children[0]
    face = module.bitmap(root.bitmap_id)
    frames = [module.bitmap(icon.bitmap_id + k) for k in range(icon.frame_count)]
    switch = instance_state(preview, 2)
    left, top, width, height, _ = areas[0]

    def lever_at(frame):
        picture, _ = browser.shown_tile(2)
        wanted = check_render.laid_over(face, frames[frame], icon.position)
        return picture is not None and not check_render.differing(picture, wanted)

    harness.wait_until("the switch drawn OFF (frame 0)", lambda: lever_at(0))
    # The cursor over the click area, the tooltip on hover.
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    x = switch["x"] + left + width // 2
    y = switch["y"] + top + height // 2
    panel = driver.find_element(By.ID, "panel")
    ActionChains(driver).move_to_element_with_offset(
        panel, x - panel.size["width"] / 2 + 0.5, y - panel.size["height"] / 2 + 0.5).perform()
    cursor = driver.execute_script("return getComputedStyle(document.getElementById('panel')).cursor")
    tooltip = driver.execute_script("return document.getElementById('tooltip').textContent")
    if cursor != "pointer":
        problems.append(f"the cursor over the click area is {cursor!r}, expected a pointer")
    if not tooltip.startswith("Map"):
        problems.append(f"the tooltip over the switch is {tooltip!r}, expected the gauge's own, Map")
    click_panel(driver, x, y)
    harness.wait_until("the lever up (frame 1) after a click", lambda: lever_at(1), timeout=15)
    harness.wait_until("event 0x10173 in the page's log",
                       lambda: re.search(r"#2 HVRMapswitch1 click TriggerEvent:0x10173:0",
                                         log_text(driver)))
    result = driver.find_element(By.ID, "click-result").text
    if "#2 mouse entry" not in result:
        problems.append(f"the page says of the click: {result!r}")
    # Bare panel: below the switch, beside the RPM gauge.
    click_panel(driver, switch["x"] + 5, switch["y"] + switch["height"] + 20)
    harness.wait_until("the page to say a bare click reached no gauge",
                       lambda: "no gauge" in driver.find_element(By.ID, "click-result").text)
    # A second click: back to OFF, a second event.
    click_panel(driver, x, y)
    harness.wait_until("the lever down again", lambda: lever_at(0), timeout=15)
    harness.wait_until("a second event 0x10173 in the page's log",
                       lambda: len(re.findall(r"TriggerEvent:0x10173:0", log_text(driver))) >= 2)
    time.sleep(1.0)
    events = re.findall(r"TriggerEvent:0x10173:0", log_text(driver))
    if len(events) != 2:
        problems.append(f"{len(events)} events 0x10173 in the log after two clicks, expected 2")


def replace_file(path, data):
    """As a build writes its output: a new file put in the old one's place."""
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def tile_frame(browser, instance):
    return browser.driver.execute_script(
        f"const i = document.querySelector('#panel img.tile[data-instance=\"{instance}\"]');"
        "return i ? Number(i.dataset.frame) : 0;")


def other_gauge_goes_on(preview, browser, what):
    first = tile_frame(browser, 2)
    harness.wait_until(f"the RPM gauge drawn anew {what}", lambda: tile_frame(browser, 2) > first + 2)


def case_reload(args, preview, browser, problems):
    driver = browser.driver
    path = args.swapped
    preview.act("/api/sweep", {"token": 390, "low": "400", "high": "3600", "period": "2"})
    with open(os.path.join(args.dist, "Q54_oil_temp.gau"), "rb") as f:
        replace_file(path, f.read())
    harness.wait_until("the page to say the module was reloaded",
                       lambda: any("reloaded" in b and "(Q54_oil_temp)" in b for b in banners(driver)))
    harness.wait_until("instance 1 drawn as the new module, 300 x 300",
                       lambda: instance_state(preview, 1)["gauge"] == "Q54_oil_temp"
                       and instance_state(preview, 1)["width"] == 300)
    other_gauge_goes_on(preview, browser, "after the reload")
    replace_file(path, b"this is no module\n")
    harness.wait_until("the page to say why the file does not load",
                       lambda: any(b.startswith("fault: #1") and "not loaded" in b
                                   and "cannot be loaded" in b for b in banners(driver)))
    other_gauge_goes_on(preview, browser, "while the other file does not load")
    with open(os.path.join(args.dist, "KD_71_RPM_2.gau"), "rb") as f:
        replace_file(path, f.read())
    harness.wait_until("the module back, running",
                       lambda: instance_state(preview, 1)["state"] == "running"
                       and instance_state(preview, 1)["gauge"] == "KD_71_RPM_2")
    output = preview.output()
    for wanted in (r"reloaded .*Swapped\.gau \(Q54_oil_temp\)", r"not loaded after a change: .*Swapped\.gau",
                   r"reloaded .*Swapped\.gau \(KD_71_RPM_2\)"):
        if not re.search(wanted, output):
            problems.append(f"no line matching {wanted!r} on the preview's stdout")


def case_fault(args, preview, browser, problems):
    from selenium.webdriver.common.by import By
    driver = browser.driver
    # GuardGauge's callback recurses until its stack overflows for 4.
    set_exact(driver, 5, "4")
    harness.wait_until("the fault banner",
                       lambda: any(b.startswith("fault: #2 GuardGauge faulted") for b in banners(driver)))
    banner = next(b for b in banners(driver) if b.startswith("fault: #2"))
    if not re.search(r"GuardGauge\.gau: the module faulted \(exception 0xC00000FD, stack overflow\) "
                     r"during the value callback of element 0 at update \d+ of #2 GuardGauge", banner):
        problems.append(f"the banner is not the guard's line: {banner!r}")
    if instance_state(preview, 2)["state"] != "faulted":
        problems.append("the faulted instance is not shown as faulted")
    frozen = tile_frame(browser, 2)
    # The other gauge goes on: its needle follows the page's control.
    set_exact(driver, 390, "2200")
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 2200 + RPM_VALUE_OF_SOURCE,
                    "the RPM needle at 3200 while the other instance is frozen")
    if tile_frame(browser, 2) != frozen:
        problems.append("the frozen instance was drawn again")
    if not re.search(r"^fault: .*GuardGauge\.gau: the module faulted", preview.output(), re.M):
        problems.append("the fault is not a line of the preview's stdout")
    # Restarted on request, with a value it takes.
    set_exact(driver, 5, "0")
    restart = driver.find_element(By.CSS_SELECTOR, '#banners div[data-instance="2"] button')
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", restart)
    restart.click()
    harness.wait_until("the instance running again after Restart",
                       lambda: instance_state(preview, 2)["state"] == "running")
    harness.wait_until("the banner gone", lambda: not any(b.startswith("fault:") for b in banners(driver)))


# A module that takes its worker down or hangs, by the value GuardGauge's
# callback gets (variable 5): the line the page and the output must show,
# the banner it is in and that banner's Restart. A hang is led back by the
# worker's own watchdog, which freezes the instance; an end of the process
# leaves the worker gone, which only the supervisor can say.
WORKER_TROUBLES = {
    # ExitProcess read out of KERNEL32's export table: no import the guard sees.
    "worker_end": ("7", r"GuardGauge\.gau: the module ended the (worker )?process.* during the value "
                        r"callback of element 0", "fault: worker ended: ", '[data-worker="ended"]'),
    # A callback that never returns, past --timeout 1.
    "hang": ("5", r"GuardGauge\.gau: the module did not return within 1 s during the value "
                  r"callback of element 0", "fault: #2 GuardGauge ", '[data-instance="2"]'),
}


def case_worker_trouble(args, preview, browser, problems):
    from selenium.webdriver.common.by import By
    driver = browser.driver
    value, wanted, prefix, button = WORKER_TROUBLES[args.case]
    set_exact(driver, 5, value)
    harness.wait_until(f"a banner starting {prefix!r}",
                       lambda: any(b.startswith(prefix) for b in banners(driver)), timeout=30)
    banner = next(b for b in banners(driver) if b.startswith(prefix))
    if not re.search(wanted, banner):
        problems.append(f"the banner {banner!r} does not match {wanted!r}")
    if not re.search(wanted, preview.output()):
        problems.append(f"no line matching {wanted!r} on the preview's output")
    # The server keeps serving: the page, the state, the last frame.
    page = preview.get("/")
    if page.status != 200:
        problems.append(f"GET / after {args.case}: {page.status}, expected 200")
    state = preview.state()
    if args.case == "worker_end" and "worker" not in state:
        problems.append("/api/state does not say the worker ended")
    _, png = preview.frame()
    if not png.startswith(b"\x89PNG"):
        problems.append(f"/api/frame.png after {args.case} is not a PNG")
    if args.case == "worker_end":
        # An action while no worker runs is refused, not lost.
        refused = preview.request("POST", "/api/step", body="{}",
                                  headers={"X-Preview-Token": preview.token})
        if refused.status == 200:
            problems.append("a step while no worker runs was answered 200")
    else:
        # The other gauge goes on meanwhile.
        set_exact(driver, 390, "1800")
        wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 1800 + RPM_VALUE_OF_SOURCE,
                        "the RPM needle at 2800 beside the hung instance")
    if args.case == "hang":
        set_exact(driver, 5, "0")  # so that the restarted instance returns
    restart = driver.find_element(By.CSS_SELECTOR, f"#banners div{button} button")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", restart)
    restart.click()
    harness.wait_until("the banner gone after Restart",
                       lambda: not any(b.startswith(prefix) for b in banners(driver)), timeout=30)
    # Every gauge runs again: the needle follows the page, GuardGauge runs.
    set_exact(driver, 390, "2200")
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 2200 + RPM_VALUE_OF_SOURCE,
                    "the RPM needle at 3200 after Restart")
    if instance_state(preview, 2)["state"] != "running":
        problems.append("GuardGauge is not running after Restart")


def compare_screenshot(shot, committed, panel_box, problems):
    """The panel's pixels come from the host: they must match exactly. The
    page around them (fonts, the update count) within a tolerance."""
    a, b = harness.decode_png(shot), harness.decode_png(committed)
    if (a.width, a.height) != (b.width, b.height):
        problems.append(f"the screenshot is {a.width} x {a.height}, docs/preview.png "
                        f"{b.width} x {b.height}")
        return
    x, y, w, h = panel_box
    panel_a, panel_b = harness.crop(a, x, y, w, h), harness.crop(b, x, y, w, h)
    wrong = check_render.differing(panel_a, panel_b)
    if wrong:
        problems.append(f"{len(wrong)} pixels of the panel differ from docs/preview.png, first at "
                        f"{wrong[0]} of the panel")
    far = sum(1 for row in range(a.height) for i in range(0, 3 * a.width, 3)
              if max(abs(a.rows[row][i + k] - b.rows[row][i + k]) for k in range(3)) > 48)
    share = far / (a.width * a.height)
    if share > 0.03:
        problems.append(f"{share:.1%} of the page differs from docs/preview.png (at most 3%)")


def case_screenshot(args, preview, browser, problems):
    driver = browser.driver
    for token, value in ((390, "1800"), (708, "2350"), (61, "205"), (425, "480"), (562, "8200"),
                         (572, "7900"), (561, "560"), (571, "585"), (417, "600"), (456, "610")):
        preview.act("/api/set", {"token": token, "value": value})
    # The switch ON: a click at the middle of its click area, in panel pixels,
    # after its first draw (which puts it OFF).
    harness.wait_until("a first update", lambda: preview.state()["update"] >= 2)
    switch = next(i for i in preview.state()["instances"] if i["gauge"] == "HVRMapswitch1")
    area = switch["areas"][0]
    preview.act("/api/click", {
        "x": switch["x"] + (area["left"] + area["width"] // 2) * switch["width"] // switch["face_width"],
        "y": switch["y"] + (area["top"] + area["height"] // 2) * switch["height"] // switch["face_height"]})
    preview.act("/api/step")
    preview.act("/api/pause")
    harness.wait_until("the page to show the values",
                       lambda: shown_value(driver, 456).startswith("610 "))
    frame = int(preview.get("/api/tiles").getheader("X-Frame"))
    harness.wait_until("every picture shown", lambda: driver.execute_script(
        "return [...document.querySelectorAll('#panel img.tile')].every(i => i.complete) "
        f"&& window.previewStats.frame >= {frame}"))
    time.sleep(1.0)
    driver.execute_script("document.getElementById('log-clear').click(); window.scrollTo(0, 0);")
    time.sleep(0.3)
    box = driver.execute_script(
        "const r = document.getElementById('panel').getBoundingClientRect();"
        "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];")
    shot_path = os.path.join(args.work, "preview.png")
    driver.save_screenshot(shot_path)
    committed = os.path.join(args.docs, "preview.png")
    if args.update:
        shutil.copyfile(shot_path, committed)
        print(f"wrote {committed}")
        return
    if not os.path.exists(committed):
        problems.append(f"no {committed}: make gallery writes it")
        return
    with open(shot_path, "rb") as f, open(committed, "rb") as g:
        compare_screenshot(f.read(), g.read(), box, problems)


CASES = {
    "needle": (case_needle, lambda a: ["KD_71_RPM_1", "HVRMapswitch1"], (1400, 900)),
    "switch": (case_switch, lambda a: ["KD_71_RPM_1", "HVRMapswitch1"], (1400, 900)),
    "reload": (case_reload, None, (1400, 900)),
    "fault": (case_fault, None, (1400, 900)),
    "screenshot": (case_screenshot, None, (1180, 1100)),
    "worker_end": (case_worker_trouble, None, (1400, 900)),
    "hang": (case_worker_trouble, None, (1400, 900)),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--dist", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--docs")
    parser.add_argument("--panel")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    run, modules, window = CASES[args.case]
    if args.case == "reload":
        args.swapped = os.path.join(args.work, "Swapped.gau")
        shutil.copyfile(os.path.join(args.dist, "KD_71_RPM_2.gau"), args.swapped)
        arguments = [args.swapped, os.path.join(args.dist, "KD_71_RPM_1.gau")]
    elif args.case in ("fault", "worker_end"):
        arguments = [os.path.join(args.dist, "KD_71_RPM_1.gau"),
                     os.path.join(args.fixtures, "GuardGauge.gau")]
    elif args.case == "hang":
        arguments = [os.path.join(args.dist, "KD_71_RPM_1.gau"),
                     os.path.join(args.fixtures, "GuardGauge.gau"), "--timeout", "1"]
    elif args.case == "screenshot":
        arguments = [args.panel]
    else:
        arguments = [os.path.join(args.dist, m + ".gau") for m in modules(args)]
    problems = []
    with harness.Preview(args.command, arguments, os.path.join(args.work, "preview.log")) as preview:
        with harness.Browser(*window) as browser:
            browser.driver.get(preview.url)
            try:
                run(args, preview, browser, problems)
            except AssertionError as error:
                problems.append(str(error))
        code = preview.stop()
    if code != 0:
        problems.append(f"the preview ended with {code} at SIGINT, expected 0")
    for problem in problems:
        print(f"{args.case}: {problem}")
    if problems:
        print(preview.output()[-3000:])
    print(f"{args.case}: {'ok' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
