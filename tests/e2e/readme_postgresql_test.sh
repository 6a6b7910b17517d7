#!/usr/bin/env bash
# README's "Using PostgreSQL", word for word: its command lines, in order, in a clean bash from a
# copy of the repository root whose build/ is the build directory given. The server is one of this
# test's own on a private port (tests/pg/pg_fixture.sh), reached through PGHOST and PGPORT as the
# section allows; the run must end with result 0 and its Typ 30 be in the PostgreSQL row.
# Usage: readme_postgresql_test.sh BUILD_DIR PORT. Exit 77 (skipped, with the reason) when not
# root (the section's first line installs packages) or when 127.0.0.1:5010 is taken.
set -euo pipefail
build=$(cd "$1" && pwd)
port=${2:?missing port}
repo=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "skipped: README's PostgreSQL section is written for root (apt-get, runuser)"
  exit 77
fi
if (exec 3<>/dev/tcp/127.0.0.1/5010) 2>/dev/null; then
  echo "skipped: something listens on 127.0.0.1:5010 already (a demo simulator?)"
  exit 77
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
pgdir=/tmp/kestrov-readme-pg-$port
walk_pid=
fail() {
  echo "FAIL: $*"
  for f in section.sh walk.out; do
    [ -f "$tmp/$f" ] && { echo "--- $f"; cat "$tmp/$f"; }
  done
  exit 1
}
cleanup() {
  # The section's own background simulator, should it have stopped before its last line.
  if [ -n "$walk_pid" ]; then kill -- "-$walk_pid" 2>/dev/null || true; fi
  sh "$repo/tests/pg/pg_fixture.sh" stop "$pgdir" "$port" || true
  rm -rf "$tmp"
}
trap cleanup EXIT

sh "$repo/tests/pg/pg_fixture.sh" start "$pgdir" "$port" >/dev/null

# The section's command lines: its indented blocks, from its heading to the next one.
awk '/^## Using PostgreSQL$/ {on = 1; next} /^## / {on = 0} on && /^    / {sub(/^    /, ""); print}' \
  "$repo/README.md" >"$tmp/section.sh"
[ -s "$tmp/section.sh" ] || fail "no command lines under \"## Using PostgreSQL\""

mkdir -p "$tmp/repo" "$tmp/home"
ln -s "$repo/db" "$tmp/repo/db"
ln -s "$build" "$tmp/repo/build"

# A clean shell: nothing of this environment but the server's address, in a process group of
# its own so that whatever it leaves running can be ended.
cd "$tmp/repo"
setsid env -i HOME="$tmp/home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 PGHOST="$pgdir" PGPORT="$port" bash -e "$tmp/section.sh" >"$tmp/walk.out" 2>&1 &
walk_pid=$!
wait "$walk_pid" || fail "the section's lines ended with $?"
walk_pid=

grep -q '^result code: 0$' "$tmp/walk.out" || fail "no 'result code: 0' printed"
row=$(runuser -u postgres -- psql -X -q -At -h "$pgdir" -p "$port" -d kestrov -c \
  "SELECT TrmDbe, TrmDtp, COALESCE(TrmDst::text, ''), TrmDac FROM kavrimon.KVR1140TRM WHERE TrmNam = '127.0.0.1'")
[ "$row" = "demo|30||0" ] || fail "terminal row: $row"
echo "README's PostgreSQL section, word for word: result 0, the row in PostgreSQL"
