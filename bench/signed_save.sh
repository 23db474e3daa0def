#!/usr/bin/env bash
# Signed saves through the document component against unsigned saves of the same real documents
# (bench_signed_save): load, a signature field on page 1, save; the signed field names a PFX made here
# with openssl (RSA-2048), the unsigned one none. No peer tool signs PDF: the figure is the ratio of
# the medians, signed over unsigned, per document and over all of them. Each signed copy is checked
# by pdfsig once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
program="$build/bench/bench_signed_save"
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in openssl pdfsig; do
  command -v "$tool" >/dev/null || { echo "signed_save: $tool not installed, skipped"; exit 0; }
done
[ -x "$program" ] && [ -x "$qmtool" ] || { echo "signed_save: $program or $qmtool missing"; exit 1; }
mapfile -t real < <(bench_real_files "$corpus")
[ "${#real[@]}" -gt 0 ] || { echo "signed_save: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Bench Signer" 2>/dev/null
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$work/id.pfx" -passout pass:bench
for f in "${real[@]}"; do
  echo bench | "$qmtool" sign "$f" 1 "$work/id.pfx" "$work/signed.pdf" >/dev/null
  pdfsig "$work/signed.pdf" | grep -q "Signature is Valid." || { echo "signed_save: $(basename "$f") not valid"; exit 1; }
done
echo bench | "$program" "$work/id.pfx" "${SIGNED_SAVE_RUNS:-5}" "$work/out.pdf" "${real[@]}"
