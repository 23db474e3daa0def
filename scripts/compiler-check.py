#!/usr/bin/env python3
"""Compiles with a second compiler, syntax only, the translation units of a build that the second
compiler's own builds compile too, so that code one compiler accepts and the other refuses is found by
`make test`. The test build uses clang (as the fuzz build does); the release build (`make bench`) uses
the system's default, GCC, which checks here every unit but the tests' and the fuzz harnesses'. A unit
whose command, compiler, source and headers hash the same as at an earlier clean check is skipped. The
record of clean checks is kept by content, outside the build (QM_CACHE_DIR, else ~/.cache/quillmark), so
a fresh clone in another folder checks only what changed, as ccache compiles only what changed.
The batches of a target's files (unity builds) are checked four to a unit, their shared headers parsed
once.

Usage: scripts/compiler-check.py BUILD_DIR C++_COMPILER [JOBS]"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import threading


def dependencies(build):
    """Object file -> the files it was compiled from, as ninja recorded them."""
    deps, current = {}, None
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif line.strip() and current:
            deps[current].append(line.strip())
    return deps


def release_build_skips(unit, source, build):
    """The release build leaves out the tests and the fuzz harnesses, sources and generated units
    alike."""
    path = os.path.normpath(os.path.join(unit["directory"], unit["file"]))
    return any(os.path.commonpath([path, os.path.join(top, folder)]) == os.path.join(top, folder)
               for top in (source, build) for folder in ("tests", "fuzz"))


def cache_dir():
    base = os.environ.get("QM_CACHE_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quillmark")
    path = os.path.join(base, "compiler-check")
    os.makedirs(path, exist_ok=True)
    return path


class ContentHashes:
    """Each file read once per run, however many units include it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.known = {}

    def __call__(self, path):
        with self.lock:
            if path in self.known:
                return self.known[path]
        try:
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
        except OSError:
            digest = "missing"
        with self.lock:
            self.known[path] = digest
        return digest


def main():
    build = os.path.abspath(sys.argv[1])
    cxx = sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count() or 2
    # g++ -> gcc, clang++ -> clang: the C units' compiler.
    cc = cxx.replace("clang++", "clang").replace("g++", "gcc")
    if not shutil.which(cxx) or not shutil.which(cc):
        print("compiler-check: %s not installed; run 'make deps'" % cxx, file=sys.stderr)
        return 1
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    with open(os.path.join(build, "compile_commands.json")) as f:
        units = [u for u in json.load(f) if not release_build_skips(u, source, build)]
    deps = dependencies(build)
    stamps_dir = cache_dir()
    version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    content = ContentHashes()

    def portable(text):
        # The same tree cloned elsewhere gives the same key.
        return text.replace(build, "@BUILD@").replace(source, "@SOURCE@")

    def command(unit):
        """The unit's arguments for a syntax check, and the object file ninja knows its headers by."""
        args = shlex.split(unit["command"]) if "command" in unit else list(unit["arguments"])
        args[0] = cxx if unit["file"].endswith((".cpp", ".cc")) else cc
        # The output file goes; the check only reads.
        output = unit.get("output", unit["file"])
        if "-o" in args:
            i = args.index("-o")
            output = args[i + 1]
            del args[i:i + 2]
        return args + ["-fsyntax-only", "-w"], output

    def headers_of(unit, args, output):
        if output in deps:
            return deps[output]
        # A unit the build left out (the benchmarks of a sanitizer build): its headers from the
        # compiler's own dependency listing, which costs a preprocessing pass.
        r = subprocess.run(args[:-2] + ["-M", "-MF", "/dev/stdout", "-E", "-o", "/dev/null"],
                           cwd=unit["directory"], capture_output=True, text=True)
        return r.stdout.replace("\\\n", " ").split()[2:] if r.returncode == 0 else []

    def run(label, directory, args, files):
        """Compiles unless an earlier clean check had the same compiler, command and file contents."""
        key = hashlib.sha1()
        for part in [version, portable(directory)] + [portable(a) for a in args]:
            key.update(part.encode() + b"\0")
        for p in sorted(set(files)):
            key.update((portable(p) + "\0" + content(p) + "\0").encode())
        stamp = os.path.join(stamps_dir, key.hexdigest())
        if os.path.exists(stamp):
            os.utime(stamp)  # kept by scripts/prune-cache.sh while in use
            return None
        r = subprocess.run(args, cwd=directory, capture_output=True, text=True)
        if r.returncode != 0:
            return "%s\n%s" % (label, r.stdout + r.stderr)
        open(stamp, "w").close()
        return None

    def check(unit):
        args, output = command(unit)
        files = [os.path.normpath(os.path.join(unit["directory"], p))
                 for p in [unit["file"]] + headers_of(unit, args, output)]
        return run(unit["file"], unit["directory"], args, files)

    def check_together(group):
        """Batches of one target checked as one unit: their shared headers are parsed once. A failure
        is told by the batches alone, so two batches that cannot share a unit never fail the check."""
        if len(group) == 1:
            return check(group[0])
        name = os.path.join(together_dir, hashlib.sha1(
            "\0".join(portable(u["file"]) for u in group).encode()).hexdigest()[:16] + ".cpp")
        text = "".join('#include "%s"\n' % os.path.abspath(os.path.join(u["directory"], u["file"]))
                       for u in group)
        if not os.path.exists(name) or open(name).read() != text:
            with open(name, "w") as f:
                f.write(text)
        args, _ = command(group[0])
        args = [name if a == group[0]["file"] else a for a in args]
        files = []  # its text names this folder: its members stand for it
        for u in group:
            a, output = command(u)
            files += [os.path.normpath(os.path.join(u["directory"], p))
                      for p in [u["file"]] + headers_of(u, a, output)]
        if run(name, group[0]["directory"], args, files) is None:
            return None
        return "\n".join(f for f in map(check, group) if f) or None

    # Batches (generated units under the build folder that include a target's files) with the same
    # command, four to a check.
    together_dir = os.path.join(build, "compiler-check")
    os.makedirs(together_dir, exist_ok=True)
    groups, alone = {}, []
    for unit in units:
        args, _ = command(unit)
        path = os.path.normpath(os.path.join(unit["directory"], unit["file"]))
        if os.sep + "unity" + os.sep in path and path.startswith(build + os.sep) and unit["file"] in args:
            shape = (unit["directory"], tuple("@FILE@" if a == unit["file"] else a for a in args))
            groups.setdefault(shape, []).append(unit)
        else:
            alone.append([unit])
    work = alone
    for members in groups.values():
        members.sort(key=lambda u: u["file"])
        work += [members[i:i + 4] for i in range(0, len(members), 4)]

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failures = [f for f in pool.map(check_together, work) if f]
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        print("compiler-check: %d of %d units do not compile with %s" % (len(failures), len(units), cxx),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
