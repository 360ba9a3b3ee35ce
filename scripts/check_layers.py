#!/usr/bin/env python3
"""Checks the folder structure of src/ from its #include lines.

Every folder of src/ sits on a layer; a file may include its own folder, folders on lower
layers and the public headers (include/qelps). Folders on one layer do not include each
other. A folder on no layer, an include of a higher or equal layer, or a cycle between
folders fails the check. docs/ARCHITECTURE.md shows the same table.

Usage: scripts/check_layers.py [SRC_DIR]
"""

import os
import re
import sys

# Bottom-up; the folders of one row are independent of each other.
LAYERS = [
    ["platform"],
    ["storage"],
    ["bitstream"],
    ["syntax"],
    ["samples", "navdata"],
    ["esparse"],
    ["mux", "framing"],
    ["dvd", "demux"],
    ["module"],
]
PUBLIC = {"qelps"}  # include/qelps: the public headers, usable everywhere

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_edges(src):
    """{(from_folder, to_folder): [file:line, ...]} for includes between folders of src."""
    edges = {}
    folders = set()
    for root, _, files in os.walk(src):
        rel = os.path.relpath(root, src)
        if rel == ".":
            continue
        folder = rel.split(os.sep)[0]
        folders.add(folder)
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = m.group(1).split("/")[0]
                    if target == folder:
                        continue
                    where = f"{os.path.relpath(path, src)}:{number}"
                    edges.setdefault((folder, target), []).append(where)
    return folders, edges


def find_cycle(nodes, edges):
    """One cycle between folders as a list, or None."""
    graph = {n: sorted({b for (a, b) in edges if a == n and b in nodes}) for n in nodes}
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in graph[n]:
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(nodes):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    rank = {folder: i for i, row in enumerate(LAYERS) for folder in row}
    folders, edges = read_edges(src)
    errors = []
    for folder in sorted(folders - rank.keys()):
        errors.append(f"src/{folder}/ is on no layer: add it to LAYERS in {os.path.basename(__file__)}")
    for (a, b), places in sorted(edges.items()):
        if b in PUBLIC:
            continue
        if b not in rank and b not in folders:
            errors.append(f"{a} includes unknown folder {b}: {places[0]}")
            continue
        if a in rank and b in rank and rank[b] >= rank[a]:
            how = "a folder of the same layer" if rank[b] == rank[a] else "a higher layer"
            errors.append(f"{a} includes {b}, {how} ({len(places)}x), e.g. {', '.join(places[:3])}")
    cycle = find_cycle(folders, {e: p for e, p in edges.items() if e[1] not in PUBLIC})
    if cycle:
        errors.append("include cycle between folders: " + " -> ".join(cycle))
    for e in errors:
        print(f"check_layers: {e}", file=sys.stderr)
    if errors:
        return 1
    print(f"check_layers: {len(folders)} folders, {len(edges)} folder dependencies, all downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
