#!/usr/bin/env bash
# The demo: installs what it needs, builds, lays out a demo installation in demo/run (a SQLite
# database reached through ODBC, an enciphered configuration file, the log folder, a time-zone
# file), starts the terminal simulator on 127.0.0.1:5010 and runs operations against it, showing
# each run's console output and result code, the communication log and the terminal's row.
# It leaves demo/run/env.sh and ends with the lines that run one operation by hand.
# KESTROV_DEMO_BUILD_DIR=DIR uses the programs already built in DIR (nothing is installed or
# built); KESTROV_DEMO_ROOT=DIR lays the installation out in DIR instead of demo/run.
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."
repo=$PWD

if [ -n "${KESTROV_DEMO_BUILD_DIR:-}" ]; then
  build=$(cd "$KESTROV_DEMO_BUILD_DIR" && pwd)
else
  bash scripts/install_deps.sh
  cmake -S . -B build >/dev/null
  cmake --build build -j2 --target kestrov kestrov-termsim kestrov-ini kestrov-fleet
  build=$repo/build
fi
# The terminal simulator lies beside the programs in a build directory; an installed package
# keeps it out of the programs' folder, in <prefix>/libexec/kestrov.
termsim=$build/kestrov-termsim
[ -x "$termsim" ] || termsim=$(cd "$build/.." && pwd)/libexec/kestrov/kestrov-termsim

root=${KESTROV_DEMO_ROOT:-$repo/demo/run}
mkdir -p "$root"
root=$(cd "$root" && pwd)
if [ -n "$(ls -A "$root")" ] && [ ! -f "$root/env.sh" ] && [ ! -f "$root/db/kestrov.db" ]; then
  echo "$root is not empty and holds no demo installation; not replacing it" >&2
  exit 1
fi
# A simulator still running from an earlier demo would hold the port.
if [ -f "$root/env.sh" ]; then (. "$root/env.sh" >/dev/null && kestrov_simulator stop) || true; fi
rm -rf "$root"
mkdir -p "$root/Files" "$root/Quarvelon_php/log" "$root/zusatzmodule" "$root/bin/kestrov" \
         "$root/odbc" "$root/db" "$root/terminal"
work=$root/bin/kestrov
# The archiver beside the working directory ("../zip"), as an installation links it.
ln -s "$(command -v zip)" "$root/bin/zip"

# The database: the installation's tables and a few demo rows.
sqlite3 "$root/db/kestrov.db" < db/schema/sqlite.sql
sqlite3 "$root/db/kestrov.db" < db/seed/demo_installation.sql

# ODBC: a private driver list and data source, so nothing in /etc is touched.
driver=$(find /usr/lib -name libsqlite3odbc.so -print -quit)
cat > "$root/odbc/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC driver
Driver=$driver
INI
cat > "$root/odbc/odbc.ini" <<INI
[kestrov_demo]
Driver=SQLite3
Database=$root/db/kestrov.db
Timeout=30000
NoCreat=1
JournalMode=WAL
SyncPragma=NORMAL
INI
export ODBCSYSINI=$root/odbc ODBCINI=$root/odbc/odbc.ini

# The configuration file, its values enciphered by the companion command.
"$build/kestrov-ini" write "$root/Files/Quarvelon.Ini" LOGIN=demo PASS=demo DB_SYSTEM=SQLite \
  NET8=kestrov_demo
printf '%s\r\n' "-- terminal = time zone" "127.0.0.1 = UTC+1" > "$work/termTimeZone.txt"

# An application program to load.
head -c 70000 /dev/urandom > "$root/Files/Demo.app"

# The environment for runs by hand: what the runs below set up, and the simulator's start.
q() {  # $1 quoted for the shell
  if [[ $1 =~ ^[A-Za-z0-9/._-]+$ ]]; then printf '%s' "$1"; return; fi
  local quote="'" escaped="'\\''"
  printf "'%s'" "${1//$quote/$escaped}"
}
cat > "$root/env.sh" <<ENV
# The demo installation's environment, for running Kestrov by hand: source it (". env.sh").
# It sets the ODBC files and the result file, puts the programs on PATH, changes into the
# program's working directory and defines kestrov_simulator, which starts the terminal
# simulator on 127.0.0.1:5010 unless it is running ("kestrov_simulator stop" stops it).
export ODBCSYSINI=$(q "$root/odbc")
export ODBCINI=$(q "$root/odbc/odbc.ini")
export KESTROV_RESULT_FILE=$(q "$root/result")
PATH=$(q "$build"):\$PATH
export PATH
cd $(q "$work") || return 1

kestrov_simulator_pid() {
  _kestrov_pid=\$(cat $(q "$root/termsim.pid") 2>/dev/null || true)
  [ -n "\$_kestrov_pid" ] && [ "\$(ps -p "\$_kestrov_pid" -o comm= 2>/dev/null || true)" = kestrov-termsim ]
}

kestrov_simulator() {
  if [ "\${1:-}" = stop ]; then
    if kestrov_simulator_pid; then
      kill "\$_kestrov_pid"
      _kestrov_wait=0
      while kill -0 "\$_kestrov_pid" 2>/dev/null && [ \$_kestrov_wait -lt 50 ]; do
        sleep 0.1
        _kestrov_wait=\$((_kestrov_wait + 1))
      done
    fi
    rm -f $(q "$root/termsim.pid")
    return 0
  fi
  if kestrov_simulator_pid; then
    echo "terminal simulator running on 127.0.0.1:5010 (pid \$_kestrov_pid)"
    return 0
  fi
  rm -f $(q "$root/termsim.ready")
  ($(q "$termsim") --listen 127.0.0.1 --port 5010 --store $(q "$root/terminal") \\
     --log $(q "$root/termsim.log") --ready-file $(q "$root/termsim.ready") \\
     </dev/null >/dev/null 2>>$(q "$root/termsim.err") &
   echo \$! > $(q "$root/termsim.pid"))
  _kestrov_wait=0
  while [ ! -f $(q "$root/termsim.ready") ] && [ \$_kestrov_wait -lt 100 ]; do
    sleep 0.1
    _kestrov_wait=\$((_kestrov_wait + 1))
  done
  if [ -f $(q "$root/termsim.ready") ] && kestrov_simulator_pid; then
    echo "terminal simulator listening on 127.0.0.1:5010 (pid \$_kestrov_pid)"
    return 0
  fi
  echo "the terminal simulator did not start (is 127.0.0.1:5010 in use?), see $(q "$root/termsim.err")" >&2
  return 1
}
ENV
simulator() { (. "$root/env.sh" && kestrov_simulator "$@"); }
simulator >/dev/null
trap 'simulator stop' EXIT

run() {
  local title=$1; shift
  echo
  echo "=== $title"
  # Each argument quoted as a shell needs it, so that the line pastes as it stands.
  local shown="\$ kestrov" arg
  for arg in "$@"; do shown+=" $(q "$arg")"; done
  echo "$shown"
  (cd "$work" && KESTROV_RESULT_FILE=$root/result "$build/kestrov" "$@" | iconv -f CP1252 -t UTF-8) || true
  echo "--- result code: $(cat "$root/result")"
}

run "What is the terminal doing? (Typ 30)" demo 127.0.0.1 30 x x '*NONE'
run "Set the terminal clock to now in its zone (Typ 20)" demo 127.0.0.1 20 '*now' x '*NONE' /D
run "Read the terminal clock (Typ 21)" demo 127.0.0.1 21 x x '*NONE'
run "Write a system-database entry (Typ 40)" demo 127.0.0.1 40 'DATA:STRING\Anzeige\Helligkeit=80' x '*NONE'
run "Load an application program (Typ 1)" demo 127.0.0.1 1 x '..\..\Files\Demo.app' '*NONE'
run "Delete the welcome board Welcome (Typ 905)" demo 127.0.0.1 905 Welcome x '*NONE'
if command -v setpriv >/dev/null; then
  echo
  echo "=== Synchronise this host's clock from the terminal (Typ 22), without the privilege"
  echo "\$ setpriv --bounding-set=-sys_time --inh-caps=-sys_time -- kestrov demo 127.0.0.1 22 90 x '*NONE'"
  (cd "$work" && KESTROV_RESULT_FILE=$root/result setpriv --bounding-set=-sys_time \
     --inh-caps=-sys_time -- "$build/kestrov" demo 127.0.0.1 22 90 x '*NONE') || true
  echo "--- result code: $(cat "$root/result") (98: the host clock was not set)"
fi

# --- Presentations: a welcome board with its texts, a ticker, and every design of the terminal ----
# The seed holds the welcome board Willkommen (Typ 5, open-ended); a ticker and a customer design
# join it in the download list, and their module files lie where the installation keeps them.
mkdir -p "$root/zusatzmodule/welcomeboard" "$root/zusatzmodule/ticker" "$root/zusatzmodule/kundendesign"
printf 'welcome board module\n' > "$root/zusatzmodule/welcomeboard/willkommen.exc"
printf 'ticker module\n' > "$root/zusatzmodule/ticker/laufband.exc"
printf '[Settings]\r\nSpeed=3\r\n' > "$root/zusatzmodule/ticker/laufband.Tim"
head -c 2000 /dev/urandom > "$root/zusatzmodule/kundendesign/logo.bmp"
sqlite3 "$root/db/kestrov.db" <<'SQL'
INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
  VALUES ('Willkommen', 5, 3, 'Heute: Kaffee & Kuchen <frisch> 100% lecker', 'right');
INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag)
  VALUES ('Laufband', 7, '127.0.0.1', 'laufband.file', '2020-01-01', NULL,
          '2020-01-01 07:00:00', '2020-01-01 19:00:00', 1);
INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt) VALUES ('laufband.file', 7, 'laufband');
INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
  VALUES ('Laufband', 7, 1, 'Eilmeldung: Kestrov spricht jetzt Laufband', 'left');
INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
  VALUES ('Laufband', 7, 2, 'Zweite Zeile', 'left');
INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag)
  VALUES ('Logo', 2, '127.0.0.1', 'logo.file', '2020-01-01', NULL, NULL, NULL, 2);
INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt) VALUES ('logo.file', 2, 'logo');
SQL
run "Load the welcome board Willkommen with its texts (Typ 5)" demo 127.0.0.1 5 Willkommen \
  '..\..\zusatzmodule\welcomeboard\willkommen.exc' '*NONE'
run "Load the ticker Laufband (Typ 7)" demo 127.0.0.1 7 Laufband \
  '..\..\zusatzmodule\ticker\laufband.exc' '*NONE'
run "Load every design configured for the terminal (Typ 50: Logo, Willkommen, Laufband)" \
  demo 127.0.0.1 50 x x '*NONE'
echo
echo "=== What the terminal holds now, read from the simulator's store (lines cut at 160 characters)"
"$termsim" --show-store "$root/terminal" | cut -c1-160 | iconv -f CP1252 -t UTF-8
echo "--- the welcome board's text in its package:"
unzip -p "$root/terminal/Willkommen.prf" willkommen.txt | iconv -f CP1252 -t UTF-8
echo
echo "--- the ticker's settings file in its package:"
unzip -p "$root/terminal/Laufband.prf" laufband.Tim | tr -d '\r' | iconv -f CP1252 -t UTF-8

echo
echo "=== The communication log ($root/Quarvelon_php/log/ZoraRirmLog.txt)"
iconv -f CP1252 -t UTF-8 "$root/Quarvelon_php/log/ZoraRirmLog.txt" | tr -d '\r'

echo
echo "=== The terminal's row"
sqlite3 -header -column "$root/db/kestrov.db" \
  "SELECT TrmNam, TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac FROM KVR1140TRM"
echo
echo "The terminal received: $(ls "$root/terminal")"

# --- A fleet: 20 terminals on 127.0.20.1 to .20 (one simulator stands for all of them), one of them
# unreachable, one slow; kestrov-fleet runs Typ 30 on each, 8 at a time, and tries the unreachable
# one once more.
fleet_terminals=()
for n in $(seq 1 20); do fleet_terminals+=("127.0.20.$n"); done
printf '%s\n' "# the demo's fleet" "${fleet_terminals[@]}" > "$root/fleet.txt"
for t in "${fleet_terminals[@]}"; do
  echo "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$t', '20000101000000', 0);"
done | sqlite3 "$root/db/kestrov.db"
"$termsim" --terminals 20 --first-address 127.0.20.1 --store "$root/fleet/%a" \
  --log "$root/fleet.log" --ready-file "$root/fleet.ready" --on-terminals 13 --down \
  --on-terminals 7 --delay-ms 300 </dev/null >/dev/null 2>>"$root/termsim.err" &
fleet_simulator=$!
trap 'simulator stop; kill "$fleet_simulator" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$root/fleet.ready" ] && break; sleep 0.1; done
echo
echo "=== A fleet: Typ 30 on 20 terminals (127.0.20.13 unreachable, 127.0.20.7 slow)"
echo "\$ kestrov-fleet --terminals fleet.txt --parallel 8 --retry 1 --report fleet-report.json demo 30 x x '*NONE'"
(cd "$work" && "$build/kestrov-fleet" --terminals "$root/fleet.txt" --parallel 8 --retry 1 \
   --report "$root/fleet-report.json" demo 30 x x '*NONE') || echo "--- exit status: $? (1: a terminal failed)"
echo "--- the report ($root/fleet-report.json), one JSON line per terminal; the first and the failed one:"
head -n 1 "$root/fleet-report.json"
grep '"result":10061' "$root/fleet-report.json" || true
kill "$fleet_simulator" 2>/dev/null || true

# Runs by hand: the installation stays, the simulator is started again by the second line.
env_file=$root/env.sh
[[ $root == "$start_dir"/* ]] && env_file=${root#"$start_dir"/}/env.sh
echo
echo "=== Try it by hand: the environment, the simulator (started unless it runs), one operation"
echo "    . $(q "$env_file")"
echo "    kestrov_simulator"
echo "    kestrov demo 127.0.0.1 30 x x '*NONE'; echo \"result code: \$(cat \"\$KESTROV_RESULT_FILE\")\""
