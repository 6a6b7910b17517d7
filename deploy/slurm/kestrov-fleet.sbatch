#!/bin/bash
# kestrov-fleet as a Slurm job array: each task takes its shard of the same terminal list
# (--shard auto/N reads SLURM_ARRAY_TASK_ID; N is the array's size) and writes its own report,
# report-<task>.json in KESTROV_FLEET_REPORTS; `kestrov-fleet summary` reads them as one run.
#
#   KESTROV_FLEET_WORKDIR=/opt/kestrov/bin/kestrov KESTROV_FLEET_TERMINALS=/srv/terminals.txt \
#   KESTROV_FLEET_REPORTS=/srv/reports sbatch --wait deploy/slurm/kestrov-fleet.sbatch \
#       --parallel 16 --retry 2 -- fleet 30 x x '*NONE'
#
# The arguments go to kestrov-fleet after the shard and report options (its own options, then
# "--" and the run's arguments). The environment is passed to the tasks (sbatch's --export=ALL),
# so ODBCSYSINI and ODBCINI reach the runs. Every host of the partition must see the working
# directory (the installation's program folder), the list and the reports' folder, and reach the
# installation's database. The array's size is the number of shards: change it here or with
# sbatch --array=0-(N-1). A task that failed is not queued again (--no-requeue): its report is
# written, and running it again would run its terminals twice.
#
# The fleet runner: KESTROV_FLEET when set, else kestrov-fleet on PATH (where the package puts
# it), else the one in the working directory.
#SBATCH --job-name=kestrov-fleet
#SBATCH --array=0-2
#SBATCH --ntasks=1
#SBATCH --no-requeue
#SBATCH --time=02:00:00
#SBATCH --output=kestrov-fleet-%A_%a.out
set -euo pipefail

: "${KESTROV_FLEET_WORKDIR:?the installation's program folder}"
: "${KESTROV_FLEET_TERMINALS:?the terminal list}"
: "${KESTROV_FLEET_REPORTS:?the folder for the shards' reports}"
: "${SLURM_ARRAY_TASK_ID:?not a task of a job array (sbatch this script)}"
if [ -n "${KESTROV_FLEET:-}" ]; then
  fleet=$KESTROV_FLEET
elif ! fleet=$(command -v kestrov-fleet); then
  fleet=$KESTROV_FLEET_WORKDIR/kestrov-fleet
fi
shards=${SLURM_ARRAY_TASK_COUNT:-3}

cd "$KESTROV_FLEET_WORKDIR"
exec "$fleet" --terminals "$KESTROV_FLEET_TERMINALS" --shard "auto/$shards" \
  --report "$KESTROV_FLEET_REPORTS/report-$SLURM_ARRAY_TASK_ID.json" "$@"
