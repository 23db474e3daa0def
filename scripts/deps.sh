#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only those missing, quietly when none are.
set -euo pipefail

BUILD_PKGS=(cmake ninja-build ccache g++ lld pkg-config zlib1g-dev libjpeg62-turbo-dev libxml2-dev libssl-dev
  libtiff-dev libdeflate-dev libopenjp2-7-dev libpng-dev libidn-dev libfontconfig-dev libfreetype-dev libharfbuzz-dev libcairo2-dev liblcms2-dev python3-fonttools poppler-data
  fonts-urw-base35 fonts-ipafont-gothic fonts-ipafont-mincho fonts-liberation2 fonts-crosextra-carlito
  fonts-crosextra-caladea fonts-noto-cjk fonts-dejavu-core qt6-base-dev qt6-translations-l10n)
TEST_PKGS=(libgtest-dev libgmock-dev libbenchmark-dev qpdf poppler-utils mupdf-tools libtiff-tools jbig2dec
  ghostscript hyperfine clang libclang-rt-dev clang-format libxml2-utils imagemagick pngcheck libopenjp2-tools libjpeg-turbo-progs
  python3 aglfn xvfb xauth img2pdf time chromium-headless-shell openssl fontconfig
  emf2svg printemf librsvg2-bin gnuplot-nox fig2dev libwmf-bin acl)

missing=()
for p in "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
