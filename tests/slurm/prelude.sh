# Sourced by the cluster tests, with their arguments: sets `arbo` (the program) and `repo` (the
# source tree) from them, points SLURM_CONF at the local cluster's when none is set, skips the
# test (exit 77) when no cluster answers, and makes `work`, a scratch folder removed at exit.
arbo="$1"
repo="$2"

if [[ -z "${SLURM_CONF:-}" && -f "${ARBO_SLURM_DIR:-/tmp/arbo-slurm-cluster}/slurm.conf" ]]; then
  export SLURM_CONF="${ARBO_SLURM_DIR:-/tmp/arbo-slurm-cluster}/slurm.conf"
fi
if ! command -v sbatch >/dev/null || ! timeout 10 sinfo -h -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
  echo "no Slurm cluster is up: skipped"
  exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
