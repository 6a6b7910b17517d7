#!/usr/bin/env bash
# Throughput of the file digest and the transfer checksum against md5sum, and the time of a whole
# application download (Typ 1) against md5sum plus a bare 512-byte sender, all measured in one
# run on one file, with the peak resident memory of each program.
#
#   bench/run_bench.sh [SIZE_MIB] [ROUNDS]      (defaults: 256 MiB, 5 rounds)
#
# At the end it runs bench/presentation_bench.sh (PRESENTATION_ROWS rows, default 10000).
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-termsim,
# kestrov-ini, kestrov-bench, kestrov-plain-sender and kestrov-bench-sink (configure with
# -DKESTROV_BENCH=ON). Needs GNU time as /usr/bin/time (Debian package "time"), sqlite3 and the
# SQLite ODBC driver (libsqliteodbc). BIG_MIB (default 2 * SIZE_MIB, 0 = skip) is the size of a
# second file whose download is run once, to show that the memory does not grow with the file.
# The simulated terminal listens on TERMINAL_ADDR (default 127.61.0.1) port 5010.
# TMPDIR decides where the installation (and its database) lives.
set -euo pipefail

SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
BIG_MIB=${BIG_MIB:-$((2 * SIZE_MIB))}
TERMINAL_ADDR=${TERMINAL_ADDR:-127.61.0.1}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$SCRIPT_DIR/.." && pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-$SCRIPT_DIR/../build}" && pwd)
BENCH=$BUILD_DIR/kestrov-bench
SENDER=$BUILD_DIR/kestrov-plain-sender
SINK=$BUILD_DIR/kestrov-bench-sink
KESTROV=$BUILD_DIR/kestrov
TERMSIM=$BUILD_DIR/kestrov-termsim
INI=$BUILD_DIR/kestrov-ini

for tool in "$BENCH" "$SENDER" "$SINK" "$KESTROV" "$TERMSIM" "$INI"; do
  [[ -x $tool ]] || { echo "missing $tool (build the bench targets)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time missing: apt-get install time" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing: apt-get install sqlite3" >&2; exit 1; }
ODBC_DRIVER=$(find /usr/lib /usr/local/lib -name libsqlite3odbc.so -print -quit 2>/dev/null)
[[ -n $ODBC_DRIVER ]] || { echo "SQLite ODBC driver missing: apt-get install libsqliteodbc" >&2; exit 1; }

# The work directory is a complete installation: the file to load is in Files, the program
# runs in bin/kestrov, the database sits in db.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrov-bench.XXXXXX")
SINK_PID=
SIM_PID=
SHM_DB=
cleanup() {
  [[ -n $SINK_PID ]] && kill "$SINK_PID" 2>/dev/null || true
  [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null || true
  [[ -n $SHM_DB ]] && rm -f "$SHM_DB"
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/Files" "$WORK/Quarvelon_php/log" "$WORK/zusatzmodule" "$WORK/bin/kestrov" \
         "$WORK/odbc" "$WORK/db" "$WORK/out"
OUT=$WORK/out

# The digest covers the lower-cased name as well; the mixed case checks that.
FILE=$WORK/Files/Bench.BIN
BYTES=$((SIZE_MIB * 1024 * 1024))
echo "creating $SIZE_MIB MiB test file in $WORK"
head -c "$BYTES" /dev/urandom >"$FILE"
cat "$FILE" >/dev/null  # all programs read from the page cache

now_ns() { date +%s%N; }
seconds_since() { awk -v ns=$(($(now_ns) - $1)) 'BEGIN { printf "%.6f", ns / 1e9 }'; }

# measure NAME CMD...: runs CMD once, appends "seconds rss_kb cpu_seconds" to $OUT/NAME.times
# and leaves CMD's standard output in $OUT/NAME.out.
measure() {
  local name=$1
  shift
  local start
  start=$(now_ns)
  /usr/bin/time -f "%M %U %S" -o "$OUT/$name.rss" "$@" >"$OUT/$name.out"
  echo "$(seconds_since "$start") $(tail -n1 "$OUT/$name.rss" |
    awk '{ printf "%s %.2f", $1, $2 + $3 }')" >>"$OUT/$name.times"
}

# Interleaved rounds, so that a noisy neighbour hurts every program alike; the best round counts.
for ((round = 1; round <= ROUNDS; round++)); do
  measure md5sum md5sum "$FILE"
  measure digest "$BENCH" digest "$FILE"
  measure crc "$BENCH" crc "$FILE"
done

best() { sort -n "$OUT/$1.times" | head -n1 | cut -d' ' -f1; }
median() { sort -n "$OUT/$1.times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak_rss() { sort -k2,2n "$OUT/$1.times" | tail -n1 | cut -d' ' -f2; }
mbps() { awk -v b="$BYTES" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The digest must be MD5 over the lower-cased name followed by the content.
expected=$( { printf '%s' "bench.bin"; cat "$FILE"; } | md5sum | cut -c1-32 | tr 'a-f' 'A-F')
DIGEST=$(cut -d' ' -f1 "$OUT/digest.out")
CRC=$(cut -d' ' -f1 "$OUT/crc.out")
if [[ $DIGEST != "$expected" ]]; then
  echo "DIGEST MISMATCH: got $DIGEST, expected $expected" >&2
  exit 2
fi

T_MD5=$(best md5sum)
T_DIG=$(best digest)
T_CRC=$(best crc)
echo
echo "file: $SIZE_MIB MiB ($BYTES bytes), $ROUNDS rounds, best (median) wall time, MB = 10^6 bytes"
printf '%-22s %9s s (%s s)  %8s MB/s  peak RSS %6s KB\n' \
  "md5sum" "$T_MD5" "$(median md5sum)" "$(mbps "$T_MD5")" "$(peak_rss md5sum)" \
  "FileDigest" "$T_DIG" "$(median digest)" "$(mbps "$T_DIG")" "$(peak_rss digest)" \
  "Crc16Block (1 MiB rd)" "$T_CRC" "$(median crc)" "$(mbps "$T_CRC")" "$(peak_rss crc)"
echo "FileDigest / md5sum throughput: $(ratio "$T_MD5" "$T_DIG")  (target >= 0.95)"
echo "Crc16Block / md5sum throughput: $(ratio "$T_MD5" "$T_CRC")  (target >= 2)"
echo "digest $DIGEST, crc $CRC"

# --- The installation for the Typ 1 runs -------------------------------------------------------
# A SQLite database reached through a private ODBC data source (nothing in /etc is touched),
# the enciphered configuration file, and the terminal's row.
sqlite3 "$WORK/db/kestrov.db" <"$REPO/db/schema/sqlite.sql"
sqlite3 "$WORK/db/kestrov.db" \
  "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$TERMINAL_ADDR', '20000101000000', 0);
   INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');"
printf '[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=%s\n' "$ODBC_DRIVER" \
  >"$WORK/odbc/odbcinst.ini"
# data_source NAME DATABASE: an ODBC data source with the driver's default synchronisation.
data_source() { printf '[%s]\nDriver=SQLite3\nDatabase=%s\nTimeout=5000\nNoCreat=1\n' "$1" "$2"; }
data_source kestrov_bench "$WORK/db/kestrov.db" >"$WORK/odbc/odbc.ini"
"$INI" write "$WORK/Files/Quarvelon.Ini" LOGIN=bench PASS=bench DB_SYSTEM=SQLite \
  NET8=kestrov_bench >/dev/null

# typ1 NAME QUELLDATEI [ODBCINI]: measures one application download, started as the
# installation starts it.
typ1() {
  (cd "$WORK/bin/kestrov" && export ODBCSYSINI=$WORK/odbc ODBCINI=${3:-$WORK/odbc/odbc.ini} &&
   measure "$1" "$KESTROV" bench "$TERMINAL_ADDR" 1 x "$2" '*NONE')
}

# The simulated terminal discards what it receives but still computes the CRC and the digest of
# every byte, as a terminal does. A fresh one serves each download, under GNU time for its CPU.
# start_sim NAME: starts it and waits until it listens; stop_sim: waits for it to end.
start_sim() {
  SIM_NAME=$1
  rm -f "$OUT/sim.ready" "$OUT/$SIM_NAME.simlog"  # the simulator appends to its log
  /usr/bin/time -f "%U %S" -o "$OUT/$SIM_NAME.simcpu" "$TERMSIM" --listen "$TERMINAL_ADDR" \
    --port 5010 --once --discard --log "$OUT/$SIM_NAME.simlog" --ready-file "$OUT/sim.ready" \
    >/dev/null &
  SIM_PID=$!
  for _ in $(seq 200); do [[ -f $OUT/sim.ready ]] && return 0; sleep 0.02; done
  echo "the simulator does not listen on $TERMINAL_ADDR:5010 (set TERMINAL_ADDR)" >&2
  exit 1
}
# Appends the simulator's "cpu_seconds receive_seconds" to $OUT/NAME.sim.
stop_sim() {
  wait "$SIM_PID"
  SIM_PID=
  local cpu receive
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$OUT/$SIM_NAME.simcpu")
  receive=$(sed -n 's/.* bytes received in \([0-9.]*\) s$/\1/p' "$OUT/$SIM_NAME.simlog" | tail -n1)
  grep -q 'transfer of ".*" complete' "$OUT/$SIM_NAME.simlog" ||
    { echo "$SIM_NAME: the simulator did not accept the file" >&2; exit 2; }
  echo "$cpu $receive" >>"$OUT/$SIM_NAME.sim"
}

start_sink() {
  "$SINK" 127.0.0.1 0 >"$OUT/sink.out" &
  SINK_PID=$!
  for _ in $(seq 100); do grep -q '^PORT ' "$OUT/sink.out" 2>/dev/null && break; sleep 0.05; done
  SINK_PORT=$(awk '/^PORT / { print $2 }' "$OUT/sink.out")
  [[ -n $SINK_PORT ]] || { echo "receiver did not start" >&2; exit 1; }
}
stop_sink() {
  wait "$SINK_PID"
  SINK_PID=
  local received
  received=$(awk '/^BYTES / { print $2 }' "$OUT/sink.out")
  [[ $received == "$BYTES" ]] || { echo "receiver got $received of $BYTES bytes" >&2; exit 2; }
}

# --- Whole download: Typ 1 against md5sum + plain 512-byte sender -----------------------------
# The baseline that counts sends into the same simulator as the Typ 1 run: the same receiver,
# doing the same work per byte (CRC and MD5) and answering the same conversation (login, BEGIN,
# the bytes, END with its 250), so the ratio shows what the program adds, not what the receiver
# costs. The digest and the checksum it announces come from the first part; md5sum stands for
# the digest's cost. The same baseline into a bare sink is measured alongside: the difference is
# what the receiver's checks cost on this machine.
QUELL='..\..\Files\Bench.BIN'
for ((round = 1; round <= ROUNDS; round++)); do
  start_sink
  measure plain_sink bash -c 'md5sum "$1" >/dev/null && "$2" 127.0.0.1 "$3" "$1"' _ \
    "$FILE" "$SENDER" "$SINK_PORT"
  stop_sink

  start_sim plain_sim
  measure plain_sim bash -c 'md5sum "$1" >/dev/null && "$2" "$3" 5010 "$1" "$4" "$5"' _ \
    "$FILE" "$SENDER" "$TERMINAL_ADDR" "$DIGEST" "$CRC"
  stop_sim

  start_sim typ1
  typ1 typ1 "$QUELL"
  stop_sim
done

row=$(sqlite3 -separator ' ' "$WORK/db/kestrov.db" \
  "SELECT TrmDst, TrmDpg FROM KVR1140TRM WHERE TrmNam = '$TERMINAL_ADDR'")
[[ $row == "0 100" ]] || { echo "terminal row after Typ 1: status/progress $row, expected 0 100" >&2; exit 2; }

# fastest NAME: the round with the shortest wall time, as "seconds rss cpu sim_cpu receive".
fastest() { paste -d' ' "$OUT/$1.times" "$OUT/$1.sim" | sort -n | head -n1; }
# receive_load NAME DIGEST_SECONDS: in the fastest round, what the sender (less the digest,
# which comes before the receive) and the simulator used of the machine during the receive.
receive_load() {
  fastest "$1" | awk -v d="$2" -v cores="$(nproc)" '{
    sender = $3 - d; if (sender < 0) sender = 0
    printf "receive %.3f s; CPU: sender about %.2f s, simulator %.2f s (%.0f%% of one core);", $5, sender, $4, 100 * $4 / $5
    printf " %.1f of %d cores busy", (sender + $4) / $5, cores }'
}
# phases NAME: from the simulator's log of the last run, the time from the connection to the
# BEGIN command (start-up of the conversation and the digest), the receive, and from the last
# byte to the 250 reply.
phases() {
  awk -F'[ :]' '
    function t(h, m, s) { return h * 3600 + m * 60 + s }
    / connection from / { c = t($1, $2, $3) }
    /<- DOWNLOADPGM BEGIN/ { b = t($1, $2, $3) }
    / bytes received in / { r = t($1, $2, $3) }
    /-> 250 / { e = t($1, $2, $3) }
    END { printf "connection to BEGIN %.3f s, receive %.3f s, last byte to 250 %.3f s", b - c, r - b, e - r }
  ' "$OUT/$1.simlog"
}

T_SINK=$(best plain_sink)
T_PLAIN=$(best plain_sim)
T_TYP1=$(best typ1)
echo
echo "whole download of $SIZE_MIB MiB, $ROUNDS rounds, best (median) wall time"
printf '%-38s %9s s (%s s)  %8s MB/s  peak RSS %6s KB\n' \
  "md5sum + plain sender -> sink" "$T_SINK" "$(median plain_sink)" "$(mbps "$T_SINK")" \
  "$(peak_rss plain_sink)" \
  "md5sum + plain sender -> simulator" "$T_PLAIN" "$(median plain_sim)" "$(mbps "$T_PLAIN")" \
  "$(peak_rss plain_sim)" \
  "kestrov Typ 1 -> simulator" "$T_TYP1" "$(median typ1)" "$(mbps "$T_TYP1")" "$(peak_rss typ1)"
echo "baseline: md5sum + plain sender into the same simulator (--discard) as the Typ 1 run"
echo "Typ 1 / baseline time: $(ratio "$T_TYP1" "$T_PLAIN")  (target <= 1.1; median" \
  "$(ratio "$(median typ1)" "$(median plain_sim)")," \
  "against the sink $(ratio "$T_TYP1" "$T_SINK"))"
echo "the simulator checks every byte (MD5 on a thread of its own, CRC on the receiving one);" \
  "the sink checks nothing"
echo "plain sender -> simulator, fastest round: $(receive_load plain_sim "$T_MD5")"
echo "Typ 1 -> simulator, fastest round:        $(receive_load typ1 "$T_DIG")"
echo "Typ 1 phases (last round): $(phases typ1)"

# --- Memory whatever the size; the cost of the progress commits --------------------------------
# The peak resident memory of the program must not follow the file's size: one download of a
# small file and, when BIG_MIB is not 0, of a larger one (the test file twice over).
head -c $((1024 * 1024)) "$FILE" >"$WORK/Files/Small.BIN"
start_sim small
typ1 small '..\..\Files\Small.BIN'
stop_sim
rss_line="1 MiB $(peak_rss small) KB, $SIZE_MIB MiB $(peak_rss typ1) KB"
if ((BIG_MIB > 0)); then
  big=$WORK/Files/Big.BIN
  : >"$big"
  for ((copied = 0; copied < BIG_MIB; copied += SIZE_MIB)); do cat "$FILE" >>"$big"; done
  truncate -s "${BIG_MIB}M" "$big"
  start_sim big
  typ1 big '..\..\Files\Big.BIN'
  stop_sim
  rss_line+=", $BIG_MIB MiB $(peak_rss big) KB"
  rm -f "$big"
fi
echo "kestrov peak RSS (GNU time, maximum resident set size): $rss_line  (target < 10240 KB)"

# Every progress step is a committed update of the terminal's row, twenty of them whatever the
# size, so the small file's download commits as often as the large one's; the same download
# with the database on /dev/shm (no disk syncs) shows what the commits cost. All the other runs
# keep the database in $WORK.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  SHM_DB=$(mktemp /dev/shm/kestrov-bench.XXXXXX)
  cp "$WORK/db/kestrov.db" "$SHM_DB"
  data_source kestrov_bench "$SHM_DB" >"$WORK/odbc/odbc_shm.ini"
  for ((round = 1; round <= ROUNDS; round++)); do
    start_sim small
    typ1 small_disk '..\..\Files\Small.BIN'
    stop_sim
    start_sim small
    typ1 small_shm '..\..\Files\Small.BIN' "$WORK/odbc/odbc_shm.ini"
    stop_sim
  done
  rm -f "$SHM_DB"
  SHM_DB=
  echo "commit cost: 1 MiB download (as many commits as the large one) with the database in" \
    "$WORK $(best small_disk) s, on /dev/shm $(best small_shm) s"
fi

# --- Presentations: a welcome board's own cost against the archiver's, and its memory -----------
BUILD_DIR=$BUILD_DIR bash "$SCRIPT_DIR/presentation_bench.sh" "${PRESENTATION_ROWS:-10000}" "$ROUNDS"
