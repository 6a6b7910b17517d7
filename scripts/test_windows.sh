#!/usr/bin/env bash
# Builds the Windows programs and their tests with mingw-w64 and runs them under Wine (Debian 12):
# the unit tests of every folder as Windows programs, kestrov-ini.exe from its own test, and the
# end-to-end tests with Kestrov.exe as the program under test (the terminal simulator, the test
# runner and the databases are the host's). Wine runs in a prefix of its own inside the build
# directory, with a server that lives from before the first test to after the last.
# Usage: scripts/test_windows.sh [windows-build-dir] [native-build-dir] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(realpath -m "${1:-build-win}")
native=$(realpath -m "${2:-build}")
shift 2 || shift $# || true
started=$SECONDS

# The Windows stage's own packages besides the native ones (googletest: its sources).
bash scripts/install_deps.sh g++-mingw-w64-x86-64 wine wine64 googletest

wine=/usr/lib/wine/wine64  # Debian's "wine" wrapper prints a note on every run
export KESTROV_WINE=$wine
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to install or ask for
mkdir -p "$WINEPREFIX"
stop_wine() { wineserver -k 2>/dev/null || true; }
stop_wine  # a server of this prefix left by an interrupted run
trap stop_wine EXIT
wineserver -p
# The prefix is made while the programs compile.
boot_pid=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >"$build/wineboot.log" 2>&1 &
  boot_pid=$!
fi

# GoogleTest for the target, from Debian's sources, once per build directory.
gtest=$build/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build" -j2 >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

# Optimised as the native build, without its debug information, which would only make the
# stage slower.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DKESTROV_WERROR=ON -DKESTROV_BENCH=OFF -DGTest_DIR="$gtest/lib/cmake/GTest" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="sh;$src/tests/support/wine_run.sh" \
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@"
cmake --build "$build" -j2

# The host's side of the end-to-end tests.
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DKESTROV_WERROR=ON -DKESTROV_BENCH=OFF
cmake --build "$native" -j2 --target e2e_tests kestrov-termsim kestrov-ini

if [ -n "$boot_pid" ]; then
  wait "$boot_pid" || { cat "$build/wineboot.log" >&2; exit 1; }
fi
# The first program of a session starts Wine's own services, which would inherit its output and
# hold ctest's pipe open after the test has ended: they start here, writing nowhere.
"$wine" wineboot </dev/null >/dev/null 2>&1
built=$SECONDS

ctest --test-dir "$build" --output-on-failure -j2 --timeout 600
unit=$SECONDS

# The presentation downloads start "..\zip.exe": Wine cannot run the host's zip, so the runs get
# the project's own Windows test archiver (tools/testzip) in its place.
KESTROV_E2E_PROGRAM="$wine;$build/Kestrov.exe" KESTROV_E2E_ARCHIVER="$build/kestrov-testzip.exe" \
  ctest --test-dir "$native" --output-on-failure -j2 --timeout 600 -L '^e2e_tests$'
# The Windows zip from the install rules, and its Kestrov.exe run from where it was unpacked.
bash scripts/check_packages.sh zip "$build"
# kestrov-fleet.exe running the Kestrov.exe beside it over a few simulated terminals; two fleets
# at once meet at the per-terminal lock (LockFileEx); runs without a row tell the fleet so;
# arguments, folders, lists and names beyond ASCII; a reader that goes away; names a run would
# not take.
cmake --build "$native" -j2 --target fleet_e2e_tests
KESTROV_FLEET_E2E_PROGRAM="$wine;$build/kestrov-fleet.exe" \
  ctest --test-dir "$native" --output-on-failure -j2 --timeout 600 -L '^fleet_e2e_tests$' \
        -R 'FleetE2e\.(FiveTerminals|FailedCanary|UsageErrors|TerminalsWithoutARow|FoldersAndNames|ArgumentsWith|ReaderThatGoesAway|ListWithByteOrderMark|NamesARunWouldNotTake)'
echo "Windows stage: build $((built - started)) s, unit tests $((unit - built)) s," \
     "end-to-end $((SECONDS - unit)) s"
