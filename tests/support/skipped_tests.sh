#!/usr/bin/env bash
# Names each test that the last ctest run skipped, with the reason the test printed (from ctest's
# log of the run). Usage: skipped_tests.sh BUILD_DIR CTEST_OUTPUT
set -uo pipefail
build=$1
output=$2
log=$build/Testing/Temporary/LastTest.log
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
[ -n "$skipped" ] || exit 0
echo
echo "Skipped tests and why:"
while IFS= read -r name; do
  # The test's output in the log, without GoogleTest's frame lines.
  reason=$(awk -v name="$name" '
    $0 == "\"" name "\" start time:" || index($0, "\"" name "\" start time:") == 1 {found = 1; next}
    found && /^Output:$/ {getline; inside = 1; next}
    inside && /^<end of output>$/ {exit}
    inside && !/^\[/ && !/^Running main/ && !/^Note: Google Test filter/ && NF {print}
  ' "$log" | grep -v ': Skipped$' | tail -n 2 | tr '\n' ' ')
  echo "  $name: ${reason:-(no reason printed)}"
done <<<"$skipped"
