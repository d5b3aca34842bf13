#!/usr/bin/env bash
# Installs the build dependencies when missing, then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages cmake g++ make pkg-config zlib1g-dev libjpeg62-turbo-dev liblcms2-dev libopenjp2-7-dev libfontconfig-dev
jobs=$(nproc 2>/dev/null || echo 4)
if [ ! -f build/CMakeCache.txt ] || [ "${ZARVOL_RECONFIGURE:-0}" = 1 ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZARVOL_CMAKE_ARGS:-}
fi
cmake --build build -j "$jobs"
