#!/usr/bin/env bash
# What the SQLite data source's journal settings cost a run: the same runs against one database
# file, once with the SQLite ODBC driver's defaults (rollback journal, synchronous FULL) and once
# with the settings the installations use (JournalMode=WAL, SyncPragma=NORMAL).
#
#   bench/sqlite_commit_bench.sh [RUNS] [PARALLEL]      (defaults: 40 runs one after another,
#                                                        64 runs at once)
#
# For each setting it prints: the median wall time of one Typ 30 run (login, start mark, one
# question to the terminal, end mark: two commits), the disk synchronisations (fsync/fdatasync)
# one run makes and the time they take (strace) - once with the run alone on the file, once
# while another connection keeps it open, as the other runs of a fleet do - and PARALLEL runs at
# once (one terminal each, a Typ 30): their wall time, runs per second and how many did not end
# with 0. The simulator answers at once, so that the run's own costs show.
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-termsim and
# kestrov-ini. Needs sqlite3, the SQLite ODBC driver (libsqliteodbc) and strace. The database
# lives under TMPDIR (default /tmp), which should be a real disk for the figures to mean
# anything. The simulated terminals listen on 127.62.0.1 and the following addresses, port 5010.
set -euo pipefail

RUNS=${1:-40}
PARALLEL=${2:-64}
FIRST=127.62.0.1
. "$(dirname "$0")/bench_common.sh"
bench_require "$KESTROV" "$TERMSIM" "$INI" sqlite3 strace
bench_installation kestrov-sqlite-bench

# Terminal addresses: FIRST and the PARALLEL - 1 after it (within one /16 here).
address() { echo "127.62.$(( ($1 - 1) / 250 )).$(( ($1 - 1) % 250 + 1 ))"; }
[[ $PARALLEL -le 250 ]] || { echo "at most 250 runs at once" >&2; exit 1; }

bench_simulator "$PARALLEL" "$FIRST"
bench_login

# fresh_database EXTRA: a new database file with a row per terminal and the data source with
# the extra lines EXTRA.
fresh_database() {
  rm -f "$WORK/db/kestrov.db"*
  sqlite3 "$WORK/db/kestrov.db" <"$REPO/db/schema/sqlite.sql"
  {
    echo "INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');"
    for i in $(seq "$PARALLEL"); do
      echo "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$(address "$i")', '20000101000000', 0);"
    done
  } | sqlite3 "$WORK/db/kestrov.db"
  printf '[kestrov_bench]\nDriver=SQLite3\nDatabase=%s\nTimeout=30000\nNoCreat=1\n%s' \
    "$WORK/db/kestrov.db" "$1" >"$WORK/odbc/odbc.ini"
}

# run N: one Typ 30 run on terminal N with a result file of its own; prints its result code.
run() {
  (cd "$WORK/bin/kestrov" && KESTROV_RESULT_FILE=$WORK/out/result.$1 \
     "$KESTROV" bench "$(address "$1")" 30 x x '*NONE' >/dev/null 2>&1 || true)
  cat "$WORK/out/result.$1"
}

now() { date +%s.%N; }

# one_run_figures: the median wall time of RUNS runs one after another on terminal 1, and the
# disk synchronisations of one more run and the time spent in them (strace).
one_run_figures() {
  local times=() start end failed=0
  for _ in $(seq "$RUNS"); do
    start=$(now)
    [[ $(run 1) == 0 ]] || failed=$((failed + 1))
    end=$(now)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  local median syncs sync_ms
  median=$(printf '%s\n' "${times[@]}" | sort -g |
           awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] * 1000 }')
  (cd "$WORK/bin/kestrov" && KESTROV_RESULT_FILE=$WORK/out/result.strace \
     strace -f -c -e trace=fsync,fdatasync -o "$WORK/out/strace.txt" \
     "$KESTROV" bench "$(address 1)" 30 x x '*NONE' >/dev/null 2>&1 || true)
  syncs=$(awk '$NF ~ /^f(data)?sync$/ { n += $4 } END { print n + 0 }' "$WORK/out/strace.txt")
  sync_ms=$(awk '$NF ~ /^f(data)?sync$/ { s += $2 } END { printf "%.2f", s * 1000 }' "$WORK/out/strace.txt")
  printf '%7s ms (median of %d, %d failed), %d disk syncs (%s ms in them)' \
    "$median" "$RUNS" "$failed" "$syncs" "$sync_ms"
}

measure() {
  local label=$1 extra=$2
  fresh_database "$extra"
  run 1 >/dev/null  # the first run after a fresh file (journal mode switch, caches) is not counted
  printf '%-34s\n  one run, alone on the file:          %s\n' "$label" "$(one_run_figures)"
  # As in a fleet, where other runs keep the file open: here a reader that stays connected, so
  # that the run's end is not the last one's (which folds the WAL back into the file).
  # It reads its commands from a pipe and ends when the pipe is closed.
  rm -f "$WORK/out/reader.fifo" && mkfifo "$WORK/out/reader.fifo"
  sqlite3 -cmd 'SELECT count(*) FROM KVR1140TRM;' "$WORK/db/kestrov.db" \
    <"$WORK/out/reader.fifo" >/dev/null &
  local reader=$!
  exec 7>"$WORK/out/reader.fifo"
  sleep 0.3
  printf '  one run, another connection open:   %s\n' "$(one_run_figures)"
  exec 7>&-
  wait "$reader" || true
  # PARALLEL runs at once, one terminal each.
  local pids=() bad=0 wall start end
  start=$(now)
  for i in $(seq "$PARALLEL"); do run "$i" >"$WORK/out/parallel.$i" & pids+=($!); done
  wait "${pids[@]}"
  end=$(now)
  wall=$(echo "$end - $start" | bc -l)
  for i in $(seq "$PARALLEL"); do [[ $(cat "$WORK/out/parallel.$i") == 0 ]] || bad=$((bad + 1)); done
  printf '  %d runs at once:                    %.2f s, %.1f runs/s, %d not ending with 0; journal mode %s\n' \
    "$PARALLEL" "$wall" "$(echo "$PARALLEL / $wall" | bc -l)" "$bad" \
    "$(sqlite3 "$WORK/db/kestrov.db" 'PRAGMA journal_mode')"
}

echo "database under ${TMPDIR:-/tmp} ($(df --output=fstype "${TMPDIR:-/tmp}" | tail -n1)), $(nproc) cores"
measure "driver defaults (rollback, FULL)" ""
measure "JournalMode=WAL, SyncPragma=NORMAL" $'JournalMode=WAL\nSyncPragma=NORMAL\n'
