# shellcheck shell=bash disable=SC2154
# Shared by the rendering benchmark scripts (sourced after lib/corpus.sh, not run).

# The start every rendering benchmark makes: sets qmtool, bench (bench_render), corpus and work (a
# folder on tmpfs, removed on exit). Ends the script: 0 (skipped) when a peer tool or the corpus is
# missing, 1 when the build lacks ours. $1 names the benchmark in those messages.
render_bench_start() {
  local name=$1 t
  qmtool="${QM_BUILD:?QM_BUILD must name a release build folder}/tools/qmtool/qmtool"
  bench="$QM_BUILD/bench/bench_render"
  corpus=$(bench_corpus_dir)
  for t in qpdf pdftoppm mutool python3; do
    command -v "$t" >/dev/null || { echo "$name: $t not installed, skipped"; exit 0; }
  done
  if [ ! -x "$qmtool" ] || [ ! -x "$bench" ]; then echo "$name: $qmtool or $bench missing"; exit 1; fi
  [ -d "$corpus/pdf" ] || { echo "$name: no corpus at $corpus, skipped"; exit 0; }
  work=$(mktemp -d "/dev/shm/qm-$name.XXXXXX" 2>/dev/null || mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# Times the three renderers on every "FILE PAGE" line of list $1 at $2 dpi, one process per page, each
# writing an uncompressed PPM into folder $3 (tmpfs). On each page ours, pdftoppm and mutool run one
# after the other before the next page starts: other work on the machine rises and falls over a run,
# and interleaving puts the same share of it on each tool, so the ratios hold under load where sums
# taken tool after tool would not. A page that any tool fails or overruns (60 s) is left out of all
# three sums. Prints "PAGES OURS PDFTOPPM MUTOOL" (seconds).
render_interleaved() {
  local list=$1 dpi=$2 out=$3 f p t0 t1 t2 t3 ok
  : >"$out/times"
  while read -r f p; do
    ok=1
    t0=$EPOCHREALTIME
    timeout 60 "$qmtool" render "$f" "$p" "$dpi" "$out/o.ppm" >/dev/null 2>&1 || ok=0
    t1=$EPOCHREALTIME
    timeout 60 pdftoppm -r "$dpi" -f "$p" -l "$p" -singlefile "$f" "$out/p" >/dev/null 2>&1 || ok=0
    t2=$EPOCHREALTIME
    timeout 60 mutool draw -q -r "$dpi" -o "$out/m.ppm" "$f" "$p" >/dev/null 2>&1 || ok=0
    t3=$EPOCHREALTIME
    [ "$ok" = 1 ] && echo "$t0 $t1 $t2 $t3 $f $p" >>"$out/times"
  done <"$list"
  awk '{ o += $2 - $1; p += $3 - $2; m += $4 - $3; n++ } END { printf "%d %.3f %.3f %.3f\n", n, o, p, m }' "$out/times"
}

# The same, one process per file for its pages $FIRST..$LAST (list lines "FILE FIRST LAST"): ours is
# bench_render, whose own timer leaves out loading and start-up, and its whole process; the peers'
# whole processes. Prints "PAGES OURS_RENDER OURS PDFTOPPM MUTOOL" (seconds).
render_interleaved_files() {
  local list=$1 dpi=$2 out=$3 f a b t0 t1 t2 t3 inner ok
  : >"$out/ftimes"
  while read -r f a b; do
    ok=1
    t0=$EPOCHREALTIME
    inner=$(timeout 300 "$bench" "$f" "$dpi" "$a" "$b" 2>/dev/null) || ok=0
    t1=$EPOCHREALTIME
    timeout 300 pdftoppm -r "$dpi" -f "$a" -l "$b" "$f" "$out/pf" >/dev/null 2>&1 || ok=0
    t2=$EPOCHREALTIME
    timeout 300 mutool draw -q -r "$dpi" -o "$out/mf%d.ppm" "$f" "$a-$b" >/dev/null 2>&1 || ok=0
    t3=$EPOCHREALTIME
    rm -f "$out"/pf*.ppm "$out"/mf*.ppm
    [ "$ok" = 1 ] && echo "$((b - a + 1)) ${inner%% *} $t0 $t1 $t2 $t3" >>"$out/ftimes"
  done <"$list"
  awk '{ n += $1; r += $2; o += $4 - $3; p += $5 - $4; m += $6 - $5 } END { printf "%d %.3f %.3f %.3f %.3f\n", n, r, o, p, m }' \
    "$out/ftimes"
}

# Writes a one-page A4 PDF to $1: "vector" draws a filled rectangle, a dashed line and a curve;
# "image" fills the page with one 8-bit RGB image of its size at 300 dpi (2480 x 3508, Flate).
render_a4_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys, zlib
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"]
if sys.argv[2] == "image":
    w, h = 2480, 3508
    row = bytes((x * 255 // w, (x * 7) & 255, 128)[i] for x in range(w) for i in range(3))
    pixels = zlib.compress(b"".join(row[(y % 97) * 3:] + row[:(y % 97) * 3] for y in range(h)), 6)
    content = b"q 595 0 0 842 0 0 cm /Im0 Do Q"
    resources = b" /Resources << /XObject << /Im0 5 0 R >> >>"
elif sys.argv[2] == "text":
    # 60 lines of 11 pt text in a face without program (an installed stand-in draws it).
    line = b"(The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.) Tj T*"
    content = b"BT /F1 11 Tf 13 TL 40 800 Td " + b" ".join([line] * 60) + b" ET"
    resources = b" /Resources << /Font << /F1 5 0 R >> >>"
else:
    content = b"0 0 1 rg 50 50 400 600 re f 1 0 0 RG 4 w [12 6] 0 d 50 700 m 545 790 l S 0 g 300 100 m 500 100 500 400 300 400 c f"
    resources = b""
objs += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]%s /Contents 4 0 R >>" % resources,
         b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
if sys.argv[2] == "text":
    objs.append(b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>")
if sys.argv[2] == "image":
    objs.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8"
                b" /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(pixels)) + pixels + b"\nendstream")
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
}

# "a / b" to three places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'; }
