#!/usr/bin/env python3
"""Reads every #include of the source tree and checks it against the layers.

    check_layers.py ROOT

Reports, one a line as FILE:LINE: ..., every include a file's place does not
allow, every POSIX or DOS system header outside the places that may use one,
and every include cycle between the tree's own files. Exit status: 0 when
the tree keeps its layers, 1 when something was reported, 2 when ROOT is not
a directory.
"""

import os
import re
import sys

# The core, lowest first: each folder and the core folders it may include.
# The middle folders use text/ and the door; fieldedit/ and fsutil/ also draw
# with the console toolkit, and nothing of the middle uses them in turn.
CORE_MAY_INCLUDE = {
    "text": {"text"},
    "console": {"console", "text"},
    "runner": {"runner", "text"},
    "fieldedit": {"fieldedit", "console", "text"},
    "fsutil": {"fsutil", "console", "text"},
    "installer": {"installer", "fieldedit", "fsutil", "runner", "console", "text"},
    # The inflater, the ZIP records and the self-extracting archive's own
    # program logic: beside the installer, on the text routines.
    "zip": {"zip", "text"},
}

# The door to the machine, and the headers beside it that both homes share:
# freestanding, so the core may include them. A header directly in
# platform/ counts, and so does any header in these folders of it.
DOOR = "platform/platform.h"
SHARED_PLATFORM_DIRS = ("platform/shared/", "platform/common/")

# The DOS home may include only itself and the shared headers; every other
# folder of platform/ belongs to the host home (the virtual PC, its front
# ends), which may include any of platform/ but the DOS home.
DOS_HOME = "platform/dos/"

# A program's entry in either home starts the installation, the one call
# from a door up into the core.
ENTRY_FILE = "main.cpp"
CORE_ENTRY = "installer/program.h"
# The self-extracting archive's program has its own entry in each home.
EXTRACT_ENTRY = "zip/extract.h"
# The host installer stands in for the DOS program file it is told it is
# and loads that file's configuration block over its own, as DOS loads a
# program's block with its image.
BLOCK_LOADER = ("platform/host/app/program_block.cpp", "installer/config.h")
# The virtual PC takes a program for one of our archives by the extractor's
# own rule of where a ZIP's end record stands, so that what kestral-extract
# would unpack is what it hands to kestral-extract.
ARCHIVE_RECOGNISER = ("platform/host/vpc/dos_archive.cpp", "zip/zip_reader.h")
# The installation record names each file by the CRC-32 the archives use,
# reckoned by the archives' own routine rather than a second copy of it.
RECORD_CRC = ("installer/record.cpp", "zip/crc32.h")

# Folders of test, benchmark and tool code: they may include any of the tree.
FREE_DIRS = ("tests/", "bench/", "tools/", "demo/", "fuzz/")

# Headers of POSIX or DOS. Only platform/ uses them, but for the places
# below; a name ending in "/" stands for a whole folder of headers.
SYSTEM_HEADERS = {
    # POSIX
    "unistd.h", "fcntl.h", "termios.h", "pty.h", "utmp.h", "poll.h",
    "signal.h", "csignal", "dirent.h", "dlfcn.h", "pthread.h", "sched.h",
    "spawn.h", "pwd.h", "grp.h", "glob.h", "fnmatch.h", "libgen.h",
    "utime.h", "semaphore.h", "syslog.h", "netdb.h", "sys/", "arpa/",
    "netinet/", "linux/", "asm/",
    # DOS compilers' own
    "dos.h", "bios.h", "conio.h", "io.h", "direct.h", "dir.h", "i86.h",
    "process.h", "dpmi.h", "go32.h", "dos/",
}
# Where system headers are allowed outside platform/: tests and benchmarks
# drive real children, pseudo-terminals and files; the tools are host
# programs only (never built for DOS), which ask POSIX for what the C++
# library cannot give: file modes, replacement by rename, reads that refuse
# a directory.
SYSTEM_HEADERS_ALLOWED = (
    "platform/",
    "tests/",
    "bench/",
    "tools/",
    "fuzz/",
)

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".S", ".inc")
# Not part of the tree: build output, and fixtures, which are data (this
# checker's own fixture plants faults on purpose).
SKIP_DIRS = {".git", "fixtures", "node_modules"}
SKIP_DIR_PREFIX = "build"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def source_files(root):
    for base, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIP_DIRS and not d.startswith(SKIP_DIR_PREFIX))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(base, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == "<", m.group(2)


def resolve(rel, name, files, by_name):
    """The tree's file a quoted include names: from the root, as the project
    writes them, else beside the including file, else the one file of that
    name a build's include folder gives."""
    if name in files:
        return name
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
    if beside in files:
        return beside
    found = by_name.get(name, ())
    return found[0] if len(found) == 1 else None


def top(rel):
    return rel.split("/", 1)[0]


def is_shared_platform(rel):
    if rel.startswith(SHARED_PLATFORM_DIRS):
        return True
    return rel.startswith("platform/") and rel.count("/") == 1 and rel.endswith(".h")


def allowed(src, dst):
    """None when src may include dst; else why not."""
    if src.startswith(FREE_DIRS):
        return None
    src_top, dst_top = top(src), top(dst)
    if (src, dst) == RECORD_CRC:
        return None
    if src_top in CORE_MAY_INCLUDE or is_shared_platform(src):
        if dst_top in CORE_MAY_INCLUDE:
            if src_top in CORE_MAY_INCLUDE and dst_top not in CORE_MAY_INCLUDE[src_top]:
                place = "above" if src_top in CORE_MAY_INCLUDE[dst_top] else "beside"
                return "%s/ may not include %s/, %s it" % (src_top, dst_top, place)
            if is_shared_platform(src):
                return "a shared platform header may not include the core"
            return None
        if dst == DOOR or is_shared_platform(dst):
            return None
        if is_shared_platform(src):
            return "a shared platform header may include only the door and its peers"
        if dst_top == "platform":
            return "the core reaches the machine only through " + DOOR
        return "the core may not include %s/" % dst_top
    if src_top == "platform":
        if os.path.basename(src) == ENTRY_FILE and dst in (CORE_ENTRY, EXTRACT_ENTRY):
            return None
        if (src, dst) in (BLOCK_LOADER, ARCHIVE_RECOGNISER):
            return None
        if dst_top != "platform":
            return "a platform home may not include %s/" % dst_top
        if dst == DOOR or is_shared_platform(dst):
            return None
        if src.startswith(DOS_HOME) != dst.startswith(DOS_HOME):
            return "the host and the DOS homes may not include each other"
        return None
    return "%s is in no layer" % src


def unit_of(rel):
    return os.path.splitext(rel)[0]


def is_system_header(name):
    return any(name == h or (h.endswith("/") and name.startswith(h)) for h in SYSTEM_HEADERS)


def cycles(graph):
    """One report per cycle found, each as the list of its files."""
    found = []
    state = {}  # 1 on the current path, 2 done
    for start in sorted(graph):
        if start in state:
            continue
        stack = [(start, iter(sorted(graph[start])))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                stack.pop()
                path.pop()
                state[node] = 2
            elif state.get(child) == 1:
                found.append(path[path.index(child):] + [child])
            elif child not in state:
                state[child] = 1
                path.append(child)
                stack.append((child, iter(sorted(graph.get(child, ())))))
    return found


def check(root):
    files = set(source_files(root))
    problems = []
    graph = {f: set() for f in files}
    by_name = {}
    for f in sorted(files):
        by_name.setdefault(os.path.basename(f), []).append(f)
    for rel in sorted(files):
        for number, system, name in includes(root, rel):
            where = "%s:%d: " % (rel, number)
            if system:
                if is_system_header(name) and not rel.startswith(SYSTEM_HEADERS_ALLOWED):
                    problems.append(where + "system header <%s> outside platform/" % name)
                continue
            target = resolve(rel, name, files, by_name)
            if target is None:
                continue
            graph[rel].add(target)
            why = allowed(rel, target)
            if why:
                problems.append(where + 'include "%s": %s' % (name, why))
    file_cycles = cycles(graph)
    for cycle in file_cycles:
        problems.append("%s: include cycle: %s" % (cycle[0], " -> ".join(cycle)))
    # A unit is a header and its source: a.cpp including b.h while b.cpp
    # includes a.h ties the two units together though no file includes
    # itself.
    units = {}
    for src, targets in graph.items():
        unit = unit_of(src)
        units.setdefault(unit, set()).update(unit_of(t) for t in targets if unit_of(t) != unit)
    seen = [[unit_of(f) for f in cycle] for cycle in file_cycles]
    for cycle in cycles(units):
        if cycle in seen:
            continue
        problems.append("%s: unit cycle: %s" % (cycle[0], " -> ".join(cycle)))
    return problems


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_layers.py ROOT (a source tree)", file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print("%d break(s) of the layers" % len(problems))
        return 1
    print("every include keeps the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
