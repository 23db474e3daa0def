#!/usr/bin/env bash
# Seeds of the pkcs12 target, made at each run with the openssl command (no key or certificate is
# kept in the tree): PKCS#12 files with the target's password "fuzz" in the forms exports take, and
# one with another password. Usage: fuzz/seeds/pkcs12.sh OUT_DIR
set -euo pipefail
out=$1
command -v openssl >/dev/null || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/OU=Fuzz Unit/O=Fuzz" 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key2.pem" -out "$work/cert2.pem" -days 2 \
  -subj "/CN=Second" 2>/dev/null
export_pfx() {
  local name=$1
  shift
  openssl pkcs12 -export -in "$work/cert.pem" -out "$out/$name.pfx" "$@" 2>/dev/null || true
}
export_pfx default -inkey "$work/key.pem" -passout pass:fuzz
export_pfx legacy -inkey "$work/key.pem" -passout pass:fuzz -legacy
export_pfx nokey -nokeys -passout pass:fuzz
export_pfx nomac -inkey "$work/key.pem" -passout pass:fuzz -nomac
export_pfx plain -inkey "$work/key.pem" -passout pass:fuzz -keypbe NONE -certpbe NONE
export_pfx twocerts -inkey "$work/key.pem" -certfile "$work/cert2.pem" -passout pass:fuzz
export_pfx otherpassword -inkey "$work/key.pem" -passout pass:other
