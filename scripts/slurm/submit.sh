#!/usr/bin/env bash
# Submits a task-streams experiment to Slurm: its shards as one job array, the merge as a job
# that starts once every shard has succeeded.
#
#   scripts/slurm/submit.sh --shards N --results-dir DIR [--report FILE] [--csv FILE]
#                           [--arbo PATH] [--cpus C] [--wait] [--sbatch "OPTIONS"] -- EXPERIMENT-ARGS...
#
# EXPERIMENT-ARGS are those of `arbo experiment` (suite, data, --seed, run options ...). Shard i
# runs `arbo experiment EXPERIMENT-ARGS --shard i/N --results-dir DIR --jobs C` and writes one
# file per task into DIR; the merge job writes the report to FILE (default DIR/report.txt) and,
# with --csv, the results CSV. Give --seed: without it every shard would take its own clock.
# Prints the two job ids; with --wait it returns once the merge has ended, with its status.
set -euo pipefail

shards=""
dir=""
report=""
csv=""
arbo="$(cd "$(dirname "$0")/../.." && pwd)/build/release/arbo"
cpus=1
wait_for_merge=0
extra=()
usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while (($#)); do
  case "$1" in
    --shards) shards="$2"; shift 2 ;;
    --results-dir) dir="$2"; shift 2 ;;
    --report) report="$2"; shift 2 ;;
    --csv) csv="$2"; shift 2 ;;
    --arbo) arbo="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --wait) wait_for_merge=1; shift ;;
    --sbatch) read -r -a extra <<<"$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) usage ;;
    *) echo "submit: unknown option $1" >&2; usage ;;
  esac
done
(($#)) || { echo "submit: no experiment arguments after --" >&2; usage; }
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "submit: --shards needs a count of at least 1" >&2; exit 2; }
[[ -n "$dir" ]] || { echo "submit: --results-dir is missing" >&2; exit 2; }
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "submit: --cpus needs a count of at least 1" >&2; exit 2; }
[[ -x "$arbo" ]] || { echo "submit: no arbo program at $arbo (build it, or give --arbo)" >&2; exit 1; }
command -v sbatch >/dev/null || { echo "submit: sbatch not found: is Slurm installed?" >&2; exit 1; }

mkdir -p "$dir/logs"
dir="$(cd "$dir" && pwd)"
arbo="$(cd "$(dirname "$arbo")" && pwd)/$(basename "$arbo")"
report="${report:-$dir/report.txt}"

# The shard's command, quoted for the shell sbatch starts; the array index picks the shard.
shard_command="$(printf '%q ' "$arbo" experiment "$@")"
shard_command+="--shard \"\$SLURM_ARRAY_TASK_ID/$shards\" --results-dir $(printf '%q' "$dir") --jobs $cpus"
merge_command="$(printf '%q ' "$arbo" merge "$dir" --output "$report")"
[[ -n "$csv" ]] && merge_command+="$(printf ' --results %q' "$csv")"

array_id="$(sbatch --parsable "${extra[@]}" --job-name=arbo-shard --array="0-$((shards - 1))" \
  --cpus-per-task="$cpus" --output="$dir/logs/shard-%a.out" --wrap "$shard_command")"
array_id="${array_id%%;*}"
merge_args=(--parsable "${extra[@]}" --job-name=arbo-merge --dependency="afterok:$array_id" --kill-on-invalid-dep=yes
  --output="$dir/logs/merge.out")
if ((wait_for_merge)); then
  echo "shards $array_id"
  sbatch "${merge_args[@]}" --wait --wrap "$merge_command"
else
  merge_id="$(sbatch "${merge_args[@]}" --wrap "$merge_command")"
  echo "shards $array_id"
  echo "merge ${merge_id%%;*}"
fi
