#!/usr/bin/env bash
# README's "Using PostgreSQL", word for word: its command lines, in order, in a clean bash -e from
# a copy of the repository root whose build/ is the build directory given. The server is one of
# this test's own on a private port (tests/pg/pg_fixture.sh), reached through PGHOST and PGPORT as
# the section allows. Two walks:
#   - with 127.0.0.1:5010 taken (by a simulator of this test's): the lines stop at once with the
#     section's message, and leave no login or database behind;
#   - with it free: the run ends with result 0, its Typ 30 is in the PostgreSQL row, and the
#     section's last lines leave no process, login or database behind.
# Usage: readme_postgresql_test.sh BUILD_DIR PORT. Exit 77 (skipped, with the reason) when not
# root (the section's first lines install packages) or when 127.0.0.1:5010 is taken.
set -euo pipefail
build=$(cd "$1" && pwd)
port=${2:?missing port}
repo=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "skipped: README's PostgreSQL section is written for root (apt-get, runuser)"
  exit 77
fi
port_taken() { (exec 3<>/dev/tcp/127.0.0.1/5010) 2>/dev/null; }
if port_taken; then
  echo "skipped: something listens on 127.0.0.1:5010 already (a demo simulator?)"
  exit 77
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
pgdir=/tmp/kestrov-readme-pg-$port
walk_pid=
blocker_pid=
walk=
fail() {
  echo "FAIL: $*"
  for f in section.sh $walk; do
    [ -f "$tmp/$f" ] && { echo "--- $f"; cat "$tmp/$f"; }
  done
  exit 1
}
cleanup() {
  # Whatever a walk left running (its background simulator, should it have stopped early).
  if [ -n "$walk_pid" ]; then kill -- "-$walk_pid" 2>/dev/null || true; fi
  if [ -n "$blocker_pid" ]; then kill "$blocker_pid" 2>/dev/null || true; fi
  sh "$repo/tests/pg/pg_fixture.sh" stop "$pgdir" "$port" || true
  rm -rf "$tmp"
}
trap cleanup EXIT

sh "$repo/tests/pg/pg_fixture.sh" start "$pgdir" "$port" >/dev/null
on_server() {
  runuser -u postgres -- psql -X -q -At -h "$pgdir" -p "$port" -d postgres -c "$1"
}
# The section's login and database, as the server lists them ("" when neither is there).
leftovers() {
  on_server "SELECT string_agg(name, ' ') FROM (SELECT rolname AS name FROM pg_roles WHERE
             rolname = 'kavrimon' UNION ALL SELECT datname FROM pg_database WHERE
             datname = 'kestrov') AS left_over"
}

# The section's command lines: its indented blocks, from its heading to the next one.
awk '/^## Using PostgreSQL$/ {on = 1; next} /^## / {on = 0} on && /^    / {sub(/^    /, ""); print}' \
  "$repo/README.md" >"$tmp/section.sh"
[ -s "$tmp/section.sh" ] || fail "no command lines under \"## Using PostgreSQL\""

mkdir -p "$tmp/repo"
ln -s "$repo/db" "$tmp/repo/db"
ln -s "$build" "$tmp/repo/build"

# One walk in a clean shell: nothing of this environment but the server's address, in a process
# group of its own so that whatever it leaves running can be found and ended. Bounded: a section
# that waits for ever fails here. Sets walk_status.
walk_section() {
  walk=$1
  rm -rf "$tmp/home"
  mkdir -p "$tmp/home"
  (cd "$tmp/repo" &&
    exec setsid env -i HOME="$tmp/home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 PGHOST="$pgdir" PGPORT="$port" timeout -k 5 120 bash -e "$tmp/section.sh") \
    >"$tmp/$walk" 2>&1 &
  walk_pid=$!
  walk_status=0
  wait "$walk_pid" || walk_status=$?
  [ "$walk_status" != 124 ] || fail "the section's lines did not end within 120 s"
}

# --- Port 5010 taken: the section stops at its check, before it makes anything ---------------
"$build/kestrov-termsim" --listen 127.0.0.1 --port 5010 --ready-file "$tmp/blocker.ready" \
  >/dev/null 2>&1 &
blocker_pid=$!
for _ in $(seq 100); do [ -f "$tmp/blocker.ready" ] && break; sleep 0.1; done
[ -f "$tmp/blocker.ready" ] || fail "this test's own simulator did not start on 127.0.0.1:5010"
started=$SECONDS
walk_section taken.out
[ "$walk_status" != 0 ] || fail "with 127.0.0.1:5010 taken the section's lines ended well"
grep -q '^127.0.0.1:5010 is taken: stop what listens there first$' "$tmp/taken.out" ||
  fail "no message that 127.0.0.1:5010 is taken"
[ $((SECONDS - started)) -lt 30 ] || fail "the taken port was found only after $((SECONDS - started)) s"
[ -z "$(leftovers)" ] || fail "the stopped walk left on the server: $(leftovers)"
pgrep -g "$walk_pid" >/dev/null && fail "the stopped walk left processes: $(pgrep -g "$walk_pid" -a)"
walk_pid=
kill "$blocker_pid"
wait "$blocker_pid" 2>/dev/null || true
blocker_pid=
for _ in $(seq 50); do port_taken || break; sleep 0.1; done

# --- Port 5010 free: the whole section, and nothing of it left afterwards ---------------------
walk_section free.out
[ "$walk_status" = 0 ] || fail "the section's lines ended with $walk_status"
grep -q '^result code: 0$' "$tmp/free.out" || fail "no 'result code: 0' printed"
# The row as psql prints it: TrmNam | TrmDtd | TrmDbe | TrmDnm | TrmDtp | TrmDst | TrmDpg | TrmDac.
row=$(awk -F'|' '{for (i = 1; i <= NF; i++) gsub(/^ +| +$/, "", $i)}
                 $1 == "127.0.0.1" {print $3 "|" $5 "|" $6 "|" $8}' "$tmp/free.out")
[ "$row" = "demo|30||0" ] || fail "terminal row: $row"
[ -z "$(leftovers)" ] || fail "the section's last lines left on the server: $(leftovers)"
if pgrep -g "$walk_pid" >/dev/null; then
  fail "the section's last lines left processes: $(pgrep -g "$walk_pid" -a)"
fi
walk_pid=
port_taken && fail "something still listens on 127.0.0.1:5010 after the section"
echo "README's PostgreSQL section, word for word: stops at once on a taken port; result 0 and" \
  "the row on a free one, then no simulator, login or database left"
