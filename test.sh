#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds a second
# tree with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and
# runs the tests again there, all but the end-to-end one; last the Windows
# programs and their packages (build-win), tested under Wine. Exits non-zero
# on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
qb_install_deps
qb_build
jobs=$(nproc 2>/dev/null || echo 2)
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" -LE e2e)

qb_build_windows
(cd build-win && ctest --output-on-failure -j "$jobs")
