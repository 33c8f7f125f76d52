#!/bin/sh
# Installs what the tests need, builds everything and runs every test.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/build.sh
# The benchmarks too: the test run runs each once at a tiny size.
cmake --build build -j"$(nproc)" --target benchmarks
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 "$@"
