#!/usr/bin/env bash
# Throughput of the file digest and the transfer checksum against md5sum, measured in one run
# on one file, with the peak resident memory of each program.
#
#   bench/run_bench.sh [SIZE_MIB] [ROUNDS]      (defaults: 256 MiB, 5 rounds)
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov-bench,
# kestrov-plain-sender and kestrov-bench-sink (configure with -DKESTROV_BENCH=ON).
# Needs GNU time as /usr/bin/time (Debian package "time").
set -euo pipefail

SIZE_MIB=${1:-256}
ROUNDS=${2:-5}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${BUILD_DIR:-$SCRIPT_DIR/../build}
BENCH=$BUILD_DIR/kestrov-bench
SENDER=$BUILD_DIR/kestrov-plain-sender
SINK=$BUILD_DIR/kestrov-bench-sink

for tool in "$BENCH" "$SENDER" "$SINK"; do
  [[ -x $tool ]] || { echo "missing $tool (build the bench targets)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time missing: apt-get install time" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrov-bench.XXXXXX")
SINK_PID=
cleanup() {
  [[ -n $SINK_PID ]] && kill "$SINK_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The digest covers the lower-cased name as well; the mixed case checks that.
FILE=$WORK/Bench.BIN
BYTES=$((SIZE_MIB * 1024 * 1024))
echo "creating $SIZE_MIB MiB test file in $WORK"
head -c "$BYTES" /dev/urandom >"$FILE"
cat "$FILE" >/dev/null  # all programs read from the page cache

now_ns() { date +%s%N; }

# measure NAME CMD...: runs CMD once, appends "seconds rss_kb" to $WORK/NAME.times and leaves
# CMD's standard output in $WORK/NAME.out.
measure() {
  local name=$1
  shift
  local start end
  start=$(now_ns)
  /usr/bin/time -f "%M" -o "$WORK/$name.rss" "$@" >"$WORK/$name.out"
  end=$(now_ns)
  echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') $(tail -n1 "$WORK/$name.rss")" \
    >>"$WORK/$name.times"
}

# Interleaved rounds, so that a noisy neighbour hurts every program alike; the best round counts.
for ((round = 1; round <= ROUNDS; round++)); do
  measure md5sum md5sum "$FILE"
  measure digest "$BENCH" digest "$FILE"
  measure crc "$BENCH" crc "$FILE"
done

best() { sort -n "$WORK/$1.times" | head -n1 | cut -d' ' -f1; }
median() { sort -n "$WORK/$1.times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak_rss() { sort -k2,2n "$WORK/$1.times" | tail -n1 | cut -d' ' -f2; }
mbps() { awk -v b="$BYTES" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The digest must be MD5 over the lower-cased name followed by the content.
expected=$( { printf '%s' "bench.bin"; cat "$FILE"; } | md5sum | cut -c1-32 | tr 'a-f' 'A-F')
got=$(cut -d' ' -f1 "$WORK/digest.out")
if [[ $got != "$expected" ]]; then
  echo "DIGEST MISMATCH: got $got, expected $expected" >&2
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
echo "digest $got, crc $(cut -d' ' -f1 "$WORK/crc.out")"

# --- Whole download: md5sum + plain 512-byte sender into a discarding receiver ---------------
echo
SINK_OUT=$WORK/sink.out
"$SINK" 127.0.0.1 0 >"$SINK_OUT" &
SINK_PID=$!
for _ in $(seq 100); do grep -q '^PORT ' "$SINK_OUT" 2>/dev/null && break; sleep 0.05; done
PORT=$(awk '/^PORT / { print $2 }' "$SINK_OUT")
[[ -n $PORT ]] || { echo "receiver did not start" >&2; exit 1; }
start=$(now_ns)
/usr/bin/time -f "%M" -o "$WORK/plain.rss" bash -c \
  'md5sum "$1" >/dev/null && "$2" 127.0.0.1 "$3" "$1" >/dev/null' _ "$FILE" "$SENDER" "$PORT"
end=$(now_ns)
wait "$SINK_PID"
SINK_PID=
T_PLAIN=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }')
received=$(awk '/^BYTES / { print $2 }' "$SINK_OUT")
[[ $received == "$BYTES" ]] || { echo "receiver got $received of $BYTES bytes" >&2; exit 2; }
printf '%-22s %9s s  %8s MB/s  peak RSS %6s KB\n' "md5sum + plain sender" "$T_PLAIN" \
  "$(mbps "$T_PLAIN")" "$(tail -n1 "$WORK/plain.rss")"

# === TYP 1 RUN: to be added ===================================================================
# Time a whole application download (Typ 1) of "$FILE" here, against the project's terminal
# simulator (or the receiver above, started the same way), under /usr/bin/time, and compare it
# with T_PLAIN: ratio=$(ratio "$T_PLAIN" "$T_TYP1").
# ==============================================================================================
