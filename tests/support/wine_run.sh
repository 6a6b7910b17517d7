#!/bin/sh
# Runs one Windows test program under Wine: the tests' CMAKE_CROSSCOMPILING_EMULATOR, set by
# scripts/test_windows.sh. Wine's ODBC hands every call to the host's driver manager, which reads
# ODBCSYSINI and ODBCINI from the environment the process started with, never from what the
# program sets: the drivers' file is the build directory's (beside the program), and each test
# process gets a data source file of its own, which the test helpers fill
# (tests/support/odbc_fixture.cpp). The Wine prefix is the build directory's unless WINEPREFIX
# names another. Usage: wine_run.sh <program.exe> [arguments...]
wine=${KESTROV_WINE:-/usr/lib/wine/wine64}
build=$(cd "$(dirname "$1")" && pwd) || exit 125
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export ODBCSYSINI="${ODBCSYSINI:-$build/odbc}"
mkdir -p "$ODBCSYSINI" || exit 125
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrov-wine-XXXXXX") || exit 125
: >"$dir/odbc.ini"
ODBCINI=$dir/odbc.ini "$wine" "$@"
status=$?
rm -rf "$dir"
exit $status
