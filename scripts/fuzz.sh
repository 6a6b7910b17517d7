#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for a bounded time from its seed corpus in fuzz/corpus/<target>/.
# Usage: scripts/fuzz.sh [seconds per target]   (default $FUZZ_SECONDS, else 60)
#        FUZZ_BUILD_DIR (default build-fuzz), FUZZ_TARGETS (names, default all)
# New inputs go to $FUZZ_BUILD_DIR/fuzz-corpus/<target>/, crashes to
# $FUZZ_BUILD_DIR/fuzz-artifacts/<target>/; copy a crash to fuzz/regressions/<target>/ to keep it
# as a test. Ends with 1 when a target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD_DIR:-build-fuzz}
root=$PWD
bash scripts/install_deps.sh
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKESTROV_FUZZ=ON -DKESTROV_TESTS=OFF \
      -DKESTROV_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target kestrov_fuzz
targets=${FUZZ_TARGETS:-$(cat "$build/fuzz_targets.txt")}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
printf '%-12s %8s %12s %10s %8s %8s\n' target seconds executions exec/s corpus crash >"$build/fuzz-summary.txt"
for target in $targets; do
  # Absolute paths: a target may change its working directory.
  case $build in /*) out=$build ;; *) out=$root/$build ;; esac
  corpus="$out/fuzz-corpus/$target"
  artifacts="$out/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$target.log"
  start=$(date +%s)
  status=0
  # Seeds (and regressions) are read; what the run finds is kept in the build folder only.
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$root/fuzz/corpus/$target" \
      $( [ -d "fuzz/regressions/$target" ] && echo "$root/fuzz/regressions/$target" ) >"$log" 2>&1 \
      || status=$?
  took=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  crash=no
  if [ "$status" -ne 0 ]; then
    crash=YES
    failed=1
    tail -40 "$log"
  fi
  printf '%-12s %8s %12s %10s %8s %8s\n' "$target" "$took" "${runs:-?}" "${rate:-?}" "$size" "$crash" \
    >>"$build/fuzz-summary.txt"
done
cat "$build/fuzz-summary.txt"
exit "$failed"
