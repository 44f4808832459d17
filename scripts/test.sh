#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs every test (unit, integration and
# the end-to-end tests on a private headless desktop). Arguments go to every ctest call (e.g.
# `-R prompt`).
#
# Further stages, switched on by .ci/run (each builds once, in a build directory of its own):
#   QF_SANITIZE=1  everything built again with AddressSanitizer (leak detection on) and
#                  UndefinedBehaviorSanitizer (halting on the first finding) in build-asan; unit
#                  and integration tests, and the end-to-end tests unless QF_SANITIZE_E2E=0.
#   QF_PACKAGE=0   leaves out the package stage, which otherwise follows the end-to-end tests:
#                  scripts/package.sh builds the Release .deb, checks it (desktop-file-validate,
#                  appstreamcli, lintian) and installs it in a throw-away Debian 12 root, where the
#                  installed Quillfen runs on the private desktop before it is removed again.
#   QF_FUZZ=1      the libFuzzer targets built with clang in build-fuzz (only the modules they
#                  link) and each run for QF_FUZZ_SECONDS (60) on a fresh corpus.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=("${QF_BUILD_PACKAGES[@]}" "${QF_RUN_PACKAGES[@]}" "${QF_TEST_PACKAGES[@]}")
if [ "${QF_SANITIZE:-0}" = 1 ] || [ "${QF_FUZZ:-0}" = 1 ]; then
    packages+=("${QF_SANITIZER_PACKAGES[@]}")
fi
qf_install "${packages[@]}"

stage_started=$SECONDS
stage() {
    echo "== $* (at $((SECONDS - stage_started)) s)"
}

stage "clang-format check"
cd "$QF_ROOT"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"

stage "build"
qf_build "$QF_ROOT/build-test" -DQUILLFEN_WERROR=ON

# Unit and integration tests share nothing (each server, bus and X server they need is their
# own), so two run at a time. Every end-to-end test starts a private desktop of its own, but their
# waits for pastes, focus and notifications are timing-sensitive on two cores shared with the
# build machine's other work: they run one at a time.
run_tests() {
    local timeout="$1"
    shift
    stage "unit and integration tests"
    ctest --output-on-failure --timeout "$timeout" -j 2 -LE e2e "$@"
    if [ "${QF_SKIP_E2E:-0}" != 1 ]; then
        stage "end-to-end tests"
        ctest --output-on-failure --timeout "$timeout" -L e2e "$@"
    fi
}

# fuzz_run <build dir> <seconds>: every target listed in <build dir>/fuzz-targets.txt for the
# given time, two at a time, each from its seed corpus (tests/fuzz/<folder>/corpus/<target>, when
# there is one) and a fresh working corpus. Prints each target's executions; a crash, a leak or a
# timeout fails the stage with the target's log and leaves the input in <build dir>/fuzz-findings.
fuzz_run() {
    local dir="$1" seconds="$2"
    local work="$dir/fuzz-work" findings="$dir/fuzz-findings"
    rm -rf "$work"
    mkdir -p "$work" "$findings"
    mapfile -t targets <"$dir/fuzz-targets.txt"
    [ "${#targets[@]}" -gt 0 ] || { echo "no fuzz targets in $dir/fuzz-targets.txt" >&2; return 1; }
    local target name seeds running=0 failed=0
    for target in "${targets[@]}"; do
        name=$(basename "$target")
        mkdir -p "$work/$name/corpus"
        seeds=$(find "$QF_ROOT/tests/fuzz" -type d -path "*/corpus/$name" | head -n1)
        (
            cd "$work/$name"
            "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
                -print_final_stats=1 -artifact_prefix="$findings/$name-" corpus ${seeds:+"$seeds"} \
                >log 2>&1
        ) &
        running=$((running + 1))
        if ((running >= 2)); then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait || true
    for target in "${targets[@]}"; do
        name=$(basename "$target")
        if grep -q '^Done [0-9]* runs' "$work/$name/log"; then
            echo "$name: $(grep -m1 '^stat::number_of_executed_units' "$work/$name/log" |
                awk '{print $2}') executions, corpus $(find "$work/$name/corpus" -type f | wc -l) inputs"
        else
            echo "$name: FAILED, its log:" >&2
            tail -n 60 "$work/$name/log" >&2
            failed=1
        fi
    done
    return "$failed"
}

cd "$QF_ROOT/build-test"
run_tests 300 "$@"

if [ "${QF_PACKAGE:-1}" = 1 ]; then
    stage "package"
    "$QF_ROOT/scripts/package.sh" --validate --install-test
fi

if [ "${QF_SANITIZE:-0}" = 1 ]; then
    stage "sanitizer build"
    # Debug: the quickest to compile, and Qt's own assertions in its headers are on.
    qf_build "$QF_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLFEN_SANITIZE=ON \
        -DQUILLFEN_WERROR=ON
    cd "$QF_ROOT/build-asan"
    supp="$QF_ROOT/tests/sanitizers"
    # Not strict_string_checks: libxkbcommon-x11 hands strndup() the X server's atom names, which
    # are exactly as long as their given length and have no terminating NUL (allowed), and the
    # strict check reads one byte past them.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:check_initialization_order=1"
    # The end-to-end test programs unwind slowly (tests/sanitizers/SlowUnwindDefaults.cpp); the
    # app they start is not leak-checked at its exit (tests/support/QuillfenApp.cpp).
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    QF_SKIP_E2E="$([ "${QF_SANITIZE_E2E:-1}" = 1 ] && echo 0 || echo 1)" run_tests 600 "$@"
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ "${QF_FUZZ:-0}" = 1 ]; then
    stage "fuzz build"
    fuzz_dir="$QF_ROOT/build-fuzz"
    CC=clang CXX=clang++ cmake -S "$QF_ROOT" -B "$fuzz_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_FUZZ=ON -DQUILLFEN_WERROR=ON >/dev/null
    cmake --build "$fuzz_dir" --target quillfen_fuzz --parallel "$(nproc)"
    stage "fuzz smoke run"
    fuzz_run "$fuzz_dir" "${QF_FUZZ_SECONDS:-60}"
fi
stage "done"
