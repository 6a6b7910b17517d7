#!/usr/bin/env bash
# The shape of deploy/: the Kubernetes manifest (parsed as YAML), the Containerfile and the Slurm
# array script agree with each other and with what kestrov-fleet's shards need. The Slurm script
# and the image run for real in CI (tests/slurm/run_slurm_test.sh, scripts/check_image.sh); no
# Kubernetes cluster runs here, so its manifest is checked for its shape, and the Slurm script's
# choice of fleet runner is run here with stand-ins.
# Usage: check_deploy.sh <source root>
set -u
cd "${1:-$(dirname "$0")/../..}" || exit 2
bad=0
fail() { echo "$*"; bad=1; }

python3 - deploy/kubernetes/kestrov-fleet-job.yaml deploy/container/Containerfile <<'PY' || bad=1
import posixpath, re, sys
import yaml

job_path, containerfile_path = sys.argv[1], sys.argv[2]
problems = []
def need(ok, what):
    if not ok:
        problems.append(what)

text = open(job_path).read()
need("\t" not in text, "the manifest holds a tab")
docs = [d for d in yaml.safe_load_all(text) if d]
jobs = [d for d in docs if d.get("kind") == "Job"]
claims = {d["metadata"]["name"]: d for d in docs if d.get("kind") == "PersistentVolumeClaim"}
need(len(jobs) == 1, "not exactly one Job")
job = jobs[0] if jobs else {}
job_body = job.get("spec", {})
pod = job_body.get("template", {}).get("spec", {})
containers = pod.get("containers", [])
need(job.get("apiVersion") == "batch/v1", "apiVersion is not batch/v1")
need(job_body.get("completionMode") == "Indexed", "completionMode is not Indexed")
need(job_body.get("backoffLimitPerIndex") == 0, "backoffLimitPerIndex is not 0: a failed shard would run again")
need(job_body.get("backoffLimit", 1) != 0, "backoffLimit 0 ends the whole Job at the first failed shard")
need(pod.get("restartPolicy") == "Never", "restartPolicy is not Never")
need(pod.get("terminationGracePeriodSeconds", 30) > 60,
     "terminationGracePeriodSeconds is not above the fleet's stop grace (60 s)")
need(len(containers) == 1, "not exactly one container")
container = containers[0] if containers else {}
rules = job_body.get("podFailurePolicy", {}).get("rules", [])
need(any(r.get("action") == "FailIndex"
         and r.get("onExitCodes", {}).get("operator") == "In"
         and 1 in r.get("onExitCodes", {}).get("values", [])
         and r.get("onExitCodes", {}).get("containerName") == container.get("name")
         for r in rules), "no pod failure rule under which exit 1 fails only its index")
args = container.get("args", [])
shard = args[args.index("--shard") + 1] if "--shard" in args else ""
need(shard == "auto/%s" % job_body.get("completions") and job_body.get("completions") == job_body.get("parallelism"),
     "completions, parallelism and --shard auto/N differ")
need(container.get("command", [""])[0].endswith("/kestrov-fleet"), "the command is not kestrov-fleet")
need("--report" in args and args[args.index("--report") + 1] == "/reports/report-$(JOB_COMPLETION_INDEX).json",
     "no report of its own per index")
need("--" in args and len(args) - args.index("--") - 1 == 5, '"--" is not followed by the run\'s five arguments')

volumes = {v["name"]: v for v in pod.get("volumes", [])}
mounts = {m["mountPath"]: m for m in container.get("volumeMounts", [])}
for v in volumes.values():
    if "persistentVolumeClaim" in v:
        need(v["persistentVolumeClaim"]["claimName"] in claims,
             "the claim %s is not defined" % v["persistentVolumeClaim"]["claimName"])
def claim_of(path):
    mount = mounts.get(path)
    volume = volumes.get(mount["name"], {}) if mount else {}
    return claims.get(volume.get("persistentVolumeClaim", {}).get("claimName"), {})
workdir = container.get("workingDir", "")
root = posixpath.normpath(posixpath.join(workdir, "../.."))
log = root + "/Quarvelon_php/log"
need("ReadWriteMany" in claim_of("/reports").get("spec", {}).get("accessModes", []),
     "the reports' claim is not ReadWriteMany")
need("ReadWriteMany" in claim_of(log).get("spec", {}).get("accessModes", []),
     "the log folder (and kestrov-locks in it) is not one ReadWriteMany volume at " + log)
login = mounts.get(root + "/Files/Quarvelon.Ini", {})
need("secret" in volumes.get(login.get("name"), {}) and login.get("subPath") == "Quarvelon.Ini",
     "the login file is not mounted from a Secret at " + root + "/Files/Quarvelon.Ini")
need("database's lock" in text, "no note on the database's lock across hosts")

lines = [l.strip() for l in open(containerfile_path) if l.strip() and not l.lstrip().startswith("#")]
need(len(lines) > 1 and re.fullmatch(r"ARG BASE(=\S+)?", lines[0]) and lines[1] == "FROM ${BASE}",
     "the Containerfile does not take its base as the build argument BASE")
body = "\n".join(lines)
need(re.search(r"^COPY kestrov_\*\.deb ", body, re.M), "the Containerfile does not install the package")
for package in ("/tmp/kestrov_*.deb", "unixodbc", "odbc-postgresql", "libsqliteodbc", "zip"):
    need(re.search(r"apt-get install[^\n]*(\\\n[^\n]*)*" + re.escape(package), body),
         "the Containerfile does not install " + package)
need(("WORKDIR " + workdir) in lines, "the Containerfile's WORKDIR is not the Job's workingDir " + workdir)
need(not re.search(r"^(COPY|ADD)\b.*Quarvelon", body, re.M | re.I), "the login file is baked into the image")
for p in problems:
    print("%s: %s" % (job_path, p))
sys.exit(1 if problems else 0)
PY

script=deploy/slurm/kestrov-fleet.sbatch
bash -n "$script" || fail "$script: not a valid bash script"
[ -x "$script" ] || fail "$script: not executable"
array=$(sed -nE 's/^#SBATCH --array=0-([0-9]+)$/\1/p' "$script")
default=$(sed -nE 's/^shards=\$\{SLURM_ARRAY_TASK_COUNT:-([0-9]+)\}$/\1/p' "$script")
[ -n "$array" ] && [ "$((array + 1))" = "$default" ] ||
  fail "$script: the array 0-$array and the default shard count $default differ"
grep -qx '#SBATCH --no-requeue' "$script" || fail "$script: a failed task would be queued again"
grep -qF -- '--shard "auto/$shards"' "$script" || fail "$script: no --shard auto/N"
grep -qF 'report-$SLURM_ARRAY_TASK_ID.json' "$script" || fail "$script: no report of its own per task"

# Which fleet runner the script starts: KESTROV_FLEET, else PATH, else the working directory's.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/work" "$tmp/path" "$tmp/given" "$tmp/system"
# The system's commands without any kestrov program that a package may have installed there.
for tool in /usr/bin/* /bin/*; do
  case ${tool##*/} in kestrov*) ;; *) ln -sf "$tool" "$tmp/system/" ;; esac
done
for where in work path given; do
  printf '#!/bin/sh\necho %s "$@"\n' "$where" >"$tmp/$where/kestrov-fleet"
  chmod +x "$tmp/$where/kestrov-fleet"
done
runs() {  # $1 KESTROV_FLEET, $2 PATH in front
  env -u KESTROV_FLEET ${1:+KESTROV_FLEET=$1} PATH="$2$tmp/system" KESTROV_FLEET_WORKDIR="$tmp/work" \
    KESTROV_FLEET_TERMINALS=list KESTROV_FLEET_REPORTS=r SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=3 \
    bash "$script" -- u 30 x x '*NONE' 2>&1
}
said=$(runs "$tmp/given/kestrov-fleet" "$tmp/path:")
[ "$said" = "given --terminals list --shard auto/3 --report r/report-1.json -- u 30 x x *NONE" ] ||
  fail "$script: with KESTROV_FLEET set it ran: $said"
said=$(runs "" "$tmp/path:")
[ "${said%% *}" = path ] || fail "$script: with kestrov-fleet on PATH it ran: $said"
said=$(runs "" "")
[ "${said%% *}" = work ] || fail "$script: with none on PATH it ran: $said"

if ((bad)); then
  echo "deploy shapes: FAILED"
  exit 1
fi
echo "deploy shapes: ok"
