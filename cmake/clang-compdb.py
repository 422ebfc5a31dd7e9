#!/usr/bin/env python3
"""Writes a compile_commands.json for clang tools (clangd, clang-tidy, clang-check) from the
MinGW build's: each GCC command becomes the same compile by clang for the compiler's own
target (i686-w64-mingw32-g++-posix: i686-w64-mingw32), with the include folders GCC finds
by itself spelt out, since clang does not find the posix variant's C++ headers; GCC's own
folder (intrinsics, limits.h) gives way to clang's, whose builtins those headers call. Only C and
C++ compiles are kept (resource scripts are no input for clang tools), and -Werror goes:
it is the GCC build's gate, and clang warns about things GCC does not. The MinGW headers'
STDMETHOD declares nothrow methods whose definitions do not repeat it, so that warning is
off.

usage: clang-compdb.py BUILD_DIR OUTPUT_FILE
"""
import json
import os
import shlex
import subprocess
import sys

# Compiler name endings, with the language each compiles.
DRIVERS = (("-g++-posix", "c++"), ("-g++", "c++"), ("-gcc-posix", "c"), ("-gcc", "c"))


def clang_include_dir():
    probe = subprocess.run(["clang", "-print-resource-dir"], capture_output=True, text=True, check=True)
    return os.path.join(probe.stdout.strip(), "include")


def gcc_include_dirs(compiler, language):
    """GCC's search list, with its own folders (lib/gcc/TARGET/VERSION/include and
    include-fixed) replaced by clang's."""
    probe = subprocess.run([compiler, "-x", language, "-E", "-v", "-"], input="", capture_output=True, text=True)
    dirs, inside = [], False
    for line in probe.stderr.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside:
            folder = line.strip()
            parts = os.path.normpath(folder).split(os.sep)
            if parts[-1] == "include-fixed" and "gcc" in parts:
                continue
            if parts[-1] == "include" and len(parts) >= 4 and parts[-4] == "gcc":
                folder = clang_include_dir()
            dirs.append(folder)
    return dirs


def target_and_language(compiler):
    """The target triple and language of a cross compiler's name, or None for other tools."""
    name = os.path.basename(compiler)
    for ending, language in DRIVERS:
        if name.endswith(ending) and len(name) > len(ending):
            return name[: -len(ending)], language
    return None


def main(build_dir, output):
    entries = json.load(open(f"{build_dir}/compile_commands.json"))
    kept, cache = [], {}
    for entry in entries:
        args = shlex.split(entry["command"])
        compiler = args[0]
        kind = target_and_language(compiler)
        if kind is None:
            continue  # resource scripts and the like
        target, language = kind
        if (compiler, language) not in cache:
            cache[(compiler, language)] = gcc_include_dirs(compiler, language)
        driver = "clang" if language == "c" else "clang++"
        system = [f"-isystem{d}" for d in cache[(compiler, language)]]
        flags = [a for a in args[1:] if a != "-Werror" and not a.startswith("-Werror=")]
        if language == "c++":
            # MinGW marks declared COM methods nothrow under clang but not their STDMETHODIMP
            # definitions, and warns about the pair; its own switch leaves both unmarked.
            flags.insert(0, "-DCOM_STDMETHOD_CAN_THROW")
        entry["command"] = shlex.join([driver, f"--target={target}", "-nostdinc", *system, *flags])
        kept.append(entry)
    with open(output, "w") as out:
        json.dump(kept, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
