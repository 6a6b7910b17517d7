#!/usr/bin/env bash
# The newcomer's path: the demo, then the three lines it prints at its end, run in a fresh
# shell from the repository root; the operation run by hand must end with result 0 and show in
# the terminal's row. The demo uses the programs of the build directory given as $1 and lays its
# installation out in a temporary folder, so a demo/run of one's own stays untouched.
# Usage: demo_by_hand_test.sh BUILD_DIR. Exit 77 (skipped) when 127.0.0.1:5010 is taken.
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
root=$tmp/run

fail() {
  echo "FAIL: $*"
  for f in demo.out by_hand.sh by_hand.out; do
    [ -f "$tmp/$f" ] && { echo "--- $f"; cat "$tmp/$f"; }
  done
  exit 1
}
cleanup() {
  # The simulator the lines started, by the pid its starter recorded.
  if [ -f "$root/env.sh" ]; then (. "$root/env.sh" >/dev/null && kestrov_simulator stop) || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

if (exec 3<>/dev/tcp/127.0.0.1/5010) 2>/dev/null; then
  echo "something listens on 127.0.0.1:5010 already (a demo simulator?); skipped"
  exit 77
fi

cd "$repo"
KESTROV_DEMO_BUILD_DIR=$build KESTROV_DEMO_ROOT=$root bash demo/run_demo.sh >"$tmp/demo.out" 2>&1 ||
  fail "the demo ended with $?"

# The last three lines of the demo, as printed (indented by four blanks).
tail -n 3 "$tmp/demo.out" | sed 's/^    //' >"$tmp/by_hand.sh"
[ "$(head -c 2 "$tmp/by_hand.sh")" = ". " ] || fail "the first printed line does not source a file"
grep -q 'env\.sh$' <(head -n 1 "$tmp/by_hand.sh") || fail "the first printed line is not env.sh"
[ -f "$root/env.sh" ] || fail "no $root/env.sh"
rm -f "$root/result"

# A fresh shell that knows nothing of the demo: no ODBC files, no result file, not in the
# working directory.
env -u ODBCSYSINI -u ODBCINI -u KESTROV_RESULT_FILE bash -e "$tmp/by_hand.sh" >"$tmp/by_hand.out" 2>&1 ||
  fail "the lines ended with $?"

[ "$(cat "$root/result" 2>/dev/null)" = "0" ] || fail "result file: $(cat "$root/result" 2>&1)"
grep -q '^result code: 0$' "$tmp/by_hand.out" || fail "no 'result code: 0' printed"
grep -q '"Typ=5"' "$tmp/by_hand.out" || fail "the terminal's answer is not shown"
# The by-hand run is the last one in the terminal's row: Typ 30, no status, not active.
row=$(sqlite3 -separator '|' "$root/db/kestrov.db" \
  "SELECT TrmDbe, TrmDtp, COALESCE(TrmDst, ''), TrmDac FROM KVR1140TRM WHERE TrmNam='127.0.0.1'")
[ "$row" = "demo|30||0" ] || fail "terminal row: $row"
echo "the demo and one operation by hand: result 0"
