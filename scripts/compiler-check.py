#!/usr/bin/env python3
"""Compiles with a second compiler, syntax only, the translation units of a build that the second
compiler's own builds compile too, so that code one compiler accepts and the other refuses is found by
`make test`. The test build uses clang (as the fuzz build does); the release build (`make bench`) uses
the system's default, GCC, which checks here every unit but the tests' and the fuzz harnesses'. A unit
whose command, compiler, source and headers hash the same as at an earlier clean check is skipped. The
record of clean checks is kept by content, outside the build (QM_CACHE_DIR, else ~/.cache/quillmark), so
a fresh clone in another folder checks only what changed, as ccache compiles only what changed.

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

    def check(unit):
        args = shlex.split(unit["command"]) if "command" in unit else list(unit["arguments"])
        args[0] = cxx if unit["file"].endswith((".cpp", ".cc")) else cc
        # The output file goes; the check only reads. Ninja knows the unit's headers by that name.
        output = unit.get("output", unit["file"])
        if "-o" in args:
            i = args.index("-o")
            output = args[i + 1]
            del args[i:i + 2]
        args += ["-fsyntax-only", "-w"]
        if output in deps:
            headers = deps[output]
        else:
            # A unit the build left out (the benchmarks of a sanitizer build): its headers from
            # the compiler's own dependency listing, which costs a preprocessing pass.
            r = subprocess.run(args[:-2] + ["-M", "-MF", "/dev/stdout", "-E", "-o", "/dev/null"],
                               cwd=unit["directory"], capture_output=True, text=True)
            headers = r.stdout.replace("\\\n", " ").split()[2:] if r.returncode == 0 else []
        files = [os.path.normpath(os.path.join(unit["directory"], p)) for p in [unit["file"]] + headers]
        key = hashlib.sha1()
        for part in [version, portable(unit["directory"])] + [portable(a) for a in args]:
            key.update(part.encode() + b"\0")
        for p in sorted(set(files)):
            key.update((portable(p) + "\0" + content(p) + "\0").encode())
        stamp = os.path.join(stamps_dir, key.hexdigest())
        if os.path.exists(stamp):
            os.utime(stamp)  # kept by scripts/prune-cache.sh while in use
            return None
        r = subprocess.run(args, cwd=unit["directory"], capture_output=True, text=True)
        if r.returncode != 0:
            return "%s\n%s" % (unit["file"], r.stdout + r.stderr)
        open(stamp, "w").close()
        return None

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failures = [f for f in pool.map(check, units) if f]
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        print("compiler-check: %d of %d units do not compile with %s" % (len(failures), len(units), cxx),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
