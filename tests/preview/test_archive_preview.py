#!/usr/bin/python3
"""The preview from the unpacked release archive, with nothing but Wine:
`./gaugehost preview examples/all-gauges.panel` serves the page, runs all
eleven gauges of the example panel, draws the whole 1100 x 470 panel, and
ends with exit 0 at Ctrl-C (SIGINT).

Usage: test_archive_preview.py ARCHIVE WORK CACHE"""

import os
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
    problems = []
    with harness.Preview(command, ["examples/all-gauges.panel"],
                         os.path.join(work, "preview.log")) as preview:
        state = preview.state()
        running = [i["gauge"] for i in state["instances"] if i["state"] == "running"]
        if len(running) != 11:
            problems.append(f"{len(running)} of the example panel's gauges running, expected 11: "
                            f"{[(i['gauge'], i['state'], i['problem']) for i in state['instances']]}")
        response = preview.get("/api/frame.png")
        picture = harness.decode_png(response.body)
        if (picture.width, picture.height) != (1100, 470):
            problems.append(f"the panel's picture is {picture.width} x {picture.height}, "
                            "expected 1100 x 470")
        code = preview.stop()
    if code != 0:
        problems.append(f"exit code {code} at SIGINT, expected 0")
    for problem in problems:
        print(problem)
    print(f"preview from the archive: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
