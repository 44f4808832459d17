#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs every test (unit, integration and
# the end-to-end tests on a private headless desktop).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qf_install "${QF_BUILD_PACKAGES[@]}" "${QF_RUN_PACKAGES[@]}" "${QF_TEST_PACKAGES[@]}"

echo "== clang-format check"
cd "$QF_ROOT"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"

echo "== build"
qf_build "$QF_ROOT/build-test" -DQUILLFEN_WERROR=ON

echo "== tests"
cd "$QF_ROOT/build-test"
ctest --output-on-failure --timeout 300 "$@"

# QF_SANITIZE=1 scripts/test.sh: everything again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (about ten more minutes on two cores).
if [ "${QF_SANITIZE:-0}" = 1 ]; then
    echo "== sanitizer build and tests"
    qf_build "$QF_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLFEN_SANITIZE=ON
    cd "$QF_ROOT/build-asan"
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --output-on-failure --timeout 600 "$@"
fi
