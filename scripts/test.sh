#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Usage: scripts/test.sh [build-dir] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bash scripts/install_deps.sh
cmake -S . -B "$build" "$@"
cmake --build "$build" -j2
status=0
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 | tee "$build/ctest-output.txt" ||
  status=$?
# Each skipped test with the reason it gave.
bash tests/support/skipped_tests.sh "$build" "$build/ctest-output.txt"
exit $status
