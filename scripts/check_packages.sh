#!/usr/bin/env bash
# The packages as an operator gets them (part of .ci/run).
#   check_packages.sh deb [build-dir]        builds the Debian package from the programs alone
#                                            (the target kestrov-package: no test is built), checks
#                                            it with lintian (errors and warnings fail), installs it
#                                            on this machine (apt-get, so its dependencies come
#                                            along), runs the installed `kestrov --version` and
#                                            `--help`, opens every man page with `man -l`, and one
#                                            Typ 30 run of the installed programs against the
#                                            installed simulator in an installation laid out as the
#                                            demo lays it out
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
    started=$SECONDS
    rm -f "$build"/kestrov_*.deb
    cmake --build "$build" --target kestrov-package >"$out/cpack.log" 2>&1 ||
      { cat "$out/cpack.log"; exit 1; }
    deb=$(ls "$build"/kestrov_*.deb)
    mv "$deb" "$out/"
    deb=$out/$(basename "$deb")
    echo "package: $(basename "$deb") ($((SECONDS - started)) s, $(du -k "$deb" | cut -f1) KiB)"
    dpkg-deb -f "$deb" Depends Recommends
    # Debian's package checker; an override is allowed only with its reason (cmake/debian/).
    lintian --fail-on error,warning --tag-display-limit 0 "$deb" ||
      { echo "lintian found errors or warnings in $(basename "$deb")" >&2; exit 1; }
    echo "lintian: no errors, no warnings"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --reinstall \
      --allow-downgrades "$deb" >/dev/null
    for f in /usr/bin/kestrov /usr/bin/kestrov-ini /usr/bin/kestrov-fleet \
             /usr/libexec/kestrov/kestrov-termsim /usr/share/doc/kestrov/README.md \
             /usr/share/doc/kestrov/copyright /usr/share/doc/kestrov/changelog.Debian.gz \
             /usr/share/doc/kestrov/examples/slurm/kestrov-fleet.sbatch \
             /usr/share/doc/kestrov/examples/kubernetes/kestrov-fleet-job.yaml \
             /usr/share/kestrov/schema/postgresql.sql /usr/share/kestrov/seed/demo_installation.sql; do
      [ -e "$f" ] || { echo "the package did not install $f" >&2; exit 1; }
    done
    # The simulator stays out of the programs' folder.
    [ ! -e /usr/bin/kestrov-termsim ] || { echo "kestrov-termsim in /usr/bin" >&2; exit 1; }
    file -L /usr/bin/kestrov | grep -q ', stripped' || { echo "kestrov is not stripped" >&2; exit 1; }
    said=$(kestrov --version)
    echo "installed: $said"
    [[ $said =~ ^kestrov\ ${version//./\\.}\ \(.+\)$ ]] || { echo "unexpected --version" >&2; exit 1; }
    said=$(kestrov --help)
    [[ $said == "Aufrufsyntax :"$'\n'"kestrov <User> "* ]] || { echo "unexpected --help: $said" >&2; exit 1; }
    echo "installed kestrov --help: $(wc -l <<<"$said") lines"
    said=$(kestrov-fleet --version) || { echo "no installed kestrov-fleet" >&2; exit 1; }
    echo "installed: $said"
    # Every installed page opens with man (compressed, as installed).
    for page in /usr/share/man/man1/kestrov*.1.gz; do
      shown=$(MANPAGER=cat MANWIDTH=100 man -l "$page" 2>&1) || { echo "man -l $page: $shown" >&2; exit 1; }
      grep -q '^NAME' <<<"$shown" || { echo "man -l $page shows no NAME" >&2; exit 1; }
      echo "man -l $(basename "$page"): $(wc -l <<<"$shown") lines"
    done
    [ "$(ls /usr/share/man/man1/kestrov*.1.gz | wc -l)" = "$(ls man/*.1 | wc -l)" ] ||
      { echo "not every page of man/ is installed" >&2; exit 1; }
    # The demo's installation with the installed programs (the simulator from libexec), then its
    # printed lines by hand: one Typ 30 run whose result and row are checked.
    bash tests/e2e/demo_by_hand_test.sh /usr/bin
    ;;
  zip)
    build=$(realpath "${2:-build-win}")
    rm -f "$build"/kestrov-*-win64.zip
    cmake --build "$build" --target kestrov-package >"$out/cpack.log" 2>&1 ||
      { cat "$out/cpack.log"; exit 1; }
    mv "$build"/kestrov-*-win64.zip "$out/"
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
