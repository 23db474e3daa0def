#!/usr/bin/env python3
"""Compiles every translation unit of a build with clang, syntax only, so that code GCC accepts and
clang refuses (the fuzz build's compiler) is found by `make test`. Units whose sources, headers and
command did not change since their last clean check are skipped.

Usage: scripts/clang-check.py BUILD_DIR [JOBS]"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys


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


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 2
    if not shutil.which("clang++"):
        print("clang-check: clang++ not installed; run 'make deps'", file=sys.stderr)
        return 1
    with open(os.path.join(build, "compile_commands.json")) as f:
        units = json.load(f)
    deps = dependencies(build)
    stamps_dir = os.path.join(build, "clang-check")
    os.makedirs(stamps_dir, exist_ok=True)

    def check(unit):
        args = shlex.split(unit["command"]) if "command" in unit else list(unit["arguments"])
        args[0] = "clang" if args[0].endswith(("cc", "gcc")) and not args[0].endswith("c++") else "clang++"
        # The output file goes; clang only reads. Ninja knows the unit's headers by that name.
        output = unit.get("output", unit["file"])
        if "-o" in args:
            i = args.index("-o")
            output = args[i + 1]
            del args[i:i + 2]
        args += ["-fsyntax-only", "-w"]
        key = hashlib.sha1((unit["directory"] + "\0" + "\0".join(args)).encode()).hexdigest()
        stamp = os.path.join(stamps_dir, hashlib.sha1(unit["file"].encode()).hexdigest())
        sources = [unit["file"]] + [os.path.join(unit["directory"], d) for d in deps.get(output, [])]
        try:
            with open(stamp) as s:
                if s.read() == key:
                    done = os.path.getmtime(stamp)
                    if all(os.path.getmtime(p) < done for p in sources if os.path.exists(p)):
                        return None
        except OSError:
            pass
        r = subprocess.run(args, cwd=unit["directory"], capture_output=True, text=True)
        if r.returncode != 0:
            return "%s\n%s" % (unit["file"], r.stdout + r.stderr)
        with open(stamp, "w") as s:
            s.write(key)
        return None

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failures = [f for f in pool.map(check, units) if f]
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        print("clang-check: %d of %d units do not compile with clang" % (len(failures), len(units)),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
