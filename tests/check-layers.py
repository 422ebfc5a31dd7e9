#!/usr/bin/env python3
"""The product's folders are levels: a source includes files of its own folder or of a lower
level, never of a higher level or of a sibling at the same level, and no chain of includes
comes back to the file it started from. Usage: check-layers.py SOURCE_ROOT"""
import re
import sys
from pathlib import Path

# The levels, top first; README's layout shows the same numbers.
LEVELS = {
    "server": 6,
    "admin": 6,
    "ui": 5,
    "macro": 4,
    "OrvMAPITree": 4,
    "mapi": 3,
    "errors": 2,
    "text": 1,
    "platform": 1,
    "res": 0,
    "host": 0,
}
SUFFIXES = {".h", ".cpp", ".c", ".rc", ".in", ".idl"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for folder in LEVELS:
        for path in sorted((root / folder).rglob("*")):
            if path.is_file() and path.suffix in SUFFIXES:
                yield path


def resolve(root, path, name):
    """The included file as a path relative to the root, or None when it is not ours (or
    generated: res/Halvern.h, host/MacroExt.h)."""
    for base in (root, path.parent):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    # A generated header still counts by its folder.
    head = name.split("/", 1)[0]
    return name if "/" in name and head in LEVELS else None


def main():
    root = Path(sys.argv[1])
    graph = {}
    faults = []
    for path in sources(root):
        rel = path.relative_to(root).as_posix()
        folder = rel.split("/", 1)[0]
        targets = []
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = resolve(root, path, name)
            if target is None:
                continue
            targets.append(target)
            target_folder = target.split("/", 1)[0]
            if target_folder == folder:
                continue
            if target_folder not in LEVELS:
                faults.append(f"{rel}: includes {target}, outside the product's folders")
            elif LEVELS[target_folder] >= LEVELS[folder]:
                faults.append(f"{rel} (level {LEVELS[folder]}): includes {target} (level {LEVELS[target_folder]})")
        graph[rel] = targets

    # Cycles: a depth-first walk that meets a file still on its path.
    state = {}
    path_stack = []

    def visit(node):
        state[node] = "open"
        path_stack.append(node)
        for target in graph.get(node, ()):
            if state.get(target) == "open":
                cycle = path_stack[path_stack.index(target):] + [target]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target)
        path_stack.pop()
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node)

    for fault in faults:
        print(fault)
    print(f"{len(graph)} files, {sum(map(len, graph.values()))} includes, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
