#!/usr/bin/env bash
# The packages as an operator gets them (part of .ci/run).
#   check_packages.sh deb [build-dir]        builds the Debian package, installs it on this machine
#                                            (apt-get, so its dependencies come along), runs the
#                                            installed `kestrov --version`, and one Typ 30 run of the
#                                            installed programs against the simulator in an
#                                            installation laid out as the demo lays it out
#   check_packages.sh zip [windows-build-dir]  builds the Windows zip, checks its files and runs its
#                                            Kestrov.exe --version under Wine (KESTROV_WINE,
#                                            WINEPREFIX as scripts/test_windows.sh sets them)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
kind=${1:?usage: check_packages.sh deb|zip [build-dir]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${2:-build}/CMakeCache.txt")
[ -n "$version" ] || { echo "no configured build in ${2:-build}" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

case "$kind" in
  deb)
    build=$(realpath "${2:-build}")
    (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
    deb=$(ls "$out"/kestrov_*.deb)
    echo "package: $(basename "$deb")"
    dpkg-deb -f "$deb" Depends Recommends
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --reinstall \
      --allow-downgrades "$deb" >/dev/null
    for f in /usr/bin/kestrov /usr/bin/kestrov-ini /usr/bin/kestrov-termsim \
             /usr/share/man/man1/kestrov.1 /usr/share/doc/kestrov/README.md \
             /usr/share/kestrov/schema/postgresql.sql /usr/share/kestrov/seed/demo_sqlite.sql; do
      [ -e "$f" ] || [ -e "$f.gz" ] || { echo "the package did not install $f" >&2; exit 1; }
    done
    said=$(kestrov --version)
    echo "installed: $said"
    [[ $said =~ ^kestrov\ ${version//./\\.}\ \(.+\)$ ]] || { echo "unexpected --version" >&2; exit 1; }
    # The fleet runner, where this build has one, comes along with its own install rule.
    if [ -x "$build/kestrov-fleet" ]; then
      said=$(/usr/bin/kestrov-fleet --version) || { echo "no installed kestrov-fleet" >&2; exit 1; }
      echo "installed: $said"
    fi
    # The demo's installation with the installed programs, then its printed lines by hand: one
    # Typ 30 run whose result and row are checked.
    bash tests/e2e/demo_by_hand_test.sh /usr/bin
    ;;
  zip)
    build=$(realpath "${2:-build-win}")
    (cd "$build" && cpack -G ZIP -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
    zip=$(ls "$out"/kestrov-*-win64.zip)
    echo "package: $(basename "$zip")"
    names=$(unzip -Z1 "$zip")
    top=$(basename "$zip" .zip)
    for f in bin/Kestrov.exe bin/kestrov-ini.exe README.md schema/oracle.sql schema/postgresql.sql \
             schema/sqlite.sql; do
      grep -qx "$top/$f" <<<"$names" || { echo "the zip lacks $f" >&2; echo "$names"; exit 1; }
    done
    if [ -f "$build/kestrov-fleet.exe" ]; then
      grep -qx "$top/bin/kestrov-fleet.exe" <<<"$names" || { echo "the zip lacks kestrov-fleet.exe" >&2; exit 1; }
    fi
    unzip -q "$zip" -d "$out/unpacked"
    said=$("${KESTROV_WINE:-/usr/lib/wine/wine64}" "$out/unpacked/$top/bin/Kestrov.exe" --version | tr -d '\r')
    echo "Kestrov.exe from the zip: $said"
    [[ $said =~ ^kestrov\ ${version//./\\.}\ \(.+\)$ ]] || { echo "unexpected --version" >&2; exit 1; }
    ;;
  *)
    echo "usage: check_packages.sh deb|zip [build-dir]" >&2
    exit 2
    ;;
esac
