#!/bin/sh
# Runs one Windows test program under Wine (the tests' CMAKE_CROSSCOMPILING_EMULATOR in
# scripts/test_windows.sh). Wine's ODBC hands every call to the host's driver manager, which reads
# ODBCINI from the environment the process started with: each test process gets a data source
# file of its own here, which the test helpers fill (tests/support/odbc_fixture.cpp).
# Usage: wine_run.sh <program.exe> [arguments...]
wine=${KESTROV_WINE:-/usr/lib/wine/wine64}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrov-wine-XXXXXX") || exit 125
: >"$dir/odbc.ini"
ODBCINI=$dir/odbc.ini WINEDEBUG=${WINEDEBUG:--all} "$wine" "$@"
status=$?
rm -rf "$dir"
exit $status
