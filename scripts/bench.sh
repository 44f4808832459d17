#!/usr/bin/env bash
# Builds a Release build, runs every benchmark several times (the whole-app ones on a private
# headless desktop each starts for itself: X11, and headless KWin for the Wayland rows) and
# prints one table: figure, median, min-max, goal.
# Figures are reported, never asserted: the script exits 0 once the build succeeded, also when a
# figure misses its goal or a benchmark fails (its log says why). Where the Wayland desktop cannot
# start (no KWin), its rows have no samples and the reason is printed below the table.
#
#   scripts/bench.sh                 three runs of each benchmark
#   QF_BENCH_RUNS=5 scripts/bench.sh
#   QF_BENCH_BUILD=build scripts/bench.sh   an existing build directory, its build type kept
#
# Every run's output is kept in <build>/bench-logs/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qf_install "${QF_BUILD_PACKAGES[@]}" "${QF_RUN_PACKAGES[@]}" "${QF_TEST_PACKAGES[@]}"

runs="${QF_BENCH_RUNS:-3}"
build="${QF_BENCH_BUILD:-$QF_ROOT/build-release}"
logs="$build/bench-logs"
benches=(quillfen shortcut_latency_bench app_idle_bench dictation_bench wayland_app_bench
    palette_bench emoji_index_bench)

if [ -n "${QF_BENCH_BUILD:-}" ]; then
    echo "== build ($build)"
    cmake -S "$QF_ROOT" -B "$build" >/dev/null
else
    echo "== Release build ($build)"
    cmake -S "$QF_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
build_type="$(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt")"
cmake --build "$build" --parallel "$(nproc)" --target "${benches[@]}"

rm -rf "$logs"
mkdir -p "$logs"
samples="$logs/samples.txt" # "<key> <value>" per line, every run
: >"$samples"

# Runs one benchmark, keeps its output, and adds its QF_FIGURE samples.
run_bench() {
    local name="$1" log="$logs/$1-$2.txt"
    shift 2
    "$@" >"$log" 2>&1 || echo "   $name failed (exit $?), see $log"
    awk '$1 == "QF_FIGURE" { for (i = 3; i <= NF; ++i) print $2, $i }' "$log" >>"$samples"
}

# Google Benchmark rows (console format) as "<key> <milliseconds>": real time, converted from
# the row's unit. Several names may feed one key; with `max`, the largest of them is the run's
# sample.
gbench_samples() {
    local log="$1" key="$2" mode="$3" pattern="$4"
    awk -v key="$key" -v mode="$mode" -v pattern="$pattern" '
        function ms(value, unit) {
            if (unit == "ns") return value / 1e6
            if (unit == "us") return value / 1e3
            if (unit == "s") return value * 1e3
            return value
        }
        $1 ~ pattern && $3 ~ /^(ns|us|ms|s)$/ {
            value = ms($2, $3)
            if (mode == "max") { if (!seen || value > best) best = value; seen = 1 }
            else print key, value
        }
        END { if (mode == "max" && seen) print key, best }' "$log" >>"$samples"
}

for run in $(seq 1 "$runs"); do
    echo "== run $run of $runs"
    echo "   micro-benchmarks"
    "$build/tests/bench/prompts/palette_bench" --benchmark_color=false \
        >"$logs/palette_bench-$run.txt" 2>/dev/null || echo "   palette_bench failed"
    gbench_samples "$logs/palette_bench-$run.txt" palette_filter each '^BM_TypeLetterAndRepaint$'
    "$build/tests/bench/prompts/emoji_index_bench" --benchmark_color=false \
        >"$logs/emoji_index_bench-$run.txt" 2>/dev/null || echo "   emoji_index_bench failed"
    gbench_samples "$logs/emoji_index_bench-$run.txt" emoji_build each '^firstBuild'
    gbench_samples "$logs/emoji_index_bench-$run.txt" emoji_search max '^search/'

    echo "   start-up, memory and wakeups at rest"
    run_bench app_idle_bench "$run" "$build/tests/bench/app/app_idle_bench" 2
    echo "   shortcuts in mousepad"
    run_bench shortcut_latency_bench "$run" "$build/tests/bench/app/shortcut_latency_bench" 5
    echo "   dictation"
    run_bench dictation_bench "$run" "$build/tests/bench/dictation/dictation_bench" 5
    echo "   the same on Wayland (headless KWin)"
    run_bench wayland_app_bench "$run" "$build/tests/bench/app/wayland_app_bench" 5 2
done
# A desktop that could not start says so (and why) instead of giving figures.
unavailable="$(cat "$logs"/*.txt | sed -n 's/^QF_UNAVAILABLE //p' | sort -u)"

# key | figure | unit | goal (for the table) | goal as a number (the largest value that meets it)
# | the Wayland row under it (its figure's key is <key>_wayland; empty: no Wayland row)
figures='idle_rss|idle resident memory (3 s after start)|MB|<= 28 MB|28|  (Wayland)
idle_wakeups|idle wakeups (10 s)|wakeups|0|0|  (Wayland)
idle_wakeups_windows|idle wakeups (10 s), palette, editor, settings used|wakeups|0|0|
startup|start-up: process start -> shortcuts registered|ms|<= 60 ms|60|  (Wayland) process start -> "started"
correction_hit|correction, cache hit: Alt+S release -> replaced|ms|<= 30 ms|30|  (Wayland)
correction_miss|correction, miss: Alt+S release -> replaced|ms|<= 150 ms|150|  (Wayland)
palette_first|palette, first show: Alt+J press -> focused|ms|<= 150 ms|150|  (Wayland) press -> active (AT-SPI)
palette_later|palette, later shows: Alt+J press -> focused|ms|<= 16 ms|16|  (Wayland) press -> active (AT-SPI)
palette_filter|palette filter: one letter, 200 prompts|ms|<= 5 ms|5|
emoji_build|emoji index: build|ms|<= 15 ms|15|
emoji_search|emoji index: one search (slowest query)|ms|<= 2 ms|2|
dictation_start|dictation start: key press -> first buffer|ms|<= 50 ms|50|  (Wayland) key press -> recording
dictation_upload_ratio|long dictation: peak RSS above idle|x file|<= 1 x the file|1|
request_warmup|request warm-up: Alt+S release -> request at server|ms|<= 10 ms|10|  (Wayland)
request_warmup_tapped|  the same, keys tapped (no hold)|ms|(no goal)||  (Wayland)'

echo
echo "Quillfen benchmarks, $build_type build, $runs runs ($(date -u '+%Y-%m-%d %H:%M UTC'))"
echo
printf '| %-54s | %12s | %21s | %-16s |\n' figure median "min - max" goal
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..56})" "$(printf -- '-%.0s' {1..14})" \
    "$(printf -- '-%.0s' {1..23})" "$(printf -- '-%.0s' {1..18})"
missed=()
# One row of the table: the median, min and max of the key's samples.
print_row() {
    local key="$1" name="$2" unit="$3" goal="$4" limit="$5" values median low high format
    values="$(awk -v key="$key" '$1 == key { print $2 }' "$samples" | sort -g)"
    if [ -z "$values" ]; then
        printf '| %-54s | %12s | %21s | %-16s |\n' "$name" "no samples" "" "$goal"
        missed+=("$name (no samples)")
        return
    fi
    read -r median low high < <(echo "$values" | awk '
        { v[NR] = $1 }
        END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print m, v[1], v[NR]
        }')
    format='%.1f'
    case "$unit" in
    wakeups) format='%.0f' ;;
    "x file") format='%.3f' ;;
    esac
    if [ "$unit" = ms ] && awk -v m="$median" 'BEGIN { exit !(m < 1 && m > -1) }'; then
        format='%.3f'
    fi
    # shellcheck disable=SC2059
    printf "| %-54s | %12s | %21s | %-16s |\n" "$name" \
        "$(printf "$format" "$median") $unit" \
        "$(printf "$format" "$low") - $(printf "$format" "$high")" "$goal"
    if [ -n "$limit" ] && awk -v m="$median" -v l="$limit" 'BEGIN { exit !(m > l) }'; then
        missed+=("$name")
    fi
}
while IFS='|' read -r key name unit goal limit wayland; do
    print_row "$key" "$name" "$unit" "$goal" "$limit"
    if [ -n "$wayland" ]; then
        # Named after its X11 row where a median is over its goal.
        missed_before=${#missed[@]}
        print_row "${key}_wayland" "$wayland" "$unit" "$goal" "$limit"
        if [ "${#missed[@]}" -gt "$missed_before" ]; then
            missed[-1]="${name#"${name%%[! ]*}"} on Wayland${missed[-1]#"$wayland"}"
        fi
    fi
done <<<"$figures"
echo
if [ "${#missed[@]}" -gt 0 ]; then
    echo "Median over its goal:"
    printf '  %s\n' "${missed[@]}"
else
    echo "Every median meets its goal."
fi
if [ -n "$unavailable" ]; then
    echo "Not measured:"
    while IFS= read -r line; do echo "  $line"; done <<<"$unavailable"
fi
echo "Logs of every run: $logs"
exit 0
