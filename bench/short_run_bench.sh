#!/usr/bin/env bash
# What a short run costs against the least a program can do for the same answer: the CPU time
# of one Typ 30 run (login, start mark, one activity question, end mark, log lines) against a
# minimal C client (connect, greeting, USER, PASS, QRYACTIVE), which this script builds itself
# with the system's C compiler, and the wall time of that client against the simulator as it
# starts without options. A second minimal client does the run's database work alone (log in to
# the data source, the start mark, the licence question, the end mark, log out): the part of a
# run that the driver manager, the driver and the database cost before the program does anything
# of its own.
#
#   bench/short_run_bench.sh [ROUNDS] [RUNS]      (defaults: 30 rounds of 20 runs each)
#
# It prints the median wall time of one minimal client against the default simulator (target:
# under 5 ms) and against one with --piece-delay-ms 50; then, from ROUNDS rounds that each run
# the client RUNS times and kestrov RUNS times one after another, the median CPU time (user +
# system) of one run of each and their ratio (targets: kestrov at most 4 ms, about 3 x), and the
# median CPU time of the database work alone.
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-termsim and
# kestrov-ini. Needs cc, the driver manager's headers (unixodbc-dev), sqlite3 and the SQLite ODBC
# driver. The simulated terminals listen on
# 127.63.0.1 (default options) and 127.63.0.2 port 5010.
set -euo pipefail

ROUNDS=${1:-30}
RUNS=${2:-20}
FIRST=127.63.0.1
PAUSED=127.63.0.2
. "$(dirname "$0")/bench_common.sh"
bench_require "$KESTROV" "$TERMSIM" "$INI" cc sqlite3
bench_installation kestrov-short-run-bench
CLIENT=$WORK/minimal_client
cc -O2 -o "$CLIENT" "$REPO/bench/minimal_client.c"
ODBC_CLIENT=$WORK/minimal_odbc_client
cc -O2 -o "$ODBC_CLIENT" "$REPO/bench/minimal_odbc_client.c" -lodbc

# The terminal as the simulator starts without options, and one that pauses between pieces.
"$TERMSIM" --listen "$PAUSED" --piece-delay-ms 50 --discard \
  --ready-file "$WORK/out/paused.ready" >/dev/null 2>&1 &
PAUSED_PID=$!
trap 'kill "$PAUSED_PID" 2>/dev/null; [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
"$TERMSIM" --listen "$FIRST" --discard --ready-file "$WORK/out/sim.ready" >/dev/null 2>&1 &
SIM_PID=$!
for _ in $(seq 500); do
  [[ -f $WORK/out/sim.ready && -f $WORK/out/paused.ready ]] && break
  sleep 0.02
done
[[ -f $WORK/out/sim.ready && -f $WORK/out/paused.ready ]] ||
  { echo "the simulators did not start" >&2; exit 1; }
bench_login

sqlite3 "$WORK/db/kestrov.db" <"$REPO/db/schema/sqlite.sql"
sqlite3 "$WORK/db/kestrov.db" <<EOF
INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');
INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$FIRST', '20000101000000', 0);
EOF
printf '[kestrov_bench]\nDriver=SQLite3\nDatabase=%s\nTimeout=30000\nNoCreat=1\nJournalMode=WAL\nSyncPragma=NORMAL\n' \
  "$WORK/db/kestrov.db" >"$WORK/odbc/odbc.ini"

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# wall_ms ADDRESS: the median wall time in ms of 30 minimal clients, one after another.
wall_ms() {
  local times=() start end
  for _ in $(seq 30); do
    start=$(now)
    "$CLIENT" "$1" || { echo "the minimal client failed against $1" >&2; exit 1; }
    end=$(now)
    times+=("$(( (end - start) / 1000 ))")
  done
  awk -v us="$(median "${times[@]}")" 'BEGIN { printf "%.2f", us / 1000 }'
}

# cpu_ms COMMAND...: the CPU time in ms (user + system, children included) of one run, from RUNS
# runs one after another.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' line
  line=$( { time (for _ in $(seq "$RUNS"); do "$@" >/dev/null 2>&1 || true; done) ; } 2>&1 )
  awk -v runs="$RUNS" '{ printf "%.3f", ($1 + $2) * 1000 / runs }' <<<"$line"
}

echo "short-run bench: $(nproc) cores, database under ${TMPDIR:-/tmp}"
echo "Minimal client (connect, greeting, USER, PASS, QRYACTIVE), median wall time of 30"
printf '  default simulator            %6s ms  (target: under 5 ms)\n' "$(wall_ms "$FIRST")"
printf '  simulator --piece-delay-ms 50 %5s ms\n' "$(wall_ms "$PAUSED")"

cd "$WORK/bin/kestrov"
[[ $("$KESTROV" bench "$FIRST" 30 x x '*NONE' >/dev/null 2>&1; echo $?) == 0 ]] ||
  { echo "a Typ 30 run did not end with 0" >&2; exit 1; }
[[ $("$ODBC_CLIENT" kestrov_bench bench bench "$FIRST" >/dev/null 2>&1; echo $?) == 0 ]] ||
  { echo "the minimal database client failed" >&2; exit 1; }
clients=() databases=() runs=()
for _ in $(seq "$ROUNDS"); do
  clients+=("$(cpu_ms "$CLIENT" "$FIRST")")
  databases+=("$(cpu_ms "$ODBC_CLIENT" kestrov_bench bench bench "$FIRST")")
  runs+=("$(cpu_ms "$KESTROV" bench "$FIRST" 30 x x '*NONE')")
done
client=$(median "${clients[@]}")
database=$(median "${databases[@]}")
run=$(median "${runs[@]}")
echo "CPU time of one run, median of $ROUNDS rounds of $RUNS runs"
printf '  minimal client               %6.3f ms\n' "$client"
printf '  database work alone          %6.3f ms  (data source log-in to log-out, no terminal)\n' \
  "$database"
printf '  kestrov Typ 30               %6.3f ms  (target: at most 4 ms)\n' "$run"
printf '  ratio                        %6.2f x   (target: about 3 x)\n' \
  "$(awk -v a="$run" -v b="$client" 'BEGIN { print (b > 0 ? a / b : 0) }')"
