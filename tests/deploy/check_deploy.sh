#!/usr/bin/env bash
# The shape of deploy/: the Kubernetes Indexed Job and the Slurm array script run kestrov-fleet
# with --shard auto/N, N matching the number of pods or array tasks, one report per index. The
# Slurm script runs for real in CI (tests/slurm/run_slurm_test.sh); no cluster of Kubernetes runs
# here, so its manifest is checked for its shape only.
# Usage: check_deploy.sh <source root>
set -u
cd "${1:-$(dirname "$0")/../..}" || exit 2
bad=0
fail() { echo "$*"; bad=1; }

job=deploy/kubernetes/kestrov-fleet-job.yaml
value() { sed -nE "s/^ *$1: *\"?([^\"#]*)\"? *(#.*)?$/\\1/p" "$job" | head -n 1 | sed 's/ *$//'; }
[ "$(value apiVersion)" = batch/v1 ] || fail "$job: apiVersion is not batch/v1"
[ "$(value kind)" = Job ] || fail "$job: kind is not Job"
[ "$(value completionMode)" = Indexed ] || fail "$job: completionMode is not Indexed"
[ "$(value restartPolicy)" = Never ] || fail "$job: restartPolicy is not Never"
[ "$(value backoffLimit)" = 0 ] || fail "$job: a failed shard would run again (backoffLimit)"
completions=$(value completions)
parallelism=$(value parallelism)
shard=$(grep -A1 -- '- "--shard"' "$job" | sed -nE 's/.*"auto\/([0-9]+)".*/\1/p')
[ -n "$completions" ] && [ "$completions" = "$parallelism" ] && [ "$completions" = "$shard" ] ||
  fail "$job: completions ($completions), parallelism ($parallelism) and --shard auto/N ($shard) differ"
grep -qE 'command: \["[^"]*/kestrov-fleet"\]' "$job" || fail "$job: the command is not kestrov-fleet"
grep -qF '"/reports/report-$(JOB_COMPLETION_INDEX).json"' "$job" ||
  fail "$job: no report of its own per index"
# After "--" the run's five arguments, as the program takes them.
after=$(sed -n '/- "--"$/,/^ *[a-z]*:/p' "$job" | grep -cE '^ *- "')
[ "$after" = 6 ] || fail "$job: \"--\" is not followed by the run's five arguments"
# Indentation: two blanks per level, no tabs.
grep -qP '\t' "$job" && fail "$job: holds a tab"

script=deploy/slurm/kestrov-fleet.sbatch
bash -n "$script" || fail "$script: not a valid bash script"
[ -x "$script" ] || fail "$script: not executable"
array=$(sed -nE 's/^#SBATCH --array=0-([0-9]+)$/\1/p' "$script")
default=$(sed -nE 's/^shards=\$\{SLURM_ARRAY_TASK_COUNT:-([0-9]+)\}$/\1/p' "$script")
[ -n "$array" ] && [ "$((array + 1))" = "$default" ] ||
  fail "$script: the array 0-$array and the default shard count $default differ"
grep -qF -- '--shard "auto/$shards"' "$script" || fail "$script: no --shard auto/N"
grep -qF 'report-$SLURM_ARRAY_TASK_ID.json' "$script" || fail "$script: no report of its own per task"

if ((bad)); then
  echo "deploy shapes: FAILED"
  exit 1
fi
echo "deploy shapes: ok"
