#!/usr/bin/env python3
"""Runs every ctest test of a build once, as ctest would (same command, folder and environment), and
prints the CPU time (user + system, the test's children included) each one took, the largest first,
with the total. Used to see where `make test` spends its time; wall time on a loaded machine says
little, CPU time says what a 2-core CI machine will pay.

Usage: scripts/test-cpu.py BUILD_DIR [JOBS] [TOP] [-R REGEX] [--json OUT]"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def tests_of(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    for t in json.loads(out.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        env = dict(os.environ)
        for kv in props.get("ENVIRONMENT", []):
            k, _, v = kv.partition("=")
            env[k] = v
        yield t["name"], t["command"], props.get("WORKING_DIRECTORY", build), env


def run_one(test):
    name, command, cwd, env = test
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return name, usage.ru_utime, usage.ru_stime, time.monotonic() - start, proc.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("jobs", nargs="?", type=int, default=3)
    ap.add_argument("top", nargs="?", type=int, default=25)
    ap.add_argument("-R", dest="regex", default="")
    ap.add_argument("--json", dest="json_out")
    args = ap.parse_args()
    tests = [t for t in tests_of(args.build) if re.search(args.regex, t[0])]
    results = []
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for r in pool.map(run_one, tests):
            results.append(r)
    wall = time.monotonic() - start
    results.sort(key=lambda r: r[1] + r[2], reverse=True)
    user = sum(r[1] for r in results)
    system = sum(r[2] for r in results)
    print("%-60s %8s %8s %8s %s" % ("test", "user", "sys", "wall", "exit"))
    for name, u, s, w, rc in results[:args.top]:
        print("%-60s %8.1f %8.1f %8.1f %d" % (name[:60], u, s, w, rc))
    failed = [r[0] for r in results if r[4] != 0]
    print("%d tests, CPU %.0f s (user %.0f + sys %.0f), wall %.0f s at %d jobs, %d failed%s" %
          (len(results), user + system, user, system, wall, args.jobs, len(failed),
           (": " + " ".join(failed)) if failed else ""))
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump([dict(zip(("name", "user", "sys", "wall", "exit"), r)) for r in results], f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
