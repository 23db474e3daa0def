#!/usr/bin/env bash
# Decoding time of every JBIG2 image of the corpus (the JBIG2Decode streams of its PDFs, with their
# JBIG2Globals), and of page-sized synthetic streams that bench_jbig2 writes: the engine's decoder
# (bench_jbig2) against jbig2dec on the same data, in the same run. Both are whole processes that decode
# page 1 and write it as PBM; each time is the fastest of 30 runs, which other load on the machine
# disturbs least. The corpus images are so small that starting the process outweighs decoding them:
# the start-up times (a one-byte input that both reject) are printed first, the engine's decoding time
# inside one process (in_process_ms, the mean of repeated decodes) is shown beside, and the page-sized
# streams show the decoding itself. Prints one line per image and the geometric means of the time
# ratios of the whole processes (engine / jbig2dec; below 1 is faster).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=${QM_CORPUS_DIR:-$here/../../shared/corpus}
bench=${QM_BUILD:?set QM_BUILD to a release build}/bench/bench_jbig2
for tool in qpdf jbig2dec hyperfine python3; do
  command -v "$tool" > /dev/null || { echo "jbig2: $tool missing, skipped"; exit 0; }
done
[ -x "$bench" ] || { echo "jbig2: $bench missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Extract the streams: NAME.jb2 with the raw data and NAME.glob with the decoded globals, if any.
python3 - "$corpus" "$work" <<'EOF'
import json, os, subprocess, sys
corpus, work = sys.argv[1], sys.argv[2]
for root, _, files in os.walk(os.path.join(corpus, "pdf")):
    for f in sorted(files):
        path = os.path.join(root, f)
        if not f.endswith(".pdf") or b"JBIG2Decode" not in open(path, "rb").read():
            continue
        try:
            out = subprocess.run(["qpdf", "--json", "--json-key=qpdf", path], capture_output=True, timeout=60).stdout
            objects = json.loads(out)["qpdf"][1]
        except Exception:
            continue
        for key, value in objects.items():
            stream = value.get("stream") if isinstance(value, dict) else None
            if not stream or stream.get("dict", {}).get("/Filter") not in ("/JBIG2Decode", ["/JBIG2Decode"]):
                continue
            number = key.split(":")[1].split()[0]
            name = os.path.join(work, f[:-4] + "-" + number)
            with open(name + ".jb2", "wb") as o:
                subprocess.run(["qpdf", "--show-object=" + number, "--raw-stream-data", path], stdout=o, timeout=60)
            parms = stream["dict"].get("/DecodeParms")
            if isinstance(parms, list):
                parms = next((p for p in parms if isinstance(p, dict)), None)
            if isinstance(parms, dict) and "/JBIG2Globals" in parms:
                with open(name + ".glob", "wb") as o:
                    subprocess.run(["qpdf", "--show-object=" + parms["/JBIG2Globals"].split()[0], "--filtered-stream-data",
                                    path], stdout=o, timeout=60)
EOF

"$bench" make "$work"

# Start-up of each tool: a one-byte input that both reject at once.
printf 'x' > "$work/empty.bin"
hyperfine -N -i --warmup 3 --min-runs 30 --export-json "$work/h.json" \
  "$bench pbm $work/ours.pbm $work/empty.bin" "jbig2dec -q -e -t pbm -o $work/ref.pbm $work/empty.bin" > /dev/null 2>&1
read -r start0 start1 <<< "$(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.3f %.3f" % (r[0]["min"] * 1e3, r[1]["min"] * 1e3))' "$work/h.json")"
echo "start-up: engine ${start0} ms, jbig2dec ${start1} ms"

printf "%-38s %10s %11s %7s %14s\n" image engine_ms jbig2dec_ms ratio in_process_ms
ratios=()
synthetic=()
for data in "$work"/*.jb2; do
  name=$(basename "$data" .jb2)
  globals="$work/$name.glob"
  [ -f "$globals" ] || globals=""
  # Only images both decoders decode (the corpus's decompression bombs are refused by both).
  "$bench" pbm "$work/ours.pbm" "$data" $globals 2> /dev/null || continue
  mode=-e
  head -c 8 "$data" | cmp -s - <(printf '\x97JB2\r\n\x1a\n') && mode=""
  jbig2dec -q -M 536870912 $mode -t pbm -o "$work/ref.pbm" $globals "$data" 2> /dev/null || continue
  hyperfine -N --warmup 3 --min-runs 30 --export-json "$work/h.json" \
    "$bench pbm $work/ours.pbm $data $globals" \
    "jbig2dec -q -M 536870912 $mode -t pbm -o $work/ref.pbm $globals $data" > /dev/null 2>&1 || continue
  line=$(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.3f %.3f %.3f" % (r[0]["min"] * 1e3, r[1]["min"] * 1e3, r[0]["min"] / r[1]["min"]))' "$work/h.json")
  read -r ours ref ratio <<< "$line"
  inside=$("$bench" time 20 "$data" $globals | awk '{ printf "%.3f", $1 * 1000 }')
  printf "%-38s %10s %11s %7s %14s\n" "$name" "$ours" "$ref" "$ratio" "$inside"
  case "$name" in
    synthetic-*) synthetic+=("$ratio") ;;
    *) ratios+=("$ratio") ;;
  esac
done
mean() {
  python3 -c '
import math, sys
r = [float(x) for x in sys.argv[2:]]
print("geometric mean ratio (engine / jbig2dec), %s, %d images: %.3f" % (sys.argv[1], len(r), math.exp(sum(map(math.log, r)) / len(r))))' "$@"
}
[ ${#ratios[@]} -gt 0 ] && mean "corpus" "${ratios[@]}"
[ ${#synthetic[@]} -gt 0 ] && mean "synthetic pages" "${synthetic[@]}"
exit 0
