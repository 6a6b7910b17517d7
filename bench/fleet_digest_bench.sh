#!/usr/bin/env bash
# What an application download (Typ 1) of one large file costs per terminal when kestrov-fleet
# loads it onto many terminals: the CPU time (user + system) of kestrov-fleet and every run it
# starts, divided by the terminals. The runs share the file's digest through the digest cache
# beside the log ("kestrov-cache"), so the figure is given twice: with the cache emptied before
# the round and with the cache as the previous round left it.
#
#   bench/fleet_digest_bench.sh [SIZE_MIB] [TERMINALS] [PARALLEL]
#                               (defaults: 256 MiB, 20 terminals, 4 at once)
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-fleet,
# kestrov-termsim and kestrov-ini. Needs sqlite3, the SQLite ODBC driver, bc and GNU time. The
# simulated terminals (which check every byte and the digest) listen on 127.65.0.1 and the
# addresses after it, port 5010; their own CPU time is not counted.
set -euo pipefail

SIZE_MIB=${1:-256}
TERMINALS=${2:-20}
PARALLEL=${3:-4}
FIRST=127.65.0.1
. "$(dirname "$0")/bench_common.sh"
bench_require "$KESTROV" "$FLEET" "$TERMSIM" "$INI" sqlite3 bc /usr/bin/time
[[ $TERMINALS -le 250 ]] || { echo "at most 250 terminals" >&2; exit 1; }
bench_installation kestrov-digest-bench
work=$WORK/bin/kestrov

# The file is settled (old time stamps) as a program file waiting for its fleet is.
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/Files/Bench.app"
touch -d '2 hours ago' "$WORK/Files/Bench.app"
for i in $(seq "$TERMINALS"); do echo "127.65.0.$i"; done >"$WORK/terminals.txt"

bench_simulator "$TERMINALS" "$FIRST"
bench_login
sqlite3 "$WORK/db/kestrov.db" <"$REPO/db/schema/sqlite.sql"
{
  echo "INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');"
  while read -r t; do
    echo "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$t', '20000101000000', 0);"
  done <"$WORK/terminals.txt"
} | sqlite3 "$WORK/db/kestrov.db"
printf '[kestrov_bench]\nDriver=SQLite3\nDatabase=%s\nTimeout=30000\nNoCreat=1\nJournalMode=WAL\nSyncPragma=NORMAL\n' \
  "$WORK/db/kestrov.db" >"$WORK/odbc/odbc.ini"

# round: one kestrov-fleet round over the terminals; prints CPU ms per terminal, wall seconds
# and the runs that did not end with 0.
round() {
  local start end
  rm -f "$WORK/out/report.json"
  start=$(date +%s.%N)
  (cd "$work" && /usr/bin/time -f '%U %S' -o "$WORK/out/fleet.time" "$FLEET" \
     --terminals "$WORK/terminals.txt" --parallel "$PARALLEL" --report "$WORK/out/report.json" \
     -- bench 1 x '..\..\Files\Bench.app' '*NONE' >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  local bad
  bad=$(grep -vc '"result":0,' "$WORK/out/report.json" || true)
  awk -v n="$TERMINALS" -v wall="$(echo "$end - $start" | bc -l)" -v bad="$bad" \
    '{ printf "%8.1f ms CPU per terminal  %6.2f s wall  %d not 0", ($1 + $2) * 1000 / n, wall, bad }' \
    "$WORK/out/fleet.time"
}

echo "Typ 1 of a $SIZE_MIB MiB file over $TERMINALS terminals, $PARALLEL at once ($(nproc) cores)"
rm -rf "$WORK/Quarvelon_php/log/kestrov-cache"
printf '  digest cache empty       %s\n' "$(round)"
printf '  digest cache kept        %s\n' "$(round)"
