#!/usr/bin/env bash
# Runs the end-to-end tests (SQLite) with every run of the program under valgrind's memcheck:
# no invalid access, no use of uninitialised memory, no definite or indirect leak. Known leaks of
# the SQLite ODBC driver are suppressed in .ci/valgrind.supp. Left to the ordinary test run: the
# two dozen parallel runs of one path, the presentation runs side by side, the runs that are timed
# against each other (a stop while archiving among them), and the run that is killed on purpose
# (a killed memcheck writes no summary). Usage: scripts/valgrind_e2e.sh [build-dir] (built with
# the tests; default build). Ends with 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$PWD
case $build in /*) out=$build ;; *) out=$root/$build ;; esac
logs=$out/valgrind
rm -rf "$logs"
mkdir -p "$logs"
cmake --build "$build" -j2 --target e2e_tests
export KESTROV_E2E_WRAPPER="$(command -v valgrind) --tool=memcheck --leak-check=full
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect
  --track-origins=yes --num-callers=40 --error-exitcode=86
  --suppressions=$root/.ci/valgrind.supp --log-file=$logs/run-%p.log"
status=0
KESTROV_BUILD_DIR="$out" "$out/e2e_tests" --gtest_filter='-*PostgreSql*:*ParallelRuns*:*TenSlowTerminals*:*KilledRun*:*SideBySide*:*PresentationStop*' --gtest_brief=1 || status=$?
runs=$(grep -l "ERROR SUMMARY:" "$logs"/run-*.log | wc -l)
# A program the run starts (the archiver) is under memcheck from its fork to its exec and leaves a
# log of its own without a summary: such a log belongs to its parent's run, whose log is there.
bad=""
for f in "$logs"/run-*.log; do
  grep -q "ERROR SUMMARY: 0 errors" "$f" && continue
  if ! grep -q "ERROR SUMMARY:" "$f"; then
    parent=$(sed -n 's/^==[0-9]*== Parent PID: \([0-9]*\)$/\1/p' "$f")
    [ -n "$parent" ] && [ -f "$logs/run-$parent.log" ] && continue
  fi
  bad+="$f"$'\n'
done
if [ -n "$bad" ]; then
  for f in $bad; do echo "== $f"; cat "$f"; done
  status=1
fi
echo "valgrind: $runs runs of the program checked, $(echo -n "$bad" | grep -c . || true) with findings"
exit "$status"
