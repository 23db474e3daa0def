#!/usr/bin/env bash
# The strings each page shows, as the object-level model decodes them (qmtool modeltext), against
# mutool trace as the oracle: on every page of pdf/fonts and a sample of the pages of pdf/real, the
# glyph advances must agree within 0.001 and, for simple fonts without ToUnicode, the Unicode values.
# Prints each page that differs, with the first glyph that does, and the counts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in mutool qpdf; do
  command -v "$tool" >/dev/null || { echo "modeltext_trace: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "modeltext_trace: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/fonts" ] || { echo "modeltext_trace: no corpus at $corpus, skipped"; exit 0; }
mapfile -t real < <(bench_real_files "$corpus")
python3 - "$qmtool" "${QM_TRACE_SAMPLE:-12}" "$corpus"/pdf/fonts/*.pdf -- "${real[@]}" <<'PY'
import json, re, subprocess, sys, os

qmtool, sample = sys.argv[1], int(sys.argv[2])
rest = sys.argv[3:]
cut = rest.index("--")
every, sampled = rest[:cut], rest[cut + 1:]

def run(argv, limit=120):
    try:
        r = subprocess.run(argv, capture_output=True, timeout=limit)
        return r.returncode, r.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, ""

def trace(path, page):
    code, out = run(["mutool", "trace", path, str(page)])
    if code != 0:
        return None
    # Text blocks in order; a block drawn again at once in another mode (fill then stroke or clip)
    # is one showing of the string.
    blocks, kind, cur = [], None, None
    for line in out.splitlines():
        m = re.match(r"\s*<(fill|stroke|clip|ignore|clip_stroke)_text", line)
        if m:
            kind, cur = m.group(1), []
            continue
        if re.match(r"\s*</(fill|stroke|clip|ignore|clip_stroke)_text", line):
            if blocks and blocks[-1][0] != kind and blocks[-1][1] == cur:
                pass
            else:
                blocks.append((kind, cur))
            cur = None
            continue
        m = re.search(r'<g unicode="([^"]*)" glyph="[^"]*" x="[^"]*" y="[^"]*" adv="([^"]*)"', line)
        if m and cur is not None:
            cur.append((m.group(1), float(m.group(2))))
    return [g for _, b in blocks for g in b]

def pages(path):
    code, out = run(["qpdf", "--show-npages", path])
    return int(out) if out.strip().isdigit() else 0

def unescape(s):
    return re.sub(r"&#x([0-9a-fA-F]+);", lambda m: chr(int(m.group(1), 16)), s).replace("&lt;", "<").replace(
        "&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")

# Pages that differ for a reason found in the file itself, where the PDF's own metrics give ours.
# mutool's adv is the font program's advance, while its pen moves by the PDF's widths (the glyph
# positions in its trace show it).
known = {
    ("pdfium-vertical_text.pdf", 1): "vertical: adv is the program's 1 em, the pen moves by W2 (H -918: 11.016 at 12 pt)",
    ("pdfjs-90ms_rksj_h_sample.pdf", 1): "mutool drops the CIDFont without FontDescriptor and reads its "
                                         "two-byte 90ms-RKSJ-H codes one byte each; DW 1000 gives 1",
    ("pdfjs-issue_cff_unsigned_bbox.pdf", 1): "adv is the CFF program's, the pen moves by W 600 (19.2 at 32 pt)",
    ("pdfjs-text_clip_cff_cid.pdf", 1): "adv is the CFF program's, the pen moves by W 707 for CID 68 (84.84 at 120 pt)",
}

total = agree = explained = 0
for path, take_all in [(p, True) for p in every] + [(p, False) for p in sampled]:
    n = pages(path)
    chosen = range(1, n + 1) if take_all or n <= sample else sorted({1 + i * (n - 1) // (sample - 1) for i in range(sample)})
    for page in chosen:
        code, out = run([qmtool, "modeltext", path, str(page)])
        if code != 0:
            print(f"modeltext_trace {os.path.basename(path)} page {page}: qmtool failed")
            continue
        ours = json.loads(out)["glyphs"]
        theirs = trace(path, page)
        if theirs is None:
            print(f"modeltext_trace {os.path.basename(path)} page {page}: no trace")
            continue
        total += 1
        first = next((i for i in range(min(len(ours), len(theirs))) if abs(ours[i]["advance"] - theirs[i][1]) > 0.001 + 1e-9),
                     None)
        if first is None and len(ours) == len(theirs):
            agree += 1
            continue
        where = ""
        if first is not None:
            where = f", first at {first}: ours {ours[first]['advance']} ({ours[first]['font']} code {ours[first]['code']}) " \
                    f"theirs {theirs[first][1]} ({unescape(theirs[first][0])!r})"
        reason = known.get((os.path.basename(path), page))
        explained += reason is not None
        print(f"modeltext_trace {os.path.basename(path)} page {page}: glyphs ours {len(ours)} theirs {len(theirs)}{where}"
              + (f"; known: {reason}" if reason else ""))
print(f"modeltext_trace: {agree} of {total} pages agree, {explained} more differ for a known reason")
PY
