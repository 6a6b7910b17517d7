#!/usr/bin/env bash
# deploy/slurm/kestrov-fleet.sbatch on a real Slurm: starts a single-node cluster of its own on
# this machine (a fresh munge key, munged, slurmctld and slurmd with a private configuration,
# ports and state folders), lays out an installation with 30 simulated terminals, submits the
# array of 3 with sbatch --wait and checks that every terminal was served exactly once and that
# the shards' reports concatenate to the whole list; `kestrov-fleet summary` over the shards'
# reports is the summary of the whole run, and refuses a shard given twice. Stops every daemon it started (by their pid
# files) and removes its folder on every path; every wait is bounded.
# Usage: run_slurm_test.sh BUILD_DIR (with kestrov, kestrov-fleet, kestrov-termsim, kestrov-ini)
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
bash "$repo/scripts/install_deps.sh" slurm-wlm munge >/dev/null

tmp=$(mktemp -d /tmp/kestrov-slurm.XXXXXX)
chmod 755 "$tmp"
conf=$tmp/etc/slurm.conf
node=kestrovci
simulator_pid=
export SLURM_CONF=$conf

stop_pidfile() {  # $1 pid file: TERM, then KILL after 10 s
  local pid
  pid=$(cat "$1" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$?
  set +e
  trap '' INT TERM  # a second stop must not cut the clean-up short
  if [ -f "$tmp/slurmctld.pid" ]; then timeout 10 scancel --full --quiet --name=kestrov-fleet 2>/dev/null; fi
  stop_pidfile "$tmp/slurmd.pid"
  stop_pidfile "$tmp/slurmctld.pid"
  stop_pidfile "$tmp/munge/munged.pid"
  [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null
  if [ "$status" -ne 0 ]; then
    for log in "$tmp"/log/*.log "$tmp"/reports/*.out; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
    done
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

# The cluster's own folders and ports: derived from this process, so that two of these tests on
# one machine do not meet.
mkdir -p "$tmp/etc" "$tmp/state" "$tmp/spool" "$tmp/log" "$tmp/munge" "$tmp/reports"
port=$((20000 + ($$ % 20000)))

# munge: a fresh key, a private socket.
dd if=/dev/urandom bs=1 count=1024 of="$tmp/munge/munge.key" 2>/dev/null
chmod 400 "$tmp/munge/munge.key"
timeout 20 munged --force --key-file="$tmp/munge/munge.key" --socket="$tmp/munge/munge.socket" \
  --pid-file="$tmp/munge/munged.pid" --log-file="$tmp/log/munged.log" \
  --seed-file="$tmp/munge/munged.seed" || fail "munged did not start"

cat >"$conf" <<CONF
ClusterName=kestrovci
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/munge.socket
SlurmctldPort=$port
SlurmdPort=$((port + 1))
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=30
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=$(nproc) State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES MaxTime=30 State=UP
CONF

slurmctld -f "$conf" -i || fail "slurmctld did not start"
slurmd -f "$conf" -N "$node" || fail "slurmd did not start"
up=
deadline=$(($(date +%s) + 60))
while [ "$(date +%s)" -lt "$deadline" ]; do
  state=$(timeout 5 sinfo -h -N -n "$node" -o %T 2>/dev/null || true)
  if [ "$state" = idle ]; then up=1; break; fi
  sleep 0.5
done
[ -n "$up" ] || fail "the node did not become idle within 60 s (state: ${state:-none})"
echo "slurm: single-node cluster up (port $port)"

# The installation: SQLite through ODBC, the configuration file, 30 terminals and their rows.
inst=$tmp/inst
work=$inst/bin/kestrov
mkdir -p "$inst/Files" "$inst/Quarvelon_php/log" "$inst/odbc" "$inst/db" "$work"
sqlite3 "$inst/db/kestrov.db" <"$repo/db/schema/sqlite.sql"
sqlite3 "$inst/db/kestrov.db" <"$repo/db/seed/demo_installation.sql"
sqlite3 "$inst/db/kestrov.db" "DELETE FROM KVR1140TRM"
driver=$(find /usr/lib -name libsqlite3odbc.so -print -quit)
printf '[SQLite3]\nDriver=%s\n' "$driver" >"$inst/odbc/odbcinst.ini"
printf '[kestrov_ci]\nDriver=SQLite3\nDatabase=%s\nTimeout=30000\nNoCreat=1\n' \
  "$inst/db/kestrov.db" >"$inst/odbc/odbc.ini"
export ODBCSYSINI=$inst/odbc ODBCINI=$inst/odbc/odbc.ini
"$build/kestrov-ini" write "$inst/Files/Quarvelon.Ini" LOGIN=ci PASS=ci DB_SYSTEM=SQLite NET8=kestrov_ci
first=127.$((1 + $$ % 200)).$((200 + $$ % 50))
for n in $(seq 1 30); do echo "$first.$n"; done >"$tmp/terminals.txt"
while read -r t; do
  echo "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('$t', '20000101000000', 0);"
done <"$tmp/terminals.txt" | sqlite3 "$inst/db/kestrov.db"
"$build/kestrov-termsim" --terminals 30 --first-address "$first.1" --log "$tmp/log/termsim.log" \
  --ready-file "$tmp/termsim.ready" </dev/null >/dev/null 2>&1 &
simulator_pid=$!
for _ in $(seq 100); do [ -f "$tmp/termsim.ready" ] && break; sleep 0.1; done
[ -f "$tmp/termsim.ready" ] || fail "the simulator did not start"

# The array of 3, as an operator submits it; sbatch --wait ends with the tasks' worst status.
export KESTROV_FLEET_WORKDIR=$work KESTROV_FLEET_TERMINALS=$tmp/terminals.txt \
  KESTROV_FLEET_REPORTS=$tmp/reports KESTROV_FLEET=$build/kestrov-fleet
started=$(date +%s)
(cd "$tmp/reports" && timeout 300 sbatch --wait --quiet --time=5 \
  "$repo/deploy/slurm/kestrov-fleet.sbatch" --parallel 8 -- ci 30 x x '*NONE') ||
  fail "sbatch --wait ended with $?"
echo "slurm: the array of 3 ended after $(($(date +%s) - started)) s"

# Every shard wrote its report; together they hold every terminal exactly once.
for i in 0 1 2; do
  [ -s "$tmp/reports/report-$i.json" ] || fail "no report from shard $i"
  echo "slurm: shard $i ran $(wc -l <"$tmp/reports/report-$i.json") terminals"
done
cat "$tmp"/reports/report-{0,1,2}.json |
  sed -E 's/^\{"terminal":"([^"]*)".*"result":(-?[0-9]+),.*/\1 \2/' | sort >"$tmp/ran.txt"
awk '{print $1}' "$tmp/ran.txt" >"$tmp/ran-names.txt"
sort "$tmp/terminals.txt" | diff - "$tmp/ran-names.txt" ||
  fail "the shards' reports are not the list, each terminal once"
awk '$2 != 0 {exit 1}' "$tmp/ran.txt" || fail "runs that failed: $(awk '$2 != 0' "$tmp/ran.txt")"
while read -r t; do
  count=$(grep -c " $t \[[0-9]*\] connection from " "$tmp/log/termsim.log" || true)
  [ "$count" = 1 ] || fail "terminal $t served $count times"
done <"$tmp/terminals.txt"
echo "slurm: 30 terminals, each served once, reports complete"

# The shards' summary, as README ends the walk: every terminal once, all succeeded, exit 0.
status=0
"$build/kestrov-fleet" summary "$tmp"/reports/report-{0,1,2}.json --report "$tmp/all.json" \
  --html "$tmp/all.html" >"$tmp/summary.txt" 2>&1 || status=$?
cat "$tmp/summary.txt"
[ "$status" = 0 ] || fail "kestrov-fleet summary ended with $status"
grep -q '^kestrov-fleet: 30 terminals, 30 succeeded, 0 failed or not started, ' "$tmp/summary.txt" ||
  fail "the summary does not count 30 terminals, all succeeded"
grep -qE '^ +0 +30  erfolgreich$' "$tmp/summary.txt" || fail "the summary has no 30 x result 0"
cmp -s "$tmp/all.json" <(cat "$tmp"/reports/report-{0,1,2}.json) || fail "summary --report is not the shards' reports"
[ "$(grep -c 'class="tile ok"' "$tmp/all.html")" = 30 ] || fail "the summary's page has not 30 tiles"
status=0
"$build/kestrov-fleet" summary "$tmp"/reports/report-{0,1,0}.json >/dev/null 2>"$tmp/twice.txt" || status=$?
[ "$status" = 2 ] && grep -q 'report-0.json:1: the terminal .* is in .*report-0.json' "$tmp/twice.txt" ||
  fail "a shard given twice: exit $status, $(cat "$tmp/twice.txt")"
echo "slurm: kestrov-fleet summary over the shards: 30 terminals, exit 0; a shard twice: exit 2"
