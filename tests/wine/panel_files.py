#!/usr/bin/python3
"""Panel files that panel_cases.txt cannot hold: bytes outside printable
ASCII, sizes at and past the bounds, module paths with spaces, and files
named as the other kind. Each case writes its files into a folder of its
own, runs the host on them and wants its exit code and every pattern in a
line of the output (stdout and stderr together; "!" for a line that must
not be there).

Usage: panel_files.py --dist DIR --work DIR -- HOST_COMMAND...
Prints one line per problem; exit 0 when every case holds."""

import argparse
import os
import re
import shutil
import subprocess
import sys

MAX_BYTES = 1 << 20  # a panel file's bound
MAX_LINE = 4096      # a line's
MAX_GAUGES = 1000


def rpm_line(dist, y=0):
    return f'gauge "{dist}/KD_71_RPM_1.gau" KD_71_RPM_1 0 {y} 100\n'


def padded_to(size, head, dist):
    """`head`, one gauge line, then comment lines up to exactly `size` bytes."""
    text = head + rpm_line(dist)
    comment = "# " + "x" * 1000 + "\n"
    while len(text) + len(comment) <= size:
        text += comment
    rest = size - len(text)
    if rest > 0:
        text += "#" * (rest - 1) + "\n"
    return text.encode()


def cases(dist):
    """(name, {file: bytes or a module to copy}, host arguments, exit code,
    patterns). Paths in the arguments are relative to the case's folder."""
    rpm = rpm_line(dist)
    return [
        # A module in a folder with spaces, named relative to the panel's
        # folder in quotes; another by absolute path without quotes.
        ("quoted_relative_file", {
            "panels/with space.panel": (
                'panel 300 200\ngauge "modules with spaces/KD_71_RPM_1.gau" KD_71_RPM_1 0 0 100\n'
                f"gauge {dist}/HVRMapswitch1.gau HVRMapswitch1 120 0 40\n").encode(),
            "panels/modules with spaces/KD_71_RPM_1.gau": "KD_71_RPM_1",
        }, ["check", "panels/with space.panel"], 0,
            [r"^panels/with space\.panel: panel file ok, 2 gauges of 2 modules$",
             r"^panels/modules with spaces/KD_71_RPM_1\.gau: ok$"]),
        ("relative_to_the_panel_not_the_folder_run_from", {
            "a/b/p.panel": b"panel 100 100\ngauge ../m/KD_71_RPM_1.gau KD_71_RPM_1 0 0 100\n",
            "a/m/KD_71_RPM_1.gau": "KD_71_RPM_1",
        }, ["check", "a/b/p.panel"], 0, [r"^a/b/\.\./m/KD_71_RPM_1\.gau: ok$"]),
        # By content, not by name.
        ("panel_named_gau", {"panel.gau": b"panel 200 200\n" + rpm.encode()},
         ["check", "panel.gau"], 0, [r"^panel\.gau: panel file ok, 1 gauge of 1 module$"]),
        ("module_named_panel", {"KD_71_RPM_1.panel": "KD_71_RPM_1"},
         ["check", "KD_71_RPM_1.panel"], 0, [r"^KD_71_RPM_1\.panel: ok$", "!panel file"]),
        ("long_comment_first", {"p.panel": ("# A designer's notes.\n" * 500 + "panel 200 200\n" +
                                            rpm).encode()},
         ["check", "p.panel"], 0, [r"^p\.panel: panel file ok, 1 gauge of 1 module$"]),
        # Text that is neither a module nor a panel is named as text, with
        # its first line and what a panel's first line is; bytes that are no
        # text are still a file the system cannot load.
        ("text_that_is_no_panel", {"notes.txt": b"# a note\nhello\n"},
         ["check", "notes.txt"], 2,
         [r'^error: notes\.txt: cannot be loaded: it is text, not a gauge module nor a '
          r'panel file: its first line is "hello", and a panel file\'s first line is '
          r'"panel WIDTH HEIGHT \[#RRGGBB\]"$', "!panel file ok", "!as a library"]),
        ("panel_word_misspelt", {"p.panel": b"# my panel\npannel 300 200\n" + rpm.encode()},
         ["check", "p.panel"], 2,
         [r'^error: p\.panel: cannot be loaded: it is text, .*its first line is "pannel 300 '
          r'200", and a panel file\'s first line is "panel WIDTH HEIGHT', "!panel file ok",
          "!Windows error"]),
        ("only_comments", {"p.panel": b"# nothing yet\n\n"},
         ["check", "p.panel"], 2,
         [r"^error: p\.panel: cannot be loaded: it is text, .*it holds only comments"]),
        ("panel_saved_as_utf16", {"p.panel": ("panel 300 200\n" + rpm).encode("utf-16")},
         ["check", "p.panel"], 2,
         [r"^error: p\.panel: cannot be loaded: it is UTF-16 text that reads as a panel file, "
          r".*\(save it as UTF-8\)$", "!Windows error"]),
        ("panel_saved_as_utf16_big_endian_without_mark",
         {"p.panel": ("panel 300 200\n" + rpm).encode("utf-16-be")},
         ["check", "p.panel"], 2,
         [r"^error: p\.panel: cannot be loaded: it is UTF-16 text that reads as a panel file"]),
        ("utf16_text_no_panel", {"n.txt": "caf\u00e9 notes\n".encode("utf-16")},
         ["check", "n.txt"], 2,
         [r"^error: n\.txt: cannot be loaded: it is UTF-16 text, not a gauge module"]),
        ("binary_no_library",
         {"x.gau": b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR" + bytes(range(256))},
         ["check", "x.gau"], 2,
         [r"^error: x\.gau: cannot be loaded as a library \(Windows error 193: [^%]+\): it is "
          r"not a Windows library, as a gauge module is$", "!is text", "!%[0-9]"]),
        # A FILE with spaces, unquoted: one line saying to quote it.
        ("unquoted_spaces", {
            "p.panel": b"panel 300 200\ngauge my gauges/KD_71_RPM_1.gau KD_71_RPM_1 0 0 100\n",
            "my gauges/KD_71_RPM_1.gau": "KD_71_RPM_1"},
         ["check", "p.panel"], 2,
         [r'^error: p\.panel:2: the FILE my gauges/KD_71_RPM_1\.gau holds spaces, so write it in '
          r'double quotes: gauge "my gauges/KD_71_RPM_1\.gau" GAUGE X Y WIDTH \[HEIGHT\]$',
          '!bad X', "!panel file ok"]),
        ("unquoted_spaces_more_words", {
            "p.panel": b"panel 300 200\ngauge a b/c d.GAU c_d 0 0 100 100\n"},
         ["check", "p.panel"], 2,
         [r'^error: p\.panel:2: the FILE a b/c d\.GAU holds spaces'], ),
        ("scenario_saved_as_utf16", {"s.scn": "preinit\nupdate\n".encode("utf-16"),
                                     "KD_71_RPM_1.gau": "KD_71_RPM_1"},
         ["run", "KD_71_RPM_1.gau", "s.scn"], 2,
         [r"^error: s\.scn: is UTF-16 text. a scenario is UTF-8 text \(save it as UTF-8\)$",
          "!unknown command"]),
        # A wrong GAUGE is said before anything is said ok.
        ("gauge_name_before_any_ok", {
            "p.panel": b"panel 600 600\ngauge KD_71_RPM_1.gau KD_71_RPM_2 0 0 495\n",
            "KD_71_RPM_1.gau": "KD_71_RPM_1"},
         ["check", "p.panel"], 2,
         [r'1:^error: p\.panel:2: "KD_71_RPM_1\.gau" holds gauge "KD_71_RPM_1", not "KD_71_RPM_2"$',
          "!panel file ok"]),
        # A file name that differs from the gauge name in letter case only
        # is found all the same: a warning, and ok.
        ("file_name_in_other_case", {
            "p.panel": b"panel 600 600\ngauge kd_71_rpm_1.gau KD_71_RPM_1 0 0 495\n",
            "kd_71_rpm_1.gau": "KD_71_RPM_1"},
         ["check", "p.panel"], 0,
         [r'^kd_71_rpm_1\.gau: warning: gauge name "KD_71_RPM_1" differs from the file name '
          r'"kd_71_rpm_1" only in letter case', r"^kd_71_rpm_1\.gau: ok$",
          r"^p\.panel: panel file ok", "!expected the file name"]),
        # UTF-8 comments, a byte-order mark, CR LF line ends.
        ("utf8_bom_crlf", {"p.panel": ("\ufeff# Tableau de bord \u2014 moteurs\r\npanel 200 200 "
                                       "#2C2D30\r\n" + rpm.replace("\n", "   # r\u00e9gime\r\n")
                                       ).encode()},
         ["check", "p.panel"], 0, [r"^p\.panel: panel file ok, 1 gauge of 1 module$"]),
        ("not_utf8", {"p.panel": b"panel 200 200\n# caf\xe9\n" + rpm.encode() +
                      b"# \xc3\x28 and \xed\xa0\x80\n"},
         ["check", "p.panel"], 2, [r"^error: p\.panel:2: not UTF-8 text \(byte 0xE9 at column 6\)$",
                                   r"^error: p\.panel:4: not UTF-8 text \(byte 0xC3 at column 3\)$",
                                   "!KD_71_RPM_1.gau: ok"]),
        ("control_character", {"p.panel": b"panel 200 200\x00\n" + rpm.encode()},
         ["check", "p.panel"], 2,
         [r"^error: p\.panel:1: a control character \(0x0\) at column 14$"]),
        ("line_too_long", {"p.panel": b"panel 200 200\n#" + b"x" * MAX_LINE + b"\n" + rpm.encode()},
         ["check", "p.panel"], 2,
         [rf"^error: p\.panel:2: a line longer than {MAX_LINE} bytes \({MAX_LINE + 1}\)$"]),
        ("line_of_the_longest_length", {"p.panel": b"panel 200 200\n#" + b"x" * (MAX_LINE - 1) +
                                        b"\n" + rpm.encode()},
         ["check", "p.panel"], 0, [r"panel file ok"]),
        ("file_of_the_largest_size", {"p.panel": padded_to(MAX_BYTES, "panel 200 200\n", dist)},
         ["check", "p.panel"], 0, [r"panel file ok"]),
        ("file_too_large", {"p.panel": padded_to(MAX_BYTES + 1, "panel 200 200\n", dist)},
         ["check", "p.panel"], 2,
         [rf"^error: p\.panel:[0-9]+: the file goes on past {MAX_BYTES} bytes, more than a panel "
          r"file may hold$", "!KD_71_RPM_1.gau: ok"]),
        ("too_many_gauges", {"p.panel": ("panel 200 200\n" + "".join(
            rpm_line(dist, i % 100) for i in range(MAX_GAUGES + 1))).encode()},
         ["check", "p.panel"], 2,
         [rf"^error: p\.panel:{MAX_GAUGES + 2}: {MAX_GAUGES + 1} gauges, more than the "
          rf"{MAX_GAUGES} a panel may place$"]),
        ("most_gauges", {"p.panel": ("panel 200 200\n" + "".join(
            rpm_line(dist, i % 100) for i in range(MAX_GAUGES))).encode()},
         ["check", "p.panel"], 0, [rf"panel file ok, {MAX_GAUGES} gauges of 1 module$"]),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("host", nargs="+")
    args = parser.parse_args()
    dist = os.path.abspath(args.dist)
    problems = []
    for name, files, arguments, code, patterns in cases(dist):
        folder = os.path.join(args.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        for path, content in files.items():
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if isinstance(content, str):
                shutil.copyfile(os.path.join(dist, content + ".gau"), full)
            else:
                with open(full, "wb") as f:
                    f.write(content)
        log = os.path.join(args.work, name + ".log")
        with open(log, "wb") as out:
            got = subprocess.call(args.host + arguments, cwd=folder, stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        with open(log, "rb") as f:
            lines = f.read().decode("utf-8", "replace").replace("\r", "").splitlines()
        if got != code:
            problems.append(f"{name}: expected exit code {code} but got {got}")
        for pattern in patterns:
            if pattern.startswith("1:"):  # the first line of the output
                if not lines or not re.search(pattern[2:], lines[0]):
                    problems.append(f"{name}: expected a first line matching {pattern[2:]} but got "
                                    f"{lines[0] if lines else 'no output'!r}")
                continue
            absent = pattern.startswith("!")
            found = any(re.search(pattern.lstrip("!"), line) for line in lines)
            if found == absent:
                problems.append(f"{name}: " + (f"expected no line matching {pattern.lstrip('!')} but got one"
                                               if absent else f"expected a line matching {pattern} but got none"))
        if problems and problems[-1].startswith(name + ":"):
            problems.append(f"  the output of {name}:\n  " + "\n  ".join(lines[:20]))
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(cases(dist))} panel files: each as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
