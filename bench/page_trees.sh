#!/usr/bin/env bash
# Counting the pages of long page trees, as qmtool info does (the load, the page-tree rule's walk over
# every page), against qpdf --show-npages and, with QM_BASE_BUILD naming a release build of another
# revision, that build's qmtool: trees of QM_TREE_SIZES pages (100000 1000000) made here, flat (one
# node holds every page) and nested 10 wide, each also with its objects in object streams (qpdf
# --object-streams=generate, as pdfTeX and qpdf write long files). Then, ours beside the base's, page 1
# drawn (qmtool render at 20 dpi: the load and the count before it) and the row's first picture
# (bench_page_loader FILE 2 1, where it was built: the direct-access reader's page list before it).
# Each command runs QM_TREE_REPEAT (3) times, interleaved so that load on the machine falls on all
# alike. Prints the load average, then per file the CPU seconds (user + system, summed over the runs)
# and the peak resident memory (MB, the largest run) of ours / base / qpdf, and the ratios of ours to
# theirs. The real manuals are open_pages.sh's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/timing.sh
source "$here/lib/timing.sh"
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
base=${QM_BASE_BUILD:+$QM_BASE_BUILD/tools/qmtool/qmtool}
repeat=${QM_TREE_REPEAT:-3}
sizes=${QM_TREE_SIZES:-100000 1000000}
bench_ready page_trees "$qmtool" "$base" qpdf python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Catalog 1, root 2, one content stream 3 every page shares, then nodes and pages as the walk meets
# them; a node of a nested tree holds 10 elements of equal size (10^k pages), the last the rest.
python3 - "$work" "$sizes" <<'PY'
import sys
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split()]
def write(path, pages, wide):
    content = b"BT /F1 24 Tf 72 720 Td (page) Tj ET"
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)}
    nxt = [4]
    def new():
        nxt[0] += 1
        return nxt[0] - 1
    def build(num, parent, count):
        if wide == 0 or count <= wide:
            kids = []
            for _ in range(count):
                p = new()
                objs[p] = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>" % num
                kids.append(p)
        else:
            size = 1
            while size * wide < count:
                size *= wide
            kids, left = [], count
            while left > 0:
                k = new()
                kids.append(k)
                build(k, num, min(size, left))
                left -= min(size, left)
        parent_entry = b" /Parent %d 0 R" % parent if parent else b""
        objs[num] = b"<< /Type /Pages%s /Count %d /Kids [%s] >>" % (
            parent_entry, count, b" ".join(b"%d 0 R" % k for k in kids))
    build(2, 0, pages)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        offsets = [0] * nxt[0]
        for i in range(1, nxt[0]):
            offsets[i] = f.tell()
            f.write(b"%d 0 obj\n%s\nendobj\n" % (i, objs[i]))
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % nxt[0])
        f.write(b"".join(b"%010d 00000 n \n" % offsets[i] for i in range(1, nxt[0])))
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (nxt[0], xref))
for n in sizes:
    write(f"{work}/flat-{n}.pdf", n, 0)
    write(f"{work}/nested-{n}.pdf", n, 10)
PY
files=()
for n in $sizes; do
  for shape in flat nested; do
    f="$work/$shape-$n.pdf"
    qpdf --object-streams=generate "$f" "${f%.pdf}-objstm.pdf"
    files+=("$f" "${f%.pdf}-objstm.pdf")
  done
done


# The words of a command with each word "_" replaced by file $1.
with_file() {
  local f=$1 w
  shift
  for w in "$@"; do [ "$w" = _ ] && echo "$f" || echo "$w"; done
}

# measure WHAT OURS BASE PEER ARG...: runs OURS ARG... and BASE ARG... (none when BASE is empty) and
# PEER (a command in one word list, none when "-") on every file, a word "_" standing for the file,
# interleaved. Prints a row per file and the sums.
measure() {
  local what=$1 ours=$2 theirs=$3 peer=$4 f n o b q om bm qm c k
  shift 4
  local all_o=0 all_b=0 all_q=0 args=() peerargs=()
  for f in "${files[@]}"; do
    mapfile -t args < <(with_file "$f" "$@")
    # shellcheck disable=SC2086
    [ "$peer" != - ] && mapfile -t peerargs < <(with_file "$f" $peer)
    n=$(qpdf --show-npages "$f")
    o=0 b=0 q=0 om=0 bm=0 qm=0
    for _ in $(seq "$repeat"); do
      read -r c k < <(bench_cpu_kib "$ours" "${args[@]}")
      o=$(bench_add "$o" "$c") om=$(bench_max "$om" "$k")
      if [ -n "$theirs" ]; then
        read -r c k < <(bench_cpu_kib "$theirs" "${args[@]}")
        b=$(bench_add "$b" "$c") bm=$(bench_max "$bm" "$k")
      fi
      if [ "$peer" != - ]; then
        read -r c k < <(bench_cpu_kib "${peerargs[@]}")
        q=$(bench_add "$q" "$c") qm=$(bench_max "$qm" "$k")
      fi
    done
    all_o=$(bench_add "$all_o" "$o") all_b=$(bench_add "$all_b" "$b") all_q=$(bench_add "$all_q" "$q")
    local cpu="${o}s" mem ratios=""
    mem=$(bench_mb "$om")
    [ -n "$theirs" ] && cpu+=" / ${b}s" mem+=" / $(bench_mb "$bm")" ratios+=" $(bench_ratio "$o" "$b")"
    [ "$peer" != - ] && cpu+=" / ${q}s" mem+=" / $(bench_mb "$qm")" ratios+=" $(bench_ratio "$o" "$q")"
    echo "  $what $(basename "$f" .pdf) ($n pages): $cpu, $mem MB =$ratios CPU"
  done
  local all="${all_o}s"
  [ -n "$theirs" ] && all+=" / ${all_b}s"
  [ "$peer" != - ] && all+=" / ${all_q}s"
  echo "  $what all: $all"
}

echo "page_trees: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for f in "${files[@]}"; do
  n=$(qpdf --show-npages "$f")
  if [ "$("$qmtool" info "$f" | sed -n 's/.*"pages": \([0-9]*\),.*/\1/p')" != "$n" ]; then
    echo "page_trees: $(basename "$f"): qmtool info does not count qpdf's $n pages"
    status=1
  fi
done
echo "page_trees: count, CPU s over $repeat runs and peak MB: ours${base:+ / base} / qpdf --show-npages (ratios ours/${base:+base, ours/}qpdf)"
measure info "$qmtool" "$base" "qpdf --show-npages _" info _
echo "page_trees: page 1 at 20 dpi, CPU s over $repeat runs and peak MB: ours${base:+ / base}"
measure render "$qmtool" "$base" - render _ 1 20 "$work/page.ppm"
loader="$build/bench/bench_page_loader"
base_loader=${QM_BASE_BUILD:+$QM_BASE_BUILD/bench/bench_page_loader}
[ -n "$base_loader" ] && [ ! -x "$base_loader" ] && base_loader=""
if [ -x "$loader" ]; then
  echo "page_trees: the row's first picture (2 workers), CPU s over $repeat runs and peak MB: ours${base_loader:+ / base}"
  export QT_QPA_PLATFORM=offscreen
  measure loader "$loader" "$base_loader" - _ 2 1
else
  echo "page_trees: $loader not built (cmake --build $build --target bench_page_loader), first picture skipped"
fi
echo "page_trees: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
