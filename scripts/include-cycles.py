#!/usr/bin/env python3
"""Finds include cycles inside the libraries: a file of a library that includes a header of the same library
whose own files (the header and the sources that define what it declares) include the first one back.

A header and the source files that define what it declares form one unit; a source file that defines what two
headers declare joins them into one unit. Which header a source file defines is read from the symbols of its
object file in the build, so build the libraries first.

Usage: scripts/include-cycles.py [BUILD_DIR] [LIBRARY_FOLDER...]
       (defaults: build, and the libraries kept free of such cycles: marovex, qado/qadokorin and platform; "all"
       checks every library folder)
Prints each cycle with the includes that make it and exits 1 when there is one.
"""

import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def library_files(folder):
    """The headers and sources of a library (tests and test builders left out), by file name."""
    files = {}
    for directory, subdirectories, names in os.walk(os.path.join(ROOT, folder)):
        subdirectories[:] = [d for d in subdirectories if d not in ("tests", "testing", "app")]
        for name in names:
            if name.endswith((".h", ".cpp")):
                files[name] = os.path.join(directory, name)
    return files


def object_folder(build, folder):
    """The folder of the library's object files in the build (not those of its tests)."""
    cmake_files = os.path.join(build, folder, "CMakeFiles")
    if not os.path.isdir(cmake_files):
        return None
    for name in sorted(os.listdir(cmake_files)):
        if name.endswith(".dir") and not name.endswith("_tests.dir") and \
                os.path.isdir(os.path.join(cmake_files, name, "src")):
            return os.path.join(cmake_files, name)
    return None


def without_parameters(symbol):
    depth = 0
    for i, c in enumerate(symbol):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            return symbol[:i]
    return symbol


def scopes(name):
    parts, depth, current, i = [], 0, "", 0
    while i < len(name):
        if name[i] == "<":
            depth += 1
        elif name[i] == ">":
            depth -= 1
        if depth == 0 and name.startswith("::", i):
            parts.append(current)
            current = ""
            i += 2
            continue
        current += name[i]
        i += 1
    parts.append(current)
    return [p for p in parts if p]


def defined_headers(objects, headers, sources):
    """For each source file, the headers that declare what its object file defines (objects of sources that are
    gone, left over in the build, do not count)."""
    texts = {name: open(path, encoding="utf-8").read() for name, path in headers.items()}
    # Declarations at namespace scope begin at the start of their line (the members of a class are indented).
    lines = {name: [l for l in text.splitlines() if not l.startswith("//")] for name, text in texts.items()}
    result = collections.defaultdict(set)
    for directory, _, names in os.walk(objects):
        for object_name in names:
            if not object_name.endswith(".cpp.o"):
                continue
            source = object_name[: -len(".o")]
            if source not in sources:
                continue
            listing = subprocess.run(["nm", "-C", "--defined-only", os.path.join(directory, object_name)],
                                     capture_output=True, text=True, check=True).stdout
            for line in listing.splitlines():
                fields = line.split(" ", 2)
                if len(fields) < 3 or fields[1] not in "TDBR":
                    continue
                parts = scopes(without_parameters(fields[2]))
                if len(parts) < 2 or fields[2].startswith(("vtable", "typeinfo", "guard")):
                    continue
                function = parts[-1].split("[")[0]
                owner = parts[-2] if len(parts) >= 3 else None
                found = False
                if owner:
                    declaration = re.compile(r"\b(class|struct)\s+" + re.escape(owner) + r"\b[^;{]*\{")
                    for name, text in texts.items():
                        if declaration.search(text):
                            result[source].add(name)
                            found = True
                if not found:
                    # A declaration of a free function: a type at the start of the line, then the name.
                    declared = re.compile(r"^(?!(?:return|throw|else|case|new|delete)\b)\w[\w:<>, ]*[\w>][*&]?\s+[*&]?"
                                          + re.escape(function) + r"\s*\(")
                    for name, header_lines in lines.items():
                        if any(declared.search(l) and "=" not in l.split(function)[0] for l in header_lines):
                            result[source].add(name)
    return result


def cycles(build, folder):
    files = library_files(folder)
    headers = {n: p for n, p in files.items() if n.endswith(".h")}
    objects = object_folder(build, folder)
    defines = defined_headers(objects, headers, files) if objects else {}

    parent = {}

    def unit_of(stem):
        parent.setdefault(stem, stem)
        while parent[stem] != stem:
            stem = parent[stem]
        return stem

    for name in headers:
        unit_of(name[:-2])
    for source, defined in defines.items():
        defined = sorted(defined)
        for other in defined[1:]:
            parent[unit_of(other[:-2])] = unit_of(defined[0][:-2])

    def units(name):
        if name.endswith(".h"):
            return {unit_of(name[:-2])}
        defined = [h for h in defines.get(name, ()) if h in headers]
        if not defined and name[:-4] + ".h" in headers:
            defined = [name[:-4] + ".h"]
        return {unit_of(h[:-2]) for h in defined} if defined else {name[:-4]}

    edges, why = collections.defaultdict(set), {}
    for name, path in files.items():
        for line in open(path, encoding="utf-8"):
            match = INCLUDE.match(line)
            if not match or os.path.basename(match.group(1)) not in headers:
                continue
            target = unit_of(os.path.basename(match.group(1))[:-2])
            for source in units(name):
                if source != target:
                    edges[source].add(target)
                    why.setdefault((source, target), f"{name} includes {match.group(1)}")

    # Strongly connected components (Tarjan).
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(set(edges) | {w for targets in edges.values() for w in targets}):
        if v not in index:
            visit(v)

    def label(u):
        members = sorted(s for s in parent if unit_of(s) == u)
        return "+".join(members) if members else u

    report = []
    for component in found:
        report.append("cycle in " + folder + ": " + ", ".join(label(u) for u in component))
        for a in component:
            for b in sorted(edges[a]):
                if b in component:
                    report.append(f"    {label(a)} -> {label(b)}: {why[(a, b)]}")
    return report, objects is not None


def main(arguments):
    build = os.path.abspath(arguments[0]) if arguments else os.path.join(ROOT, "build")
    folders = arguments[1:] or ["marovex", "qado/qadokorin", "platform"]
    if folders == ["all"]:
        folders = []
        for directory, subdirectories, _ in os.walk(ROOT):
            relative = os.path.relpath(directory, ROOT)
            subdirectories[:] = [d for d in subdirectories
                                 if not d.startswith((".", "build")) and d not in ("tests", "testing", "src")]
            if relative != "." and os.path.isdir(os.path.join(directory, "src")):
                folders.append(relative)
    problems = 0
    for folder in sorted(folders):
        report, built = cycles(build, folder)
        if not built:
            print(f"{folder}: no object files in {build}, only includes between files of one name are joined")
        for line in report:
            print(line)
        problems += bool(report)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
