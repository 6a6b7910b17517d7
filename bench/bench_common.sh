# Shared set-up of the benchmarks that lay out an installation of their own with a SQLite data
# source and simulated terminals. Sourced, not run: it sets REPO, BUILD_DIR and the programs'
# paths (KESTROV, FLEET, TERMSIM, INI) and ODBC_DRIVER, and offers the steps below.

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-$REPO/build}" && pwd)
KESTROV=$BUILD_DIR/kestrov
FLEET=$BUILD_DIR/kestrov-fleet
TERMSIM=$BUILD_DIR/kestrov-termsim
INI=$BUILD_DIR/kestrov-ini
ODBC_DRIVER=$(find /usr/lib /usr/local/lib -name libsqlite3odbc.so -print -quit 2>/dev/null)

# bench_require PROGRAM_OR_TOOL...: ends the script unless each built program (a path) is
# there or each tool (a name) is on PATH, and unless the SQLite ODBC driver is installed.
bench_require() {
  local tool
  for tool in "$@"; do
    if [[ $tool == /* ]]; then
      [[ -x $tool ]] || { echo "missing $tool (build it first)" >&2; exit 1; }
    else
      command -v "$tool" >/dev/null || { echo "$tool missing" >&2; exit 1; }
    fi
  done
  [[ -n $ODBC_DRIVER ]] ||
    { echo "SQLite ODBC driver missing: apt-get install libsqliteodbc" >&2; exit 1; }
}

# bench_installation NAME: a fresh folder WORK under TMPDIR laid out as an installation (its
# program folder WORK/bin/kestrov), removed with the simulator when the script ends.
bench_installation() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  SIM_PID=
  trap '[[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
  mkdir -p "$WORK/Files" "$WORK/Quarvelon_php/log" "$WORK/zusatzmodule" "$WORK/bin/kestrov" \
           "$WORK/odbc" "$WORK/db" "$WORK/out"
}

# bench_simulator COUNT FIRST: COUNT simulated terminals from address FIRST, discarding what they
# receive; waits until they listen.
bench_simulator() {
  "$TERMSIM" --terminals "$1" --first-address "$2" --discard \
    --ready-file "$WORK/out/sim.ready" >/dev/null 2>"$WORK/out/sim.err" &
  SIM_PID=$!
  for _ in $(seq 500); do [[ -f $WORK/out/sim.ready ]] && break; sleep 0.02; done
  [[ -f $WORK/out/sim.ready ]] ||
    { echo "the simulator did not start: $(cat "$WORK/out/sim.err")" >&2; exit 1; }
}

# bench_login: the SQLite ODBC driver's entry and the configuration file naming the data source
# kestrov_bench (whose odbc.ini each benchmark writes itself), for every run from here on.
bench_login() {
  printf '[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=%s\n' "$ODBC_DRIVER" \
    >"$WORK/odbc/odbcinst.ini"
  "$INI" write "$WORK/Files/Quarvelon.Ini" LOGIN=bench PASS=bench DB_SYSTEM=SQLite \
    NET8=kestrov_bench >/dev/null
  export ODBCSYSINI=$WORK/odbc ODBCINI=$WORK/odbc/odbc.ini
}
