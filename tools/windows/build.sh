#!/usr/bin/env bash
# The Windows programs, the portable zip and the setup program in one go:
# build-win/packages/. Makes the sysroot the first time (see build-sysroot.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/install-deps.sh
qb_install_deps
qb_build_windows
ls -l build-win/packages/
