#!/usr/bin/env bash
# deploy/container/Containerfile built and run for real (part of .ci/run): no registry is
# reachable, so the Debian base is made from Debian's packages (mmdebstrap --variant=minbase
# bookworm from this machine's Debian mirror) and imported into podman; the image is built from
# the build's Debian package on that base, then run: `kestrov --version`, one Typ 30 run and a
# fleet run of three terminals inside the image against the simulator on this host (loopback,
# --network=host), the login file mounted where the Secret puts it, the data source a SQLite
# file of this host mounted into the container. Everything podman keeps (images, containers)
# lives in a folder of its own, removed at the end on every path.
# Usage: check_image.sh [build-dir]   (a configured and built build; default build)
#        KESTROV_IMAGE_BASE_TAR: a base made earlier by mmdebstrap, used instead of a new one
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath "${1:-build}")
bash scripts/install_deps.sh podman mmdebstrap runc uidmap sqlite3 >/dev/null

tmp=$(mktemp -d /tmp/kestrov-image.XXXXXX)
chmod 755 "$tmp"
simulator_pid=
podman_=(podman --root "$tmp/storage" --runroot "$tmp/runroot")
cleanup() {
  local status=$?
  set +e
  [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null
  timeout 60 "${podman_[@]}" system reset --force >/dev/null 2>&1
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "image: $* ($(( $(date +%s) - began )) s)"; }
began=$(date +%s)

# This machine cannot raise resource limits, and crun refuses its cgroups: runc, no ulimits.
printf '[containers]\ndefault_ulimits = []\n[engine]\nruntime = "runc"\n' >"$tmp/containers.conf"
export CONTAINERS_CONF=$tmp/containers.conf

# The Debian mirror this machine's apt uses.
mirror=$(sed -nE 's/^URIs: *(\S+debian)\/?$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -nE 's/^deb +(\[[^]]*\] +)?(\S+debian)\/? +bookworm .*/\2/p' \
  /etc/apt/sources.list 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

if [ -n "${KESTROV_IMAGE_BASE_TAR:-}" ] && [ -s "$KESTROV_IMAGE_BASE_TAR" ]; then
  base_tar=$KESTROV_IMAGE_BASE_TAR
else
  base_tar=$tmp/base.tar
  timeout 900 mmdebstrap --variant=minbase --quiet bookworm "$base_tar" "$mirror" ||
    fail "mmdebstrap could not make the base from $mirror"
fi
"${podman_[@]}" import --quiet "$base_tar" localhost/kestrov-base:bookworm >/dev/null
step "base from $mirror imported"

# The package, as scripts/check_packages.sh builds it.
mkdir -p "$tmp/context"
(cd "$build" && cpack -G DEB -B "$tmp/cpack" >"$tmp/cpack.log") || { cat "$tmp/cpack.log"; fail "cpack"; }
cp "$tmp"/cpack/kestrov_*.deb "$tmp/context/"
timeout 900 "${podman_[@]}" build --quiet --network=host --build-arg BASE=localhost/kestrov-base:bookworm \
  -f "$repo/deploy/container/Containerfile" -t localhost/kestrov/installation:ci "$tmp/context" \
  >"$tmp/build.log" 2>&1 || { tail -n 40 "$tmp/build.log"; fail "podman build"; }
step "image built from $(basename "$tmp"/context/kestrov_*.deb)"

run_image() { timeout 300 "${podman_[@]}" run --rm --network=host "$@"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
said=$(run_image localhost/kestrov/installation:ci kestrov --version)
echo "image: $said"
[[ $said =~ ^kestrov\ ${version//./\\.}\ \(.+\)$ ]] || fail "kestrov --version in the image: $said"

# The installation's outside: a SQLite database, the login file, the log folder, the simulator.
mkdir -p "$tmp/db" "$tmp/log" "$tmp/reports" "$tmp/etc"
sqlite3 "$tmp/db/kestrov.db" <"$repo/db/schema/sqlite.sql"
sqlite3 "$tmp/db/kestrov.db" <"$repo/db/seed/demo_installation.sql"
sqlite3 "$tmp/db/kestrov.db" "DELETE FROM KVR1140TRM"
first=127.$((1 + $$ % 200)).$((100 + $$ % 50))
for n in 1 2 3 4; do
  echo "$first.$n" >>"$tmp/etc/terminals.txt"
  sqlite3 "$tmp/db/kestrov.db" \
    "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$first.$n', '20000101000000', 0)"
done
sed -i "1d" "$tmp/etc/terminals.txt"  # the fleet takes 2 to 4; terminal 1 is the single run's
# The data source where the Job's ConfigMap puts it; the packaged SQLite driver by its
# registered name.
printf '[kestrov_ci]\nDriver=SQLite3\nDatabase=/srv/db/kestrov.db\nTimeout=30000\nNoCreat=1\n' \
  >"$tmp/etc/odbc.ini"
"$build/kestrov-ini" write "$tmp/etc/Quarvelon.Ini" LOGIN=ci PASS=ci DB_SYSTEM=SQLite NET8=kestrov_ci
# The runs in the image are user 10001: the database's folder and the log folder are theirs too.
chmod 777 "$tmp/db" "$tmp/log" "$tmp/reports"
chmod 666 "$tmp/db/kestrov.db"
chmod 644 "$tmp/etc/Quarvelon.Ini" "$tmp/etc/terminals.txt" "$tmp/etc/odbc.ini"
"$build/kestrov-termsim" --terminals 4 --first-address "$first.1" --log "$tmp/termsim.log" \
  --ready-file "$tmp/termsim.ready" </dev/null >/dev/null 2>&1 &
simulator_pid=$!
for _ in $(seq 100); do [ -f "$tmp/termsim.ready" ] && break; sleep 0.1; done
[ -f "$tmp/termsim.ready" ] || fail "the simulator did not start"

mounts=(-v "$tmp/etc/Quarvelon.Ini:/opt/kestrov/Files/Quarvelon.Ini:ro"
        -v "$tmp/etc/odbc.ini:/etc/odbc.ini:ro" -v "$tmp/db:/srv/db" -v "$tmp/log:/opt/kestrov/Quarvelon_php/log"
        -v "$tmp/etc/terminals.txt:/etc/kestrov-fleet/terminals.txt:ro" -v "$tmp/reports:/reports")
status=0
run_image "${mounts[@]}" localhost/kestrov/installation:ci kestrov ci "$first.1" 30 x x '*NONE' \
  >"$tmp/run.out" 2>&1 || status=$?
cat "$tmp/run.out"
[ "$status" = 0 ] || { tail -n 20 "$tmp/log/ZoraRirmLog.txt"; fail "Typ 30 in the image ended with $status"; }
row=$(sqlite3 -separator '|' "$tmp/db/kestrov.db" \
  "SELECT TrmDbe, TrmDtp, COALESCE(TrmDst, ''), TrmDac FROM KVR1140TRM WHERE TrmNam='$first.1'")
[ "$row" = "ci|30||0" ] || fail "the terminal's row after the run in the image: $row"
grep -q "$first.1" "$tmp/log/ZoraRirmLog.txt" || fail "the run in the image wrote no communication log"
step "Typ 30 in the image: result 0, row written, log in the shared folder"

status=0
run_image "${mounts[@]}" localhost/kestrov/installation:ci kestrov-fleet --terminals \
  /etc/kestrov-fleet/terminals.txt --report /reports/report-0.json -- ci 30 x x '*NONE' \
  >"$tmp/fleet.out" 2>&1 || status=$?
cat "$tmp/fleet.out"
[ "$status" = 0 ] || fail "kestrov-fleet in the image ended with $status"
status=0
"$build/kestrov-fleet" summary "$tmp/reports/report-0.json" >"$tmp/summary.txt" || status=$?
[ "$status" = 0 ] && grep -q '^kestrov-fleet: 3 terminals, 3 succeeded, 0 failed' "$tmp/summary.txt" ||
  fail "the fleet's report from the image: exit $status, $(cat "$tmp/summary.txt")"
for n in 1 2 3 4; do
  count=$(grep -c " $first.$n \[[0-9]*\] connection from " "$tmp/termsim.log" || true)
  [ "$count" = 1 ] || fail "terminal $first.$n served $count times"
done
step "kestrov-fleet in the image: 3 terminals, each served once, report read by summary"
