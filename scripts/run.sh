#!/usr/bin/env bash
# Sets everything up and runs Quillfen on the current desktop.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qf_install "${QF_BUILD_PACKAGES[@]}" "${QF_RUN_PACKAGES[@]}"
qf_build "$QF_ROOT/build"
exec "$QF_ROOT/build/src/quillfen" "$@"
