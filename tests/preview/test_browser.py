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
        return ["the gauge's tile: expected a picture on the page but got none"]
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
    """The call log's lines, opened as a designer opens it (it starts collapsed)."""
    return driver.execute_script(
        "document.getElementById('log-box').open = true;"
        "return document.getElementById('log').innerText")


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
    driver.execute_script("arguments[0].scrollIntoView({block: 'center', inline: 'nearest'})", panel)
    size = panel.size
    # Selenium measures the offset from the element's centre.
    ActionChains(driver).move_to_element_with_offset(
        panel, x - size["width"] / 2 + 0.5, y - size["height"] / 2 + 0.5).click().perform()


# --- the cases -----------------------------------------------------------------

def case_needle(args, preview, browser, problems):
    driver = browser.driver
    # The exact field, as `set` writes a value: 1800 shows 2800.
    set_exact(driver, 390, "1800")
    harness.wait_until("the page to show 390 = 1800", lambda: shown_value(driver, 390) == "1800")
    # Its bits on demand: a click on the value.
    from selenium.webdriver.common.by import By
    variable_row(driver, 390).find_element(By.CSS_SELECTOR, ".value").click()
    harness.wait_until("the bits of 1800 beside it", lambda: variable_row(driver, 390).find_element(
        By.CSS_SELECTOR, ".bits").text == "0x409C200000000000")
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
        problems.append(f"the RPM slider: expected a span of about 400..3600 but got {slider}")
    readers = variable_row(driver, 390).text
    if "#1 KD_71_RPM_1" not in readers:
        problems.append(f"variable 390's row: expected it to name its reader #1 KD_71_RPM_1 but got {readers!r}")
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
        problems.append(f"the cursor over the click area: expected 'pointer' but got {cursor!r}")
    if not tooltip.startswith("Map"):
        problems.append(f"the tooltip over the switch: expected the gauge's own, starting Map, but got {tooltip!r}")
    click_panel(driver, x, y)
    harness.wait_until("the lever up (frame 1) after a click", lambda: lever_at(1), timeout=15)
    harness.wait_until("event 0x10173 in the page's log",
                       lambda: re.search(r"#2 HVRMapswitch1 click TriggerEvent:0x10173:0",
                                         log_text(driver)))
    result = driver.find_element(By.ID, "click-result").text
    if "#2 mouse entry" not in result:
        problems.append(f"the page's word on the click: expected '#2 mouse entry' but got {result!r}")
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
        problems.append(f"events 0x10173 in the log after two clicks: expected 2 but got {len(events)}")


def replace_file(path, data):
    """As a build writes its output: a new file put in the old one's place."""
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def tile_frame(browser, instance):
    return browser.driver.execute_script(
        f"const i = document.querySelector('#panel canvas.tile[data-instance=\"{instance}\"]');"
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
            problems.append(f"the preview's stdout: expected a line matching {wanted!r} but got none")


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
        problems.append(f"the fault banner: expected the guard's line (stack overflow during the value callback) but got {banner!r}")
    if instance_state(preview, 2)["state"] != "faulted":
        problems.append(f"#2's state: expected 'faulted' but got {instance_state(preview, 2)['state']!r}")
    frozen = tile_frame(browser, 2)
    # The other gauge goes on: its needle follows the page's control.
    set_exact(driver, 390, "2200")
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 2200 + RPM_VALUE_OF_SOURCE,
                    "the RPM needle at 3200 while the other instance is frozen")
    if tile_frame(browser, 2) != frozen:
        problems.append(f"the frozen instance's frame: expected {frozen} (not drawn again) but got {tile_frame(browser, 2)}")
    if not re.search(r"^fault: .*GuardGauge\.gau: the module faulted", preview.output(), re.M):
        problems.append("the preview's stdout: expected a line 'fault: ... GuardGauge.gau: the module faulted' but got none")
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
        problems.append(f"the banner: expected a match of {wanted!r} but got {banner!r}")
    if not re.search(wanted, preview.output()):
        problems.append(f"the preview's output: expected a line matching {wanted!r} but got none")
    # The server keeps serving: the page, the state, the last frame.
    page = preview.get("/")
    if page.status != 200:
        problems.append(f"GET / after {args.case}: expected status 200 but got {page.status}")
    state = preview.state()
    if args.case == "worker_end" and "worker" not in state:
        problems.append(f"/api/state: expected a 'worker' entry saying it ended but got keys {sorted(state)}")
    _, png = preview.frame()
    if not png.startswith(b"\x89PNG"):
        problems.append(f"/api/frame.png after {args.case}: expected a PNG but got {png[:8]!r}")
    if args.case == "worker_end":
        # An action while no worker runs is refused, not lost.
        refused = preview.request("POST", "/api/step", body="{}",
                                  headers={"X-Preview-Token": preview.token})
        if refused.status == 200:
            problems.append("a step while no worker runs: expected a refusal but got status 200")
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
        problems.append(f"GuardGauge after Restart: expected 'running' but got {instance_state(preview, 2)['state']!r}")


def compare_screenshot(shot, committed, panel_box, problems):
    """The panel's pixels come from the host: they must match exactly. The
    page around them (fonts, the update count) within a tolerance."""
    a, b = harness.decode_png(shot), harness.decode_png(committed)
    if (a.width, a.height) != (b.width, b.height):
        problems.append(f"the screenshot's size: expected docs/preview.png's {b.width} x {b.height} "
                        f"but got {a.width} x {a.height}")
        return
    x, y, w, h = panel_box
    panel_a, panel_b = harness.crop(a, x, y, w, h), harness.crop(b, x, y, w, h)
    wrong = check_render.differing(panel_a, panel_b)
    if wrong:
        problems.append(f"the panel's pixels: expected those of docs/preview.png but got {len(wrong)} "
                        f"differing, first at {wrong[0]} of the panel")
    far = sum(1 for row in range(a.height) for i in range(0, 3 * a.width, 3)
              if max(abs(a.rows[row][i + k] - b.rows[row][i + k]) for k in range(3)) > 48)
    share = far / (a.width * a.height)
    if share > 0.03:
        problems.append(f"the page against docs/preview.png: expected at most 3% differing but got {share:.1%}")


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
    harness.wait_until("the page to show the values", lambda: shown_value(driver, 456) == "610")
    frame = int(preview.get("/api/tiles").getheader("X-Frame"))
    harness.wait_until("every picture shown", lambda: driver.execute_script(
        "return [...document.querySelectorAll('#panel canvas.tile')].every(i => i.hidden || i.png) "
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
        problems.append(f"{committed}: expected the file (make gallery writes it) but got none")
        return
    with open(shot_path, "rb") as f, open(committed, "rb") as g:
        compare_screenshot(f.read(), g.read(), box, problems)


# --- the bench: layout, reading, events, state, recording ------------------------

def copy_panel(args, name="bench.panel"):
    """The example panel in the case's own folder, its modules named by
    absolute path: a file the case may edit, its comments as written."""
    with open(args.panel, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("../dist/", args.dist.rstrip("/") + "/")
    path = os.path.join(args.work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def gauge_line_with(text, gauge, x, y, width, height=None):
    """The gauge's line of `text` with its numbers replaced where they stand."""
    lines = text.split("\n")
    for number, line in enumerate(lines):
        words = line.split("#", 1)[0].split()
        if len(words) >= 6 and words[0] == "gauge" and words[2] == gauge:
            found = re.match(r"^(gauge\s+\S+\s+\S+\s+)(-?\d+)(\s+)(-?\d+)(\s+)(\d+)((?:\s+\d+)?)(.*)$", line)
            numbers = f"{found.group(1)}{x}{found.group(3)}{y}{found.group(5)}{width}"
            lines[number] = numbers + (f" {height}" if height is not None else "") + found.group(8)
            return "\n".join(lines)
    raise AssertionError(f"the panel text: expected a gauge line for {gauge} but got none")


def drag(driver, element, dx, dy, offset=None):
    """Pressed on `element` (`offset` from its centre), moved by (dx, dy) in
    five steps as a hand drags, released."""
    from selenium.webdriver.common.action_chains import ActionChains
    chain = ActionChains(driver)
    if offset:
        chain.move_to_element_with_offset(element, *offset)
    else:
        chain.move_to_element(element)
    chain.click_and_hold()
    done_x = done_y = 0
    for step in range(1, 6):
        x, y = round(dx * step / 5), round(dy * step / 5)
        chain.move_by_offset(x - done_x, y - done_y)
        done_x, done_y = x, y
    chain.release().perform()


def point_at(driver, x, y):
    """The pointer at viewport pixel (x, y)."""
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    action = ActionBuilder(driver)
    action.pointer_action.move_to_location(round(x), round(y))
    action.perform()


def layout_on(driver):
    from selenium.webdriver.common.by import By
    box = driver.find_element(By.ID, "layout-mode")
    if not box.is_selected():
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", box)
        box.click()
    harness.wait_until("the layout boxes", lambda: driver.find_elements(By.CSS_SELECTOR, "#layout-layer .box"))


def layout_box(driver, number):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.CSS_SELECTOR, f'#layout-layer .box[data-instance="{number}"]')


def place(preview, number):
    i = instance_state(preview, number)
    return i["x"], i["y"], i["width"], i["height"]


def case_drag(args, preview, browser, problems):
    """Gauge #2 dragged by 60, 60 (where no edge or centre snaps it); Save
    writes its line with the new X and Y, every other byte as it was."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    before = read_text(args.panel_copy)
    layout_on(driver)
    # Pressed inside the box, off its centre: the handles are not in the way.
    drag(driver, layout_box(driver, 2), 60, 60, offset=(10, 10))
    harness.wait_until("#2 at (360, 80) after the drag", lambda: place(preview, 2)[:2] == (360, 80))
    shown = driver.find_element(By.ID, "selection").text
    if "X 360 Y 80 W 260 H 263" not in shown:
        problems.append(f"the readout: expected X 360 Y 80 W 260 H 263 but got {shown!r}")
    if read_text(args.panel_copy) != before:
        problems.append("the panel file before Save: expected it unchanged but got it changed")
    driver.find_element(By.ID, "save-layout").click()
    expected = gauge_line_with(before, "Q54_asi_kph1", 360, 80, 260)
    harness.wait_until("Save to write the file", lambda: read_text(args.panel_copy) != before)
    after = read_text(args.panel_copy)
    if after != expected:
        problems.append("the saved file: expected the old one with #2's X and Y changed but got these new lines:\n" +
                        "\n".join(l for l in after.split("\n") if l not in before.split("\n")))
    comments = [l for l in before.split("\n") if l.lstrip().startswith("#")]
    missing = [c for c in comments if c not in after.split("\n")]
    if missing:
        problems.append(f"comments after Save: expected all kept but got {missing} lost")
    # The file now says what the page shows: nothing unsaved.
    harness.wait_until("the page to say nothing is unsaved",
                       lambda: not preview.state()["panel"]["unsaved"])


def case_resize(args, preview, browser, problems):
    """The corner of #1 (a 495 x 503 face) dragged 40 to the right: 300
    wide, and 305 high as the face's proportions give (300 x 503 / 495);
    the drawn tile the same; Undo and Redo take it back and again."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    layout_on(driver)
    box = layout_box(driver, 1)
    box.click()
    handle = layout_box(driver, 1).find_element(By.CSS_SELECTOR, ".handle.se")
    drag(driver, handle, 40, 3)
    want = (20, 20, 300, round(300 * 503 / 495))
    harness.wait_until(f"#1 at {want}", lambda: place(preview, 1) == want)

    def tile_size():
        picture, _ = browser.shown_tile(1)
        return picture and (picture.width, picture.height)

    harness.wait_until("the tile drawn 300 x 305", lambda: tile_size() == (300, 305))
    driver.find_element(By.ID, "undo").click()
    harness.wait_until("Undo: #1 back to 260 x 264", lambda: place(preview, 1) == (20, 20, 260, 264))
    driver.find_element(By.ID, "redo").click()
    harness.wait_until("Redo: #1 300 x 305 again", lambda: place(preview, 1) == want)
    # Arrow keys nudge the selected gauge: 1, and 10 with Shift.
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
    harness.wait_until("#1 nudged right by 1", lambda: place(preview, 1)[:2] == (21, 20))
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_DOWN).key_up(Keys.SHIFT).perform()
    harness.wait_until("#1 nudged down by 10", lambda: place(preview, 1)[:2] == (21, 30))


def case_disk_edit(args, preview, browser, problems):
    """The panel file edited on disk: the page shows the new place within a
    second or so and says so; an edit on disk over moves not saved keeps
    both until the designer chooses."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    text = read_text(args.panel_copy)
    edited = gauge_line_with(text, "KD_71_RPM_2", 600, 25, 200)
    with open(args.panel_copy, "w", encoding="utf-8") as f:
        f.write(edited)
    started = time.time()
    harness.wait_until("the page to draw #3 at (600, 25), 200 wide", lambda: driver.execute_script(
        "const i = document.querySelector('#panel canvas.tile[data-instance=\"3\"]');"
        "return i && i.style.left === '600px' && i.style.top === '25px' && i.style.width === '200px';"),
        timeout=10)
    took = time.time() - started
    if took > 3:
        problems.append(f"the edit on disk reaching the page: expected within 3 s but got {took:.1f} s")
    harness.wait_until("a banner saying the panel file was reloaded",
                       lambda: any("panel file changed on disk: reloaded" in b for b in banners(driver)))
    # A move not saved, then another edit on disk: neither is lost.
    preview.act("/api/move", {"instance": 2, "x": 310, "y": 20, "width": 260})
    again = gauge_line_with(edited, "KD_71_RPM_2", 610, 25, 200)
    with open(args.panel_copy, "w", encoding="utf-8") as f:
        f.write(again)
    harness.wait_until("the page to say the file changed under moves not saved",
                       lambda: preview.state()["panel"]["conflict"], timeout=10)
    if place(preview, 2)[0] != 310:
        problems.append(f"#2's x after the edit on disk: expected the move not saved, 310, but got {place(preview, 2)[0]}")
    driver.find_element(By.ID, "save-layout").click()
    harness.wait_until("Save refused with a choice", lambda: driver.find_elements(
        By.CSS_SELECTOR, '#banners div[data-conflict="yes"]'))
    if read_text(args.panel_copy) != again:
        problems.append("Save over a change on disk: expected the file left as on disk until asked twice but got it written")
    driver.find_element(By.XPATH, '//div[@data-conflict="yes"]/button[text()="Save anyway"]').click()
    harness.wait_until("the file's own text kept beside it",
                       lambda: os.path.exists(args.panel_copy + ".on-disk"))
    if read_text(args.panel_copy + ".on-disk") != again:
        problems.append("the .on-disk copy: expected the file as it was on disk but got other text")
    harness.wait_until("the page's places in the file", lambda: read_text(args.panel_copy) ==
                       gauge_line_with(edited, "Q54_asi_kph1", 310, 20, 260))


def case_record(args, preview, browser, problems):
    """What the designer does with Record on becomes a scenario that `run`
    replays with every expectation met."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    record = driver.find_element(By.ID, "record")
    record.click()
    harness.wait_until("recording", lambda: preview.state()["recording"])
    set_exact(driver, 390, "1800")
    harness.wait_until("the set recorded and shown", lambda: shown_value(driver, 390) == "1800")
    switch = next(i for i in preview.state()["instances"] if i["gauge"] == "HVRMapswitch1")
    area = switch["areas"][0]
    click_panel(driver, switch["x"] + (area["left"] + area["width"] // 2) * switch["width"] // switch["face_width"],
                switch["y"] + (area["top"] + area["height"] // 2) * switch["height"] // switch["face_height"])
    harness.wait_until("the click answered", lambda: "#5 mouse entry" in driver.find_element(By.ID, "click-result").text)
    driver.find_element(By.ID, "step").click()
    time.sleep(0.5)
    driver.find_element(By.ID, "record").click()
    recorded = harness.wait_until("the recorded scenario", lambda: browser.stats()["recorded"])
    path = recorded["file"]
    if not path or not os.path.exists(path):
        problems.append(f"the scenario file: expected one written but got {recorded}")
        return
    text = read_text(path)
    for wanted in (r"^set 390 1800$", r"^click \d+ \d+ 0x20000000$", r"^expect #5 events 0x10173", r"^expect #1 value 2800$",
                   r"^expect #5 frame 1$"):
        if not re.search(wanted, text, re.M):
            problems.append(f"the scenario: expected a line matching {wanted!r} but got none")
    import subprocess
    run = subprocess.run(args.command + ["run", args.panel_copy, path], capture_output=True, text=True, timeout=120)
    met = re.search(r"all (\d+) expectations met", run.stdout)
    if run.returncode != 0 or not met or int(met.group(1)) < 10:
        problems.append(f"run {path}: expected exit 0 with every expectation met (at least 10) but got exit {run.returncode}, "
                        f"{met.group(0) if met else 'no count met'}:\n" +
                        (run.stdout + run.stderr)[-2000:])


def case_drive(args, preview, browser, problems):
    """2800 typed as the RPM needle's reading: the host finds 390 = 1800, and
    the row names the dial's figure 28 there; at 2900 the needle stands
    between the figures 28 and 30 (above 28 the marks share 2800..4600)."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    row = variable_row(driver, 390)
    field = row.find_element(By.CSS_SELECTOR, "input.shown")
    field.send_keys("2800")
    row.find_element(By.CSS_SELECTOR, "button.show").click()
    harness.wait_until("the host to hold 390 = 1800 from the reading 2800",
                       lambda: any(v["token"] == 390 and v["value"] == "1800"
                                   for v in preview.state()["variables"]))
    wait_for_needle(browser, 1, args.dist, "KD_71_RPM_1", 2800, "the needle at 2800's angle")

    def row_says(what, pattern):
        try:
            harness.wait_until(what, lambda: re.search(pattern, variable_row(driver, 390).text))
        except AssertionError as error:
            raise AssertionError(f"{error}; the row says {variable_row(driver, 390).text!r}")

    row_says("the row to say what the gauge shows, on the figure 28",
             r"390 \(engine 1 RPM\) = 1800 → #1 KD_71_RPM_1 shows 2800, the needle at [\d.]+°, "
             r"figure 28(?!\d)")
    row = variable_row(driver, 390)
    field = row.find_element(By.CSS_SELECTOR, "input.shown")
    field.clear()
    field.send_keys("2900")
    row.find_element(By.CSS_SELECTOR, "button.show").click()
    row_says("the row to say the needle stands between the figures 28 and 30 at 2900",
             r"390 \(engine 1 RPM\) = 1900 → #1 KD_71_RPM_1 shows 2900, the needle at [\d.]+°, "
             r"figure between 28 and 30")


def events_shown(driver):
    return driver.execute_script("""
        const rows = [...document.querySelectorAll('#events tbody tr')];
        return rows.map(r => [r.dataset.event, Number(r.dataset.instance),
                              Number(r.querySelector('.count').textContent),
                              Number(r.querySelector('.last').textContent)]);""")


def case_events(args, preview, browser, problems):
    """The two oil pressure gauges (#6, #9) send two events at every needle
    update: five Steps add five to each of their rows, at the last update."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    driver.find_element(By.ID, "pause").click()
    harness.wait_until("paused", lambda: preview.state()["paused"])
    time.sleep(0.3)

    def oil_rows():
        return {(e, i): (count, last) for e, i, count, last in events_shown(driver) if i in (6, 9)}

    harness.wait_until("rows of the oil pressure gauges", lambda: len(oil_rows()) == 4)
    before = oil_rows()
    update = preview.state()["update"]
    for _ in range(5):
        driver.find_element(By.ID, "step").click()
        time.sleep(0.15)
    harness.wait_until("five updates more", lambda: preview.state()["update"] == update + 5)
    harness.wait_until("the events view at the last update",
                       lambda: all(last == update + 5 for _, last in oil_rows().values()))
    after = oil_rows()
    for key in sorted(before):
        if after[key][0] != before[key][0] + 5:
            problems.append(f"events view, {key[0]} of #{key[1]}: expected {before[key][0] + 5} "
                            f"times after five updates but got {after[key][0]}")
    if sorted(after) != [("0x10202", 6), ("0x10202", 9), ("0x1020C", 6), ("0x1020C", 9)]:
        problems.append(f"the oil pressure gauges' rows: expected 0x1020C and 0x10202 from each "
                        f"(variables 73 and 700 at 0) but got {sorted(after)}")
    # The log's search looks through every line kept, not only what comes next.
    log = driver.find_element(By.ID, "log-box")
    log.find_element(By.TAG_NAME, "summary").click()
    search = driver.find_element(By.ID, "log-filter")
    search.send_keys("#9 Q54_oil_pres2 elements TriggerEvent:0x1020C")
    harness.wait_until("the search to count every such line kept", lambda: re.search(
        r"^([\d,]+) of the", driver.find_element(By.ID, "log-count").text))
    count = int(re.search(r"^([\d,]+)", driver.find_element(By.ID, "log-count").text).group(1).replace(",", ""))
    if count != after[("0x1020C", 9)][0]:
        problems.append(f"the log search for #9's 0x1020C: expected {after[('0x1020C', 9)][0]} lines, "
                        f"as the events view counts, but got {count}")


def worker_pid(marker):
    """The worker process (its command line holds --worker and `marker`)."""
    found = harness.processes_holding("--worker", marker)
    return next(iter(found), None)


def case_worker_kill(args, preview, browser, problems):
    """The worker killed from outside: the page says stopped, its controls
    cannot act; Restart brings a worker holding the values set and the
    moves made before."""
    import signal
    from selenium.webdriver.common.by import By
    driver = browser.driver
    set_exact(driver, 390, "2300")
    harness.wait_until("390 = 2300 held", lambda: shown_value(driver, 390) == "2300")
    # A move on the page: #4 picked, nudged right by 1 with the arrow key.
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    layout_on(driver)
    moved_x = place(preview, 4)[0] + 1
    layout_box(driver, 4).click()
    ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
    harness.wait_until("#4 moved by the page", lambda: place(preview, 4)[0] == moved_x)
    pid = harness.wait_until("the worker's process", lambda: worker_pid(args.panel_copy))
    os.kill(pid, signal.SIGKILL)
    harness.wait_until("the page to say stopped", lambda: driver.find_element(By.ID, "status").text.startswith("stopped"),
                       timeout=30)
    for control in ("pause", "step", "reset", "record"):
        if driver.find_element(By.ID, control).is_enabled():
            problems.append(f"the {control} button while no worker runs: expected disabled but got enabled")
    slider = variable_row(driver, 390).find_element(By.CSS_SELECTOR, "input.slider")
    if slider.is_enabled():
        problems.append("390's slider while no worker runs: expected disabled but got enabled")
    banner = next((b for b in banners(driver) if "worker ended" in b), "")
    if not re.search(r"\d\d:\d\d:\d\d", banner):
        problems.append(f"the worker's banner: expected a time hh:mm:ss but got {banner!r}")
    update = preview.state()["update"]
    time.sleep(1)
    if preview.state()["update"] != update:
        problems.append(f"the update count while no worker runs: expected {update} but got {preview.state()['update']}")
    restart = driver.find_element(By.CSS_SELECTOR, '#banners div[data-worker="ended"] button')
    restart.click()
    harness.wait_until("a new worker holding 390 = 2300",
                       lambda: any(v["token"] == 390 and v["value"] == "2300"
                                   for v in preview.state()["variables"]), timeout=30)
    # The RPM gauge shows source + 1000 (its description): 3300, drawn.
    harness.wait_until("#1 showing 3300 after Restart", lambda: [
        s["value"] for s in instance_state(preview, 1)["shows"]] == ["3300"])
    harness.wait_until("#4's move kept after Restart", lambda: place(preview, 4)[0] == moved_x)
    harness.wait_until("Step enabled again after Restart",
                       lambda: driver.find_element(By.ID, "step").is_enabled(), timeout=5)


def case_zoom(args, preview, browser, problems):
    """A 2000 x 1100 panel: Fit shows it whole, 1:1 and 2x at their sizes;
    the readout names the panel pixel, instance, face pixel and click area
    under the pointer at any zoom, and the magnifier shows the host's pixel."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    harness.wait_until("a first picture", lambda: browser.stats()["frame"] >= 1)

    def shown_width():
        return driver.execute_script("return document.getElementById('panel').getBoundingClientRect().width")

    window = driver.execute_script("return document.documentElement.clientWidth")
    harness.wait_until("Fit: the whole panel in the window", lambda: 0 < shown_width() <= window)
    driver.find_element(By.ID, "zoom-1").click()
    harness.wait_until("1:1: 2000 wide", lambda: round(shown_width()) == 2000)
    driver.find_element(By.ID, "zoom-2").click()
    harness.wait_until("2x: 4000 wide", lambda: round(shown_width()) == 4000)
    driver.find_element(By.ID, "magnify").click()
    switch = next(i for i in preview.state()["instances"] if i["gauge"] == "HVRMapswitch1")
    area = switch["areas"][0]
    for zoom_id, zoom in (("zoom-2", 2), ("zoom-1", 1)):
        driver.find_element(By.ID, zoom_id).click()
        # A panel pixel inside the click area, near its middle.
        x = switch["x"] + (area["left"] + area["width"] // 2) * switch["width"] // switch["face_width"]
        y = switch["y"] + (area["top"] + area["height"] // 2) * switch["height"] // switch["face_height"]
        # Scrolled so that the pixel is in sight, then the pointer on it.
        left, top = driver.execute_script("""
            window.scrollTo(0, 0);
            const frame = document.getElementById('panel-frame');
            frame.scrollLeft = Math.max(0, arguments[0] - frame.clientWidth / 2);
            frame.scrollTop = Math.max(0, arguments[1] - frame.clientHeight / 2);
            const r = document.getElementById('panel-sizer').getBoundingClientRect();
            return [r.left, r.top];""", x * zoom, y * zoom)
        point_at(driver, left + (x + 0.5) * zoom, top + (y + 0.5) * zoom)
        fx = (x - switch["x"]) * switch["face_width"] // switch["width"]
        fy = (y - switch["y"]) * switch["face_height"] // switch["height"]
        wanted = (f"panel ({x}, {y}) · #{switch['number']} HVRMapswitch1 · face ({fx}, {fy}) · "
                  f"click area 0, flags {area['flags']}")
        got = harness.wait_until(f"the readout at {zoom}x", lambda: driver.find_element(By.ID, "readout").text)
        if not got.startswith(wanted):
            problems.append(f"readout at {zoom}x: expected {wanted!r} but got {got!r}")
        # The magnifier's middle is the host's pixel at (x, y).
        _, png = preview.frame()
        picture = harness.decode_png(png)
        host = tuple(picture.rows[y][3 * x:3 * x + 3])
        shown = tuple(driver.execute_script(
            "const c = document.getElementById('magnifier');"
            "return c.hidden ? null : [...c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data].slice(0, 3);") or ())
        if shown != host:
            problems.append(f"the magnifier at {zoom}x, its middle: expected the host's {host} but got {shown}")


def case_utf8(args, preview, browser, problems):
    """A module in a folder named 日本: the page shows the path as written."""
    from selenium.webdriver.common.by import By
    driver = browser.driver
    heading = harness.wait_until("the gauge's heading", lambda: driver.find_elements(
        By.CSS_SELECTOR, '#variables tbody[data-instance="1"] tr.group'))
    wanted = os.path.join(args.work, "日本", "KD_71_RPM_1.gau")
    text = heading[0].text
    if wanted not in text:
        problems.append(f"the heading of #1: expected it to name {wanted!r} but got {text!r}")
    body = preview.get("/api/state").body
    if "日本".encode() not in body:
        problems.append("/api/state: expected 日本 as UTF-8 but got no such bytes")


def case_save_frame(args, preview, browser, problems):
    """Save frame gives the picture `render PANEL -o` writes, pixel for pixel
    (nothing set: every gauge as its first update draws it)."""
    import base64
    import subprocess
    from selenium.webdriver.common.by import By
    driver = browser.driver
    preview.act("/api/pause")
    link = driver.find_element(By.ID, "save-frame")
    if link.get_attribute("download") != "panel-frame.png":
        problems.append(f"Save frame's download name: expected 'panel-frame.png' but got {link.get_attribute('download')!r}")
    got = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(document.getElementById('save-frame').href).then(r => r.arrayBuffer()).then(b => {
          let text = ''; const bytes = new Uint8Array(b);
          for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
          done(btoa(text));
        });""")
    saved = harness.decode_png(base64.b64decode(got))
    rendered_path = os.path.join(args.work, "rendered.png")
    run = subprocess.run(args.command + ["render", args.panel_copy, "-o", rendered_path],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        problems.append(f"render: expected exit 0 but got {run.returncode}: {run.stdout + run.stderr}")
        return
    with open(rendered_path, "rb") as f:
        rendered = harness.decode_png(f.read())
    if (saved.width, saved.height) != (rendered.width, rendered.height):
        problems.append(f"Save frame's size: expected render's {rendered.width} x {rendered.height} but got {saved.width} x {saved.height}")
        return
    wrong = check_render.differing(saved, rendered)
    if wrong:
        problems.append(f"Save frame's pixels: expected render's picture but got {len(wrong)} differing, first at {wrong[0]}")


def case_add_remove(args, preview, browser, problems):
    """A gauge added from the modules beside the panel's and one removed:
    Save appends the new line and takes the removed one out, every other
    line as it was; the file then plays as the page showed it."""
    import subprocess
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    driver = browser.driver
    before = read_text(args.panel_copy)
    module = args.dist.rstrip("/") + "/Q54_oil_pres.gau"
    harness.wait_until("the modules offered", lambda: module in [
        o.get_attribute("value") for o in driver.find_elements(By.CSS_SELECTOR, "#add-module option")])
    Select(driver.find_element(By.ID, "add-module")).select_by_value(module)
    driver.execute_script("window.scrollTo(0, 0); document.getElementById('panel-frame').scrollTo(0, 0);")
    # The example panel holds every gauge of the list, however many.
    count = len(preview.state()["instances"])
    driver.find_element(By.ID, "add-gauge").click()
    harness.wait_until(f"#{count + 1} added and running",
                       lambda: len(preview.state()["instances"]) == count + 1
                       and instance_state(preview, count + 1)["state"] == "running")
    added = instance_state(preview, count + 1)
    # A 300 x 300 face at a quarter of the 1100 panel's width.
    if (added["gauge"], added["x"], added["y"], added["width"], added["height"]) != ("Q54_oil_pres", 10, 10, 275, 275):
        problems.append(f"#{count + 1}: expected Q54_oil_pres at (10, 10) 275 x 275 but got {added['gauge']} at "
                        f"({added['x']}, {added['y']}) {added['width']} x {added['height']}")
    layout_on(driver)
    layout_box(driver, 7).click()
    driver.find_element(By.ID, "remove-gauge").click()
    harness.wait_until("#7 removed", lambda: instance_state(preview, 7)["state"] == "removed")
    if driver.execute_script("return !document.querySelector('#panel canvas.tile[data-instance=\"7\"]').hidden"):
        problems.append("the removed gauge #7: expected hidden but got still drawn")
    driver.find_element(By.ID, "save-layout").click()
    harness.wait_until("Save to write the file", lambda: read_text(args.panel_copy) != before)
    lines = before.split("\n")
    expected = "\n".join(l for l in lines if not re.match(r"^gauge \S+ +Q54_oil_temp ", l))
    expected += f"gauge {module} Q54_oil_pres 10 10 275\n"
    after = read_text(args.panel_copy)
    if after != expected:
        problems.append("the saved file: expected the old one less #7's line plus the new one but got (its end):\n" + after[-600:])
    run = subprocess.run(args.command + ["info", args.panel_copy], capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or f"#{count} Q54_oil_pres" not in run.stdout:
        problems.append(f"info on the saved panel: expected exit 0 and the new gauge as #{count} "
                        f"but got exit {run.returncode}:\n{(run.stdout + run.stderr)[-1500:]}")


CASES = {
    "needle": (case_needle, lambda a: ["KD_71_RPM_1", "HVRMapswitch1"], (1400, 900)),
    "switch": (case_switch, lambda a: ["KD_71_RPM_1", "HVRMapswitch1"], (1400, 900)),
    "reload": (case_reload, None, (1400, 900)),
    "fault": (case_fault, None, (1400, 900)),
    "screenshot": (case_screenshot, None, (1180, 1100)),
    "worker_end": (case_worker_trouble, None, (1400, 900)),
    "hang": (case_worker_trouble, None, (1400, 900)),
    "drag": (case_drag, None, (1400, 1000)),
    "resize": (case_resize, None, (1400, 1000)),
    "disk_edit": (case_disk_edit, None, (1400, 1000)),
    "record": (case_record, None, (1400, 1000)),
    "drive": (case_drive, lambda a: ["KD_71_RPM_1", "HVRMapswitch1"], (1400, 900)),
    "events": (case_events, None, (1400, 1000)),
    "worker_kill": (case_worker_kill, None, (1400, 1000)),
    "zoom": (case_zoom, None, (1400, 1000)),
    "utf8": (case_utf8, None, (1400, 900)),
    "save_frame": (case_save_frame, None, (1400, 900)),
    "add_remove": (case_add_remove, None, (1400, 1000)),
}
# The cases that lay out, record or kill play on a copy of the example panel in
# their own folder (the zoom case on a panel of its own, 2000 x 1100).
PANEL_CASES = ("drag", "resize", "disk_edit", "record", "events", "worker_kill", "save_frame",
               "add_remove")
BIG_PANEL = """# A panel larger than a screen.
panel 2000 1100 #203040
gauge {dist}/KD_71_RPM_1.gau KD_71_RPM_1 40 40 520
gauge {dist}/HVRMapswitch1.gau HVRMapswitch1 1700 800 96
"""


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
    elif args.case in PANEL_CASES:
        args.panel_copy = copy_panel(args)
        for left in (args.panel_copy + ".on-disk",):
            if os.path.exists(left):
                os.remove(left)
        arguments = [args.panel_copy]
    elif args.case == "utf8":
        folder = os.path.join(args.work, "日本")
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(os.path.join(args.dist, "KD_71_RPM_1.gau"), os.path.join(folder, "KD_71_RPM_1.gau"))
        arguments = [os.path.join(folder, "KD_71_RPM_1.gau")]
    elif args.case == "zoom":
        args.panel_copy = os.path.join(args.work, "big.panel")
        with open(args.panel_copy, "w", encoding="utf-8") as f:
            f.write(BIG_PANEL.format(dist=args.dist.rstrip("/")))
        arguments = [args.panel_copy]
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
        return harness.stopped_and_reported(args.case, preview, problems)


if __name__ == "__main__":
    sys.exit(main())
