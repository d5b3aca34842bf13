#!/usr/bin/env bash
# Builds (build/ and an ASan+UBSan tree in build-asan/), installs the test packages when missing,
# and runs every test in both trees. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages libgtest-dev gcc qpdf poppler-utils mupdf-tools ghostscript jbig2dec libtiff-tools \
  python3-pil python3-scipy python3-cryptography openssl img2pdf fonttools netpbm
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
exit $status
