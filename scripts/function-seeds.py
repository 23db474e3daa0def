#!/usr/bin/env python3
"""Writes the PDF functions of some documents as seeds of the `functions` fuzz target: each seed is the
function's dictionary as PDF text, followed for a stream function by "stream" and its decoded data.
Referenced functions that are plain dictionaries are written in place, so a stitching function keeps
its parts; stream parts stay references (the target resolves only its own object). One seed per
function shape (numbers aside), at most MAX per document, none larger than 4 KB. Reads the files through
`qpdf --json`.

Usage: scripts/function-seeds.py OUT_DIR FILE.pdf... [--max N]"""
import argparse
import base64
import hashlib
import json
import os
import re
import subprocess
import sys

SKIP_KEYS = {"/Length", "/Filter", "/DecodeParms"}


def load(path):
    out = subprocess.run(["qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=generalized", path],
                         capture_output=True, check=False)
    if not out.stdout:
        return {}
    objects = {}
    for key, value in json.loads(out.stdout)["qpdf"][1].items():
        m = re.fullmatch(r"obj:(\d+ \d+ R)", key)
        if m:
            objects[m.group(1)] = value
    return objects


def text_of(value, objects, depth=0):
    """PDF syntax of a qpdf JSON value; references to plain dictionaries are written in place."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, list):
        return "[" + " ".join(text_of(v, objects, depth) for v in value) + "]"
    if isinstance(value, dict):
        return "<<" + " ".join(f"{k} {text_of(v, objects, depth)}" for k, v in value.items() if k not in SKIP_KEYS) + ">>"
    if re.fullmatch(r"\d+ \d+ R", value):
        target = objects.get(value, {})
        if "value" in target and isinstance(target["value"], dict) and depth < 8:
            return text_of(target["value"], objects, depth + 1)
        return value
    if value.startswith("/"):
        return value
    if value.startswith("u:"):
        return "(" + value[2:].replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"
    if value.startswith("b:"):
        return "<" + value[2:] + ">"
    return value


def functions_in(value, objects, found):
    """Every dictionary with a FunctionType found directly inside value."""
    if isinstance(value, dict):
        if "/FunctionType" in value:
            found.append((text_of(value, objects).encode(), b""))
        for v in value.values():
            functions_in(v, objects, found)
    elif isinstance(value, list):
        for v in value:
            functions_in(v, objects, found)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--max", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    seen = set()
    for path in args.files:
        objects = load(path)
        found = []
        for obj in objects.values():
            if "stream" in obj:
                d = obj["stream"].get("dict", {})
                if "/FunctionType" in d and "data" in obj["stream"]:
                    found.append((text_of(d, objects).encode(), b"stream" + base64.b64decode(obj["stream"]["data"])))
                for v in d.values():
                    functions_in(v, objects, found)
            else:
                functions_in(obj.get("value"), objects, found)
        kept = 0
        for head, data in found:
            seed = head + data
            # One seed per shape: functions that differ only in their numbers (or sample values) add nothing.
            shape = re.sub(rb"-?\d*\.?\d+", b"#", head) + (data if b"FunctionType 4" in head else b"")
            digest = hashlib.sha1(seed).hexdigest()[:16]
            if kept >= args.max or len(seed) > 4096 or shape in seen or b"stream" in head:
                continue
            seen.add(shape)
            kept += 1
            with open(os.path.join(args.out, digest), "wb") as f:
                f.write(seed)
        print(f"{os.path.basename(path)}: {len(found)} functions, {kept} seeds", file=sys.stderr)


if __name__ == "__main__":
    main()
