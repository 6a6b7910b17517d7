#!/usr/bin/env bash
# kestrov-fleet against what a user would write instead: xargs -P starting the program once per
# terminal, same list, same installation, same simulated terminals.
#
#   bench/fleet_bench.sh [TERMINALS] [PARALLEL] [TYP5_TERMINALS] [LISTED]
#                        (defaults: 1000 terminals, 32 at once, 200 for Typ 5, 10000 listed)
#
# Each comparison runs REPEAT (default 3) rounds of both, alternating, and takes the medians.
# It prints, for Typ 30 over TERMINALS and Typ 5 over TYP5_TERMINALS: both wall times and their
# ratio (target: kestrov-fleet <= 1.05 x xargs), runs per second, the runs that did not end with
# 0, and the CPU-bound limit (CPU seconds of one run x terminals / cores); the peak memory of
# kestrov-fleet over TERMINALS and over LISTED terminals (target: under 32 MB at both; the
# LISTED run starts a stand-in that only writes its result code, since what the runs do is not
# kestrov-fleet's memory); and kestrov-fleet's runs per second with the SQLite data source's
# driver defaults (rollback journal, synchronous FULL) against WAL with synchronous NORMAL (the
# commit cost of one run itself: bench/sqlite_commit_bench.sh).
#
# BUILD_DIR (default: ../build next to this script) must hold kestrov, kestrov-fleet,
# kestrov-termsim and kestrov-ini. Needs sqlite3, the SQLite ODBC driver, zip and GNU time. The
# terminals listen on 127.64.0.1 and the addresses after it, port 5010.
set -euo pipefail

TERMINALS=${1:-1000}
PARALLEL=${2:-32}
TYP5=${3:-200}
LISTED=${4:-10000}
REPEAT=${REPEAT:-3}
FIRST=127.64.0.1
. "$(dirname "$0")/bench_common.sh"
bench_require "$KESTROV" "$FLEET" "$TERMSIM" "$INI" sqlite3 zip bc /usr/bin/time
CORES=$(nproc)
MOST=$(( TERMINALS > TYP5 ? TERMINALS : TYP5 ))

bench_installation kestrov-fleet-bench
work=$WORK/bin/kestrov
mkdir -p "$WORK/zusatzmodule/welcomeboard"
ln -s "$(command -v zip)" "$WORK/bin/zip"
printf 'welcome board module\n' >"$WORK/zusatzmodule/welcomeboard/willkommen.exc"

# Terminal addresses: 127.64.0.1 and the ones after it, as the simulator counts them.
address() { echo "127.64.$(( $1 / 256 )).$(( $1 % 256 ))"; }
for i in $(seq "$MOST"); do address "$i"; done >"$WORK/all.txt"
head -n "$TERMINALS" "$WORK/all.txt" >"$WORK/typ30.txt"
head -n "$TYP5" "$WORK/all.txt" >"$WORK/typ5.txt"

bench_simulator "$MOST" "$FIRST"
bench_login

# fresh_database EXTRA: a new database with a row per terminal and the welcome board's rows, and
# the data source with the extra lines EXTRA.
fresh_database() {
  rm -f "$WORK/db/kestrov.db"*
  sqlite3 "$WORK/db/kestrov.db" <"$REPO/db/schema/sqlite.sql"
  {
    grep -v 'KVR1140TRM' "$REPO/db/seed/demo_installation.sql"
    while read -r t; do
      echo "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$t', '20000101000000', 0);"
    done <"$WORK/all.txt"
  } | sqlite3 "$WORK/db/kestrov.db"
  printf '[kestrov_bench]\nDriver=SQLite3\nDatabase=%s\nTimeout=30000\nNoCreat=1\n%s' \
    "$WORK/db/kestrov.db" "$1" >"$WORK/odbc/odbc.ini"
}
WAL=$'JournalMode=WAL\nSyncPragma=NORMAL\n'

now() { date +%s.%N; }

# fleet LIST [OPTIONS] -- USER TYP ...: kestrov-fleet over the list; sets WALL, PEAK_KB and BAD (results not 0).
fleet() {
  local list=$1 start end
  shift
  rm -f "$WORK/out/report.json"
  start=$(now)
  (cd "$work" && /usr/bin/time -f '%M' -o "$WORK/out/fleet.time" "$FLEET" --terminals "$list" \
     --parallel "$PARALLEL" --report "$WORK/out/report.json" "$@" >/dev/null 2>&1) || true
  end=$(now)
  WALL=$(echo "$end - $start" | bc -l)
  PEAK_KB=$(tail -n 1 "$WORK/out/fleet.time")
  BAD=$(grep -vc '"result":0,' "$WORK/out/report.json" || true)
}

# xargs_runs LIST ARGS...: xargs -P PARALLEL starting the program once per terminal; sets WALL
# and BAD (runs whose exit status was not 0).
xargs_runs() {
  local list=$1 start end
  shift
  start=$(now)
  # Each run's exit status, one line per run: xargs itself only says that some failed.
  (cd "$work" && xargs -P "$PARALLEL" -I'{}' \
     sh -c 'p=$0 t=$1; shift; "$p" bench "$t" "$@" >/dev/null 2>&1; echo $?' \
     "$KESTROV" '{}' "$@" <"$list" >"$WORK/out/xargs.status") || true
  end=$(now)
  WALL=$(echo "$end - $start" | bc -l)
  BAD=$(grep -vcx 0 "$WORK/out/xargs.status" || true)
}

# cpu_of_one ARGS...: the CPU seconds (user + system) of one run on the first terminal, the mean
# of 20 runs one after another (one run alone is below the clock's resolution).
cpu_of_one() {
  (cd "$work" && /usr/bin/time -f '%U %S' -o "$WORK/out/one.time" sh -c \
     'for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "$@" >/dev/null 2>&1; done' \
     sh "$KESTROV" bench "$(address 1)" "$@") || true
  awk '{ printf "%.4f", ($1 + $2) / 20 }' "$WORK/out/one.time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# compare TITLE LIST COUNT ARGS...: REPEAT rounds of kestrov-fleet then xargs, alternating, so
# that the load of the moment falls on both; the median wall time of each.
compare() {
  local title=$1 list=$2 count=$3
  shift 3
  local cpu fleet_walls=() xargs_walls=() fleet_bad fleet_wall xargs_wall
  cpu=$(cpu_of_one "$@")
  for _ in $(seq "$REPEAT"); do
    fleet "$list" -- bench "$@"
    fleet_walls+=("$WALL") fleet_bad=$BAD
    FLEET_PEAK_KB=$PEAK_KB
    xargs_runs "$list" "$@"
    xargs_walls+=("$WALL")
  done
  fleet_wall=$(median "${fleet_walls[@]}")
  xargs_wall=$(median "${xargs_walls[@]}")
  echo "$title, $count terminals, $PARALLEL at once (median of $REPEAT rounds)"
  printf '  kestrov-fleet     %7.2f s  %6.1f runs/s  %d not 0\n' "$fleet_wall" \
    "$(echo "$count / $fleet_wall" | bc -l)" "$fleet_bad"
  printf '  xargs -P %-3d      %7.2f s  %6.1f runs/s  %d not 0\n' "$PARALLEL" "$xargs_wall" \
    "$(echo "$count / $xargs_wall" | bc -l)" "$BAD"
  printf '  ratio             %7.3f x  (target <= 1.05)\n' "$(echo "$fleet_wall / $xargs_wall" | bc -l)"
  printf '  CPU-bound limit   %7.2f s  (%.4f CPU s per run x %d / %d cores)\n' \
    "$(echo "$cpu * $count / $CORES" | bc -l)" "$cpu" "$count" "$CORES"
}

echo "kestrov-fleet bench: $CORES cores, database under ${TMPDIR:-/tmp}"
fresh_database "$WAL"
compare "Typ 30" "$WORK/typ30.txt" "$TERMINALS" 30 x x '*NONE'
PEAK_30=$FLEET_PEAK_KB
fresh_database "$WAL"
compare "Typ 5 (welcome board Willkommen)" "$WORK/typ5.txt" "$TYP5" 5 Willkommen \
  '..\..\zusatzmodule\welcomeboard\willkommen.exc' '*NONE'

# Peak memory over a long list: a stand-in that writes its result code and ends.
printf '#!/bin/sh\nprintf "0\\n" > "$KESTROV_RESULT_FILE"\n' >"$WORK/stand-in"
chmod +x "$WORK/stand-in"
for i in $(seq "$LISTED"); do echo "terminal-$i.example.net"; done >"$WORK/listed.txt"
fleet "$WORK/listed.txt" --program "$WORK/stand-in" -- bench 30 x x '*NONE'
echo "Peak memory of kestrov-fleet (target: under 32 MB)"
printf '  %6d terminals (Typ 30 above)        %6.1f MB\n' "$TERMINALS" "$(echo "$PEAK_30 / 1024" | bc -l)"
printf '  %6d terminals (stand-in program)    %6.1f MB  (%.2f s, %d not 0)\n' "$LISTED" \
  "$(echo "$PEAK_KB / 1024" | bc -l)" "$WALL" "$BAD"

# The data source's journal settings under the fleet.
echo "kestrov-fleet, Typ 30 over $TERMINALS terminals, $PARALLEL at once, by SQLite journal setting"
for setting in defaults wal; do
  if [[ $setting == defaults ]]; then fresh_database ""; label="driver defaults (rollback, FULL)"
  else fresh_database "$WAL"; label="JournalMode=WAL, SyncPragma=NORMAL"; fi
  fleet "$WORK/typ30.txt" -- bench 30 x x '*NONE'
  printf '  %-36s %7.2f s  %6.1f runs/s  %d not 0\n' "$label" "$WALL" \
    "$(echo "$TERMINALS / $WALL" | bc -l)" "$BAD"
done
