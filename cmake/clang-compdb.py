#!/usr/bin/env python3
"""Writes a compile_commands.json for clang tools (clangd, clang-tidy, clang-check) from the
MinGW build's: each GCC command becomes the same compile by clang for i686-w64-mingw32, with
the include folders GCC finds by itself spelt out, since clang does not find the posix
variant's C++ headers.

usage: clang-compdb.py BUILD_DIR OUTPUT_FILE
"""
import json
import shlex
import subprocess
import sys


def gcc_include_dirs(compiler, language):
    probe = subprocess.run([compiler, "-x", language, "-E", "-v", "-"], input="", capture_output=True, text=True)
    dirs, inside = [], False
    for line in probe.stderr.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside:
            dirs.append(line.strip())
    return dirs


def main(build_dir, output):
    entries = json.load(open(f"{build_dir}/compile_commands.json"))
    cache = {}
    for entry in entries:
        args = shlex.split(entry["command"])
        compiler = args[0]
        if not compiler.endswith(("g++", "g++-posix", "gcc", "gcc-posix")):
            continue  # resources and the like stay as they are
        language = "c" if compiler.endswith(("gcc", "gcc-posix")) else "c++"
        if (compiler, language) not in cache:
            cache[(compiler, language)] = gcc_include_dirs(compiler, language)
        driver = "clang" if language == "c" else "clang++"
        system = [f"-isystem{d}" for d in cache[(compiler, language)]]
        entry["command"] = shlex.join([driver, "--target=i686-w64-mingw32", "-nostdinc", *system, *args[1:]])
    with open(output, "w") as out:
        json.dump(entries, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
