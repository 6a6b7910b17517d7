#!/usr/bin/env bash
# The presentation download's own cost: a welcome board (Typ 5) of many long text rows, against
# the archiver's time on the same files, and the peak memory of the run.
#
#   bench/presentation_bench.sh [ROWS] [ROUNDS]      (defaults: 10000 rows of 400 characters, 3)
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-termsim and
# kestrov-ini. Needs GNU time (/usr/bin/time), sqlite3, zip and the SQLite ODBC driver. The
# simulated terminal listens on TERMINAL_ADDR (default 127.61.0.2) port 5010. KEEP_WORK=1 keeps
# the installation it lays out (for a look at its log and files).
set -euo pipefail

ROWS=${1:-10000}
ROUNDS=${2:-3}
TERMINAL_ADDR=${TERMINAL_ADDR:-127.61.0.2}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$SCRIPT_DIR/.." && pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-$SCRIPT_DIR/../build}" && pwd)
KESTROV=$BUILD_DIR/kestrov
TERMSIM=$BUILD_DIR/kestrov-termsim
INI=$BUILD_DIR/kestrov-ini
for tool in "$KESTROV" "$TERMSIM" "$INI"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 1; }
done
ZIP=$(command -v zip) || { echo "zip missing: apt-get install zip" >&2; exit 1; }
ODBC_DRIVER=$(find /usr/lib /usr/local/lib -name libsqlite3odbc.so -print -quit 2>/dev/null)
[[ -n $ODBC_DRIVER ]] || { echo "SQLite ODBC driver missing" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrov-pbench.XXXXXX")
SIM_PID=
SHM_DB=
cleanup() {
  [[ -n $SHM_DB ]] && rm -f "$SHM_DB"
  [[ -n ${KEEP_WORK:-} ]] && { echo "kept $WORK"; return; }
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/Files" "$WORK/Quarvelon_php/log" "$WORK/zusatzmodule/welcomeboard" \
         "$WORK/bin/kestrov" "$WORK/odbc" "$WORK/db" "$WORK/out" "$WORK/store"
ln -s "$ZIP" "$WORK/bin/zip"
MODULES=$WORK/zusatzmodule/welcomeboard
printf 'module' >"$MODULES/board.exc"
OUT=$WORK/out

DB=$WORK/db/kestrov.db
sqlite3 "$DB" <"$REPO/db/schema/sqlite.sql"
sqlite3 "$DB" "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$TERMINAL_ADDR', '20000101000000', 0);
  INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');"
printf '[SQLite3]\nDriver=%s\n' "$ODBC_DRIVER" >"$WORK/odbc/odbcinst.ini"
printf '[kestrov_pbench]\nDriver=SQLite3\nDatabase=%s\nTimeout=5000\nNoCreat=1\n' "$DB" \
  >"$WORK/odbc/odbc.ini"
"$INI" write "$WORK/Files/Quarvelon.Ini" LOGIN=bench PASS=bench DB_SYSTEM=SQLite \
  NET8=kestrov_pbench >/dev/null

# board NAME ROWS: a welcome board of ROWS rows of 400 characters with characters to escape.
board() {
  sqlite3 "$DB" "INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag)
      VALUES ('$1', 5, '$TERMINAL_ADDR', '2020-12-07', '2020-12-09', '2020-01-01 08:00:00',
              '2020-01-01 17:00:00', 2);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
    INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
      SELECT '$1', 5, i, substr(printf('%d: A<B & C+D 100%% ', i) ||
                                 lower(hex(randomblob(200))), 1, 400), 'center' FROM n;"
}

now_ns() { date +%s%N; }
seconds_since() { awk -v ns=$(($(now_ns) - $1)) 'BEGIN { printf "%.4f", ns / 1e9 }'; }

start_sim() {
  rm -f "$OUT/sim.ready"
  "$TERMSIM" --listen "$TERMINAL_ADDR" --port 5010 --once --store "$WORK/store" \
    --has-module board.exc --ready-file "$OUT/sim.ready" >/dev/null &
  SIM_PID=$!
  for _ in $(seq 200); do [[ -f $OUT/sim.ready ]] && return 0; sleep 0.02; done
  echo "the simulator does not listen on $TERMINAL_ADDR:5010 (set TERMINAL_ADDR)" >&2
  exit 1
}
stop_sim() { wait "$SIM_PID"; SIM_PID=; }

# run_typ5 NAME PROFILE: one download; appends "seconds rss_kb cpu_seconds" to $OUT/NAME (the CPU
# time includes the archiver's, which the run waits for).
run_typ5() {
  start_sim
  local start
  start=$(now_ns)
  (cd "$WORK/bin/kestrov" && ODBCSYSINI=$WORK/odbc ODBCINI=$WORK/odbc/${ODBC_FILE:-odbc.ini} \
    KESTROV_RESULT_FILE=$OUT/result /usr/bin/time -f "%M %U %S" -o "$OUT/rss" \
    "$KESTROV" bench "$TERMINAL_ADDR" 5 "$2" '../../zusatzmodule/welcomeboard/board.exc' '*NONE' \
    >/dev/null)
  echo "$(seconds_since "$start") $(tail -n1 "$OUT/rss" | awk '{ printf "%s %.2f", $1, $2 + $3 }')" \
    >>"$OUT/$1"
  stop_sim
  [[ $(cat "$OUT/result") == 0 ]] || { echo "Typ 5 run failed: $(cat "$OUT/result")" >&2; exit 2; }
}
# zip_same NAME: the archiver alone on the files the run left, as the run calls it; appends
# "seconds cpu_seconds".
zip_same() {
  rm -f "$OUT/same.prf"
  local start
  start=$(now_ns)
  (cd "$WORK/bin/kestrov" && /usr/bin/time -f "%U %S" -o "$OUT/zipcpu" "$ZIP" -j "$OUT/same.prf" \
    "$MODULES/board.txt" "$MODULES/ExtPres.Tim" >/dev/null)
  echo "$(seconds_since "$start") $(awk '{ printf "%.2f", $1 + $2 }' "$OUT/zipcpu")" >>"$OUT/$1"
}
best() { sort -n "$OUT/$1" | head -n1 | cut -d' ' -f1; }
best_cpu() { sort -k"$2",''"$2"n "$OUT/$1" | head -n1 | cut -d' ' -f"$2"; }
peak() { sort -k2,2n "$OUT/$1" | tail -n1 | cut -d' ' -f2; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

board Tiny 1
board Board "$ROWS"
board Double $((2 * ROWS))
# Interleaved rounds, so that a noisy neighbour hurts every figure alike; the best round counts.
for ((round = 1; round <= ROUNDS; round++)); do
  run_typ5 tiny Tiny
  zip_same zip_tiny
  run_typ5 typ5 Board
  zip_same zip
done
TEXT_BYTES=$(stat -c %s "$MODULES/board.txt")
for ((round = 1; round <= ROUNDS; round++)); do
  run_typ5 typ5_double Double
  zip_same zip_double
done
TEXT_DOUBLE=$(stat -c %s "$MODULES/board.txt")
# The same two boards with the database on /dev/shm: a transfer writes its progress as twenty
# committed row updates, and on disk each waits for its sync.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  SHM_DB=$(mktemp /dev/shm/kestrov-pbench.XXXXXX)
  cp "$DB" "$SHM_DB"
  printf '[kestrov_pbench]\nDriver=SQLite3\nDatabase=%s\nTimeout=5000\nNoCreat=1\n' "$SHM_DB" \
    >"$WORK/odbc/shm.ini"
  for ((round = 1; round <= ROUNDS; round++)); do
    ODBC_FILE=shm.ini run_typ5 tiny_shm Tiny
    ODBC_FILE=shm.ini run_typ5 typ5_shm Board
  done
fi

T_RUN=$(best typ5)
T_ZIP=$(best zip)
OWN=$(calc "$T_RUN - $T_ZIP")
FIXED=$(calc "$(best tiny) - $(best zip_tiny)")
GROWN=$(calc "$OWN - $FIXED")
OWN2=$(calc "$(best typ5_double) - $(best zip_double)")
GROWN2=$(calc "$OWN2 - $FIXED")
CPU_OWN=$(calc "$(best_cpu typ5 3) - $(best_cpu zip 2)" 2)
LIMIT_KB=$(( (3 * TEXT_BYTES + 10 * 1024 * 1024) / 1024 ))
echo
echo "welcome board (Typ 5): $ROWS rows of 400 characters, content text $TEXT_BYTES bytes;" \
  "best of $ROUNDS rounds"
echo "  whole run $T_RUN s; the archiver alone on the same files $T_ZIP s"
echo "  the run beyond the archiver: $OWN s = $(calc "$OWN / $T_ZIP" 2) x the archiver"
echo "    of it the same for every board (a 1-row board: start, login, connection, the terminal's"
echo "    replies, the committed row writes): $FIXED s"
echo "    the part that grows with the text (rows, file, package transfer): $GROWN s" \
  "= $(calc "$GROWN / $T_ZIP" 2) x the archiver  (target < 0.5)"
echo "  CPU of the run beyond the archiver's: $CPU_OWN s (archiver $(best_cpu zip 2) s)"
echo "  $((2 * ROWS)) rows ($TEXT_DOUBLE bytes): the growing part $GROWN2 s =" \
  "$(calc "$GROWN2 / $GROWN" 2) x the $ROWS-row figure (linear: about 2)"
if [[ -n $SHM_DB ]]; then
  GROWN_SHM=$(calc "$(best typ5_shm) - $T_ZIP - ($(best tiny_shm) - $(best zip_tiny))")
  echo "  database on /dev/shm: whole run $(best typ5_shm) s, 1-row board $(best tiny_shm) s;" \
    "the growing part $GROWN_SHM s = $(calc "$GROWN_SHM / $T_ZIP" 2) x the archiver"
fi
echo "  peak RSS $(peak typ5) KB  (target < 3 x text + 10 MiB = $LIMIT_KB KB)"

# --- All customer designs (Typ 50): the cost per entry against a single Typ 5 run ---------------
# Welcome boards E1 ... E50 of ENTRY_ROWS rows each, open-ended, all for this terminal. A Typ 50
# run over 1, 10 and 50 of them; each entry opens its own connection and builds its own package.
ENTRY_ROWS=${ENTRY_ROWS:-100}
entries() {  # entries FROM TO
  for ((e = $1; e <= $2; e++)); do
    sqlite3 "$DB" "INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag)
        VALUES ('E$e', 5, '$TERMINAL_ADDR', 'board.file', '2020-01-01', NULL, '2020-01-01 08:00:00',
                '2020-01-01 17:00:00', 1);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRY_ROWS)
      INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
        SELECT 'E$e', 5, i, substr(printf('%d: ', i) || lower(hex(randomblob(200))), 1, 400), 'left'
        FROM n;"
  done
}
sqlite3 "$DB" "INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt) VALUES ('board.file', 5, 'board')"
# run_typ50 NAME: one Typ 50 run against a simulator that serves every connection.
run_typ50() {
  rm -f "$OUT/sim.ready"
  "$TERMSIM" --listen "$TERMINAL_ADDR" --port 5010 --discard --has-module board.exc \
    --ready-file "$OUT/sim.ready" >/dev/null &
  SIM_PID=$!
  for _ in $(seq 200); do [[ -f $OUT/sim.ready ]] && break; sleep 0.02; done
  local start
  start=$(now_ns)
  (cd "$WORK/bin/kestrov" && ODBCSYSINI=$WORK/odbc ODBCINI=$WORK/odbc/odbc.ini \
    KESTROV_RESULT_FILE=$OUT/result "$KESTROV" bench "$TERMINAL_ADDR" 50 x x '*NONE' >/dev/null)
  echo "$(seconds_since "$start")" >>"$OUT/$1"
  kill "$SIM_PID"
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
  [[ $(cat "$OUT/result") == 0 ]] || { echo "Typ 50 run failed: $(cat "$OUT/result")" >&2; exit 2; }
}
entries 1 1
for ((round = 1; round <= ROUNDS; round++)); do
  run_typ5 single E1
  run_typ50 all1
done
entries 2 10
for ((round = 1; round <= ROUNDS; round++)); do run_typ50 all10; done
entries 11 50
for ((round = 1; round <= ROUNDS; round++)); do run_typ50 all50; done
grep -c 'Download Kundendesign: board.exc' "$WORK/Quarvelon_php/log/ZoraRirmLog.txt" >/dev/null ||
  { echo "Typ 50 downloaded nothing" >&2; exit 2; }
T_SINGLE=$(best single)
echo
echo "all customer designs (Typ 50), welcome boards of $ENTRY_ROWS rows, best of $ROUNDS rounds"
echo "  a single Typ 5 run of one of them: $T_SINGLE s"
for n in 1 10 50; do
  t=$(best "all$n")
  echo "  $n entries: $t s, $(calc "$t / $n" 4) s per entry = $(calc "$t / $n / $T_SINGLE" 2) x" \
    "the single run  (target <= 1.2)"
done
