#!/usr/bin/env bash
# Builds (build/ and an ASan+UBSan tree in build-asan/), installs the test packages when missing,
# and runs every test in both trees. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# The tagged-PDF tests export PDF/UA files with LibreOffice and read their XMP with exiftool.
ensure_packages libreoffice-writer-nogui libimage-exiftool-perl
ensure_packages libgtest-dev gcc qpdf poppler-utils mupdf-tools ghostscript jbig2dec libtiff-tools \
  liblcms2-utils icc-profiles-free python3-pil python3-scipy python3-cryptography openssl img2pdf fonttools \
  netpbm python3-numpy python3-pikepdf bsdutils fonts-dejavu-core fonts-noto-mono fonts-droid-fallback \
  fonts-urw-base35 t1utils locales \
  libjpeg-turbo-progs libopenjp2-tools imagemagick poppler-data python3-pdfminer libxml2-utils python3-rdflib tzdata \
  libimage-exiftool-perl libreoffice-writer-nogui texlive-latex-base
# Reconfigure so that a tree configured before GoogleTest was installed picks it up.
ZARVOL_RECONFIGURE=1 ./build.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZARVOL_SANITIZE=ON ${ZARVOL_CMAKE_ARGS:-}
cmake --build build-asan -j "$jobs"
ulimit -s 8192
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
# Each fuzz target for a short while on its seeds (tests/fuzz/seeds/NAME when present).
if [ "${ZARVOL_FUZZ_SECONDS:-20}" != 0 ]; then
  ensure_packages clang libclang-rt-14-dev
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVOL_FUZZ=ON ${ZARVOL_CMAKE_ARGS:-} >/dev/null
  targets=$(for f in tests/fuzz/*.cpp; do n=$(basename "$f" .cpp); echo "fuzz_$n"; done)
  cmake --build build-fuzz -j "$jobs" --target $targets
  # The targets run side by side, six at a time (each may hold up to its 2 GB limit).
  fuzz_one() {
    local name=${1#fuzz_} work
    work=$(mktemp -d)
    [ -d "tests/fuzz/seeds/$name" ] && cp -r "tests/fuzz/seeds/$name/." "$work/"
    local result=0
    build-fuzz/$1 -max_total_time="${ZARVOL_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="build-fuzz/$name-" "$work" >"build-fuzz/$name.log" 2>&1 || result=$?
    rm -rf "$work"
    return $result
  }
  echo "fuzzing each target for ${ZARVOL_FUZZ_SECONDS:-20} s:" $targets
  declare -A running=()
  for target in $targets; do
    while [ "$(jobs -rp | wc -l)" -ge 6 ]; do sleep 1; done
    fuzz_one "$target" &
    running[$!]=$target
  done
  for pid in "${!running[@]}"; do
    if ! wait "$pid"; then
      name=${running[$pid]#fuzz_}
      echo "fuzz target $name failed:"; tail -40 "build-fuzz/$name.log"; status=1
    fi
  done
fi
exit $status
