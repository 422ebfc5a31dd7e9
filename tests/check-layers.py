#!/usr/bin/env python3
"""The product's folders are levels: a source includes files of its own folder or of a lower
level, never of a higher level or of a sibling at the same level, and no chain of includes
comes back to the file it started from. Every folder of sources is either a level or named
outside the product, and README's layout gives each level its number from here.
Usage: check-layers.py SOURCE_ROOT, or check-layers.py --self-test (the check against a small
tree with one fault of each kind)."""
import re
import sys
import tempfile
from pathlib import Path

# The levels, top first; README's layout must show the same numbers.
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
# Folders of sources that are not the product (they may include anything).
OUTSIDE = {"standins", "tests", "bench", "fuzz", "cmake", "build", "package", "docs"}
SUFFIXES = {".h", ".cpp", ".c", ".rc", ".in", ".idl"}
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
# A line of README's layout block: "server/        6  what it holds".
README_LEVEL = re.compile(r"^(\S+)/\s+(\d+)\s", re.MULTILINE)


def sources(root):
    for folder in LEVELS:
        for path in sorted((root / folder).rglob("*")):
            if path.is_file() and path.suffix in SUFFIXES:
                yield path


def resolve(root, path, name, quoted):
    """The included file as a path relative to the root, or None when it is not ours (or
    generated: res/Halvern.h, host/MacroExt.h)."""
    for base in (root, path.parent) if quoted else (root,):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    # A generated header still counts by its folder.
    head = name.split("/", 1)[0]
    return name if quoted and "/" in name and head in LEVELS else None


def layout_faults(root):
    """Folders missing, sources outside every level, and README's numbers against LEVELS."""
    faults = []
    for folder in LEVELS:
        if not any(p.suffix in SUFFIXES for p in (root / folder).rglob("*")):
            faults.append(f"{folder}/: no sources there (is {root} the source root?)")
    for folder in sorted(p for p in root.iterdir() if p.is_dir() and not p.name.startswith(".")):
        if folder.name in LEVELS or folder.name in OUTSIDE:
            continue
        if any(p.suffix in {".h", ".cpp", ".c"} for p in folder.rglob("*")):
            faults.append(f"{folder.name}/: holds sources but has no level")
    readme = root / "README.md"
    text = readme.read_text(encoding="utf-8") if readme.is_file() else ""
    shown = {m.group(1): int(m.group(2)) for m in README_LEVEL.finditer(text) if m.group(1) in LEVELS}
    for folder, level in LEVELS.items():
        if shown.get(folder) != level:
            faults.append(f"README.md's layout shows {folder}/ at level {shown.get(folder)}, not {level}")
    return faults


def check(root):
    """The faults of the tree at root, and how many files and includes were read."""
    graph = {}
    faults = layout_faults(root)
    for path in sources(root):
        rel = path.relative_to(root).as_posix()
        folder = rel.split("/", 1)[0]
        targets = []
        for quoted, angled in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = resolve(root, path, quoted or angled, bool(quoted))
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

    return faults, len(graph), sum(map(len, graph.values()))


def self_test():
    """Each case adds files to a clean tree; the check must name the fault it plants."""
    readme = "```\n" + "".join(f"{folder}/  {level}  x\n" for folder, level in LEVELS.items()) + "```\n"
    cases = [
        ("a clean tree", {}, None),
        ("a climbing include", {"mapi/B.h": '#include "ui/A.h"'}, "mapi/B.h (level 3): includes ui/A.h (level 5)"),
        ("a climb in angle brackets", {"text/B.h": "#include <errors/A.h>"}, "text/B.h (level 1)"),
        ("a sibling", {"macro/B.h": '#include "OrvMAPITree/A.h"'}, "macro/B.h (level 4): includes OrvMAPITree/A.h"),
        ("a cycle", {"ui/B.h": '#include "ui/C.h"', "ui/C.h": '#include "B.h"'}, "include cycle: ui/B.h -> ui/C.h -> ui/B.h"),
        ("a folder without level", {"extra/B.cpp": '#include "server/A.h"'}, "extra/: holds sources but has no level"),
        ("README's numbers", {"README.md": readme.replace("mapi/  3", "mapi/  2")}, "shows mapi/ at level 2, not 3"),
    ]
    failed = 0
    for label, files, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch)
            for folder in LEVELS:
                (root / folder).mkdir()
                (root / folder / "A.h").write_text("#pragma once\n")
            (root / "README.md").write_text(readme)
            for name, text in files.items():
                (root / name).parent.mkdir(exist_ok=True)
                (root / name).write_text(text + "\n")
            faults = check(root)[0]
        ok = not faults if expected is None else any(expected in fault for fault in faults)
        if not ok:
            failed += 1
            print(f"FAIL {label}: expected {expected!r}, got {faults}")
    print(f"{len(cases)} cases, {failed} failed")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    faults, files, includes = check(Path(sys.argv[1]))
    for fault in faults:
        print(fault)
    print(f"{files} files, {includes} includes, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
