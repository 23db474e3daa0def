# Shared by the benchmark scripts (sourced, not run): the corpus folder and the standard inputs.
# Needs $QM_BUILD (a release build folder) and qpdf on the PATH.

# The corpus folder: $QM_CORPUS_DIR, else the build's cache setting, else ../shared/corpus.
bench_corpus_dir() {
  local here corpus
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  corpus=${QM_CORPUS_DIR:-$(sed -n 's/^QM_CORPUS_DIR:[A-Z]*=//p' "$QM_BUILD/CMakeCache.txt" 2>/dev/null || true)}
  [ -d "$corpus" ] || corpus="$here/../../shared/corpus"
  echo "$corpus"
}

# Writes a file of exactly $1 pages to $3, made with qpdf from the pages of corpus file $2 repeated.
bench_pages() {
  local count=$1 source_pdf=$2 out=$3 pages copies args=()
  pages=$(qpdf --show-npages "$source_pdf")
  copies=$(( (count + pages - 1) / pages ))
  for _ in $(seq "$copies"); do args+=("$source_pdf"); done
  qpdf --empty --pages "${args[@]}" -- "$out.joined.pdf"
  qpdf --empty --pages "$out.joined.pdf" "1-$count" -- "$out"
  rm -f "$out.joined.pdf"
}

# The whole real documents of the corpus (pdf/real: manuals of 42 to 1,321 pages), one path a line,
# smallest first; nothing when the folder is absent.
bench_real_files() {
  local corpus=$1
  [ -d "$corpus/pdf/real" ] || return 0
  find "$corpus/pdf/real" -name '*.pdf' -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-
}

# Peak resident set of one run of the command, in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
