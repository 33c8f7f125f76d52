#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs every test there.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRDC_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)"
# The benchmarks too: the test run runs each once at a tiny size.
cmake --build build-sanitize -j"$(nproc)" --target benchmarks
cd build-sanitize
# Qt's own libraries are not instrumented; leaks in them are not ours to report.
# A test helper crashes on purpose: its signal must reach the test as it is.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:handle_segv=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 1800 "$@"
