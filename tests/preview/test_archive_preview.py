#!/usr/bin/python3
"""The preview from the unpacked release archive, with nothing but Wine:
`./gaugehost preview examples/all-gauges.panel` serves the page, runs every
gauge of the example panel, one for each module of the archive's modules/,
draws the whole panel at the size its panel line gives, and ends with exit
0 at Ctrl-C (SIGINT).

Usage: test_archive_preview.py ARCHIVE WORK CACHE"""

import os
import re
import shutil
import subprocess
import sys
import zipfile

import harness


def main():
    archive, work, cache = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with zipfile.ZipFile(archive) as z:
        z.extractall(work)
        top = z.namelist()[0].split("/")[0]
    folder = os.path.join(work, top)
    for name in ("gaugehost",):
        os.chmod(os.path.join(folder, name), 0o755)
    command = ["env", f"XDG_CACHE_HOME={cache}", "sh", "-c",
               f'cd "{folder}" && exec ./gaugehost "$@"', "gaugehost"]
    modules = len([n for n in os.listdir(os.path.join(folder, "modules")) if n.endswith(".gau")])
    with open(os.path.join(folder, "examples", "all-gauges.panel"), encoding="utf-8") as panel:
        size = next(tuple(map(int, m.groups())) for m in
                    (re.match(r"\s*panel\s+(\d+)\s+(\d+)", line) for line in panel) if m)
    problems = []
    with harness.Preview(command, ["examples/all-gauges.panel"],
                         os.path.join(work, "preview.log")) as preview:
        state = preview.state()
        running = [i["gauge"] for i in state["instances"] if i["state"] == "running"]
        if len(running) != modules:
            problems.append(f"examples/all-gauges.panel: expected {modules} gauges running (one "
                            f"for each module of modules/) but got {len(running)}: "
                            f"{[(i['gauge'], i['state'], i['problem']) for i in state['instances']]}")
        response = preview.get("/api/frame.png")
        picture = harness.decode_png(response.body)
        if (picture.width, picture.height) != size:
            problems.append(f"/api/frame.png: expected the panel's picture {size[0]} x {size[1]} "
                            f"(its panel line) but got {picture.width} x {picture.height}")
        code = preview.stop()
    if code != 0:
        problems.append(f"preview: expected exit code 0 at SIGINT but got {code}")
    for problem in problems:
        print(problem)
    print(f"preview from the archive: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
