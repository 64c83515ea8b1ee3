#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a folder above its own.

The folders of src/ form one stack, lowest first; a folder may include its
own headers and those of any folder below it. Folders on one line of STACK
sit side by side: neither may include the other. platform/posix and
platform/win32 are the platform folder's two backends.

Every spelling of an include is read as the compiler reads it: spaces or tabs
around '#' and before the name, angle brackets or quotes, paths relative to
the including file ("../cli/Driver.h", "./x.h") or to src/, and lines joined
by a backslash at their end. A quoted name is looked up beside the including
file first, then below src/; a name in angle brackets below src/ only. A name
that leads out of src/ altogether is refused as well.

Usage: check-layers.py [ROOT]   (ROOT holds src/; default: the checkout)
"""
import os
import re
import sys

STACK = [
    ["common"],
    ["platform"],
    ["streams"],
    ["entropy"],
    ["lz"],
    ["archive"],
    ["coding"],
    ["commands", "api"],
    ["cli", "mount"],
]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]*)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")


def rank_of(folder):
    for rank, row in enumerate(STACK):
        if folder in row:
            return rank
    return None


def logical_lines(text):
    """The lines as the preprocessor sees them: a backslash at the end of a
    line joins it to the next; yields (first physical line number, text)."""
    pending, start = "", None
    for number, line in enumerate(text.splitlines(), 1):
        if start is None:
            start = number
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        yield start, pending + line
        pending, start = "", None
    if start is not None:
        yield start, pending


def target_folder(src, including_dir, kind, name):
    """The folder of src/ that an include reaches: "" for a header that is not
    below src/ (a system or framework header), None for a name that leads out
    of src/ through a relative path."""
    beside = os.path.normpath(os.path.join(including_dir, name))
    below_src = os.path.normpath(os.path.join(src, name))
    if kind == '"' and os.path.exists(beside):
        path = beside
    elif os.path.exists(below_src):
        path = below_src
    elif kind == '"' and name.startswith(("./", "../")):
        path = beside  # judged by its spelling: a planted name need not exist
    else:
        path = below_src
    relative = os.path.relpath(path, src)
    if relative == ".." or relative.startswith(".." + os.sep):
        return None
    first = relative.split(os.sep)[0]
    return first if rank_of(first) is not None else ""


def check(root):
    src = os.path.join(root, "src")
    problems = []
    for directory, _, files in sorted(os.walk(src)):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, file_name)
            shown = os.path.relpath(path, root)
            folder = os.path.relpath(path, src).split(os.sep)[0]
            own = rank_of(folder)
            if own is None:
                problems.append(f"check-layers: {shown} is in src/{folder}, which is not in the stack")
                continue
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            for line, logical in logical_lines(text):
                match = INCLUDE.match(logical)
                if not match:
                    continue
                kind, name = match.groups()
                theirs_folder = target_folder(src, directory, kind, name.strip())
                spelled = f"{kind}{name}{'>' if kind == '<' else kind}"
                if theirs_folder is None:
                    problems.append(f"check-layers: {shown}:{line} includes {spelled}, which leads out of src/")
                    continue
                if theirs_folder == "":
                    continue
                theirs = rank_of(theirs_folder)
                if theirs == own and theirs_folder != folder:
                    problems.append(f"check-layers: {shown}:{line} includes {spelled} from beside src/{folder}")
                elif theirs is None or theirs > own:
                    problems.append(f"check-layers: {shown}:{line} includes {spelled} from above src/{folder}")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("check-layers: " + " < ".join("|".join(row) for row in STACK) + ": no include points up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
