#!/bin/sh
# Runs every test N times in a row (default 5) while busy loops keep the
# processors occupied, as on a shared machine; stops at the first run that
# fails and says which run and which tests failed.
#
#   scripts/run-tests-busy.sh [N] [ctest options...]
#
# BUSY_LOOPS sets how many busy loops run beside the tests (default 2). Each
# run's output is kept in build/busy-runs/run-K.log.
set -e
cd "$(dirname "$0")/.."
runs=5
case "$1" in
    ''|-*) ;;
    *[!0-9]*) echo "usage: $0 [N] [ctest options...]" >&2; exit 2 ;;
    *) runs=$1; shift ;;
esac
loops=${BUSY_LOOPS:-2}

scripts/install-deps.sh --tests
scripts/build.sh
cmake --build build -j"$(nproc)" --target benchmarks

logs=build/busy-runs
rm -rf "$logs"
mkdir -p "$logs"

busy=""
stop_busy() {
    for pid in $busy; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $busy; do
        wait "$pid" 2>/dev/null || true
    done
    busy=""
}
trap stop_busy EXIT
trap 'stop_busy; exit 130' INT TERM HUP
i=0
while [ "$i" -lt "$loops" ]; do
    sh -c 'while :; do :; done' &
    busy="$busy $!"
    i=$((i + 1))
done
echo "$loops busy loops running (pids$busy)"

run=1
while [ "$run" -le "$runs" ]; do
    log=$logs/run-$run.log
    started=$(date +%s)
    echo "run $run of $runs..."
    if (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 "$@") >"$log" 2>&1; then
        echo "run $run of $runs passed in $(( $(date +%s) - started )) s: $(grep -E '^[0-9]+% tests passed' "$log")"
    else
        echo "run $run of $runs FAILED after $(( $(date +%s) - started )) s (output: $log)"
        echo "failed tests:"
        sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true
        echo "failed test functions:"
        grep -E '^FAIL!  : ' "$log" || echo "    (none reported: see the log)"
        exit 1
    fi
    run=$((run + 1))
done
echo "all $runs runs passed"
