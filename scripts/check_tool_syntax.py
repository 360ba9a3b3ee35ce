#!/usr/bin/env python3
"""Checks that the qelps tool reads streams through the library, not with parsers of its own.

The tool may include its own headers, the public headers ("qelps/...") and the stream syntax
("syntax/...", the qelpscore3_syntax target); any other folder of src/ is the library's
inside. Outside comments, its sources may not spell start codes, stream ids, sync words or
header field masks as literals: those live in src/syntax/ under names.

Usage: scripts/check_tool_syntax.py [TOOL_DIR]
"""

import os
import re
import sys

ALLOWED_INCLUDE_FOLDERS = {"qelps", "syntax"}


FORBIDDEN = [
    ("start code", re.compile(r"\b0x0{0,5}1[0-9A-Fa-f]{2}\b")),
    ("start code or stream id byte", re.compile(r"\b0x[B-Eb-e][0-9A-Fa-f]\b")),
    ("AC-3 sync word", re.compile(r"\b0x0?[Bb]77\b|\b0x0[Bb]\b|\b0x77\b")),
    ("DTS sync word", re.compile(r"\b0x7[Ff][Ff][Ee]|\b0x[Ff][Ee]7[Ff]|\b0x1[Ff][Ff][Ff][Ee]8|\b0x[Ff][Ff]1[Ff]00")),
    ("MPEG audio or ADTS sync", re.compile(r"\b0x[Ff][Ff][FfEe]0*\b")),
    ("header field mask", re.compile(r"&\s*0x[0-9A-Fa-f]+")),
    ("start code prefix test", re.compile(r"==\s*0\s*&&[^;]*==\s*0\s*&&[^;]*==\s*1\b")),
    ("raw read of the audio format block", re.compile(r"formatBlock\s*\[\s*\d")),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINE_COMMENT = re.compile(r"//.*$")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"')


def check(tool_dir):
    problems = []
    for name in sorted(os.listdir(tool_dir)):
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.join(tool_dir, name)
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            m = INCLUDE.match(line)
            if m:
                target = m.group(1)
                if "/" in target and target.split("/")[0] not in ALLOWED_INCLUDE_FOLDERS:
                    problems.append(f"{where}: includes the library's inside ({target})")
                continue
            code = LINE_COMMENT.sub("", STRING.sub('""', line))
            for what, pattern in FORBIDDEN:
                hit = pattern.search(code)
                if hit:
                    problems.append(f"{where}: {what} spelled out ({hit.group(0).strip()})")
    return problems


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    tool_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tools", "qelps")
    problems = check(tool_dir)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_tool_syntax: {len(problems)} problem(s); read them through src/syntax/ or the public headers",
              file=sys.stderr)
        return 1
    print("check_tool_syntax: the tool parses no stream syntax of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
