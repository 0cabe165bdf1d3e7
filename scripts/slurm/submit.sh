#!/usr/bin/env bash
# Submits a task-streams experiment to Slurm: its shards as one job array, the merge as a job
# that starts once every shard has succeeded.
#
#   scripts/slurm/submit.sh --shards N --results-dir DIR [--report FILE] [--csv FILE] [--only I,J,...]
#                           [--arbo PATH] [--cpus C] [--wait] [--sbatch "OPTIONS"] -- EXPERIMENT-ARGS...
#
# EXPERIMENT-ARGS are those of `arbo experiment` (suite, data, --seed, run options ...). Shard i
# runs `arbo experiment EXPERIMENT-ARGS --shard i/N --results-dir DIR --jobs C` and writes one
# file per task into DIR; the merge job writes the report to FILE (default DIR/report.txt) and,
# with --csv, the results CSV. Give --seed: without it every shard would take its own clock.
# --only runs just the shards listed (the others' task files are kept), then the merge again.
# Prints the two job ids; with --wait it returns once every shard and the merge have ended:
# status 0 when all succeeded, else 1 with a line naming the failed shards and the command
# that reruns them.
set -euo pipefail

shards=""
dir=""
report=""
csv=""
arbo="$(cd "$(dirname "$0")/../.." && pwd)/build/release/arbo"
cpus=1
wait_for_merge=0
extra=()
only=""
sbatch_text=""
usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while (($#)); do
  case "$1" in
    --shards) shards="$2"; shift 2 ;;
    --results-dir) dir="$2"; shift 2 ;;
    --report) report="$2"; shift 2 ;;
    --csv) csv="$2"; shift 2 ;;
    --arbo) arbo="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --wait) wait_for_merge=1; shift ;;
    --sbatch) sbatch_text="$2"; read -r -a extra <<<"$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) usage ;;
    *) echo "submit: unknown option $1" >&2; usage ;;
  esac
done
(($#)) || { echo "submit: no experiment arguments after --" >&2; usage; }
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "submit: --shards needs a count of at least 1" >&2; exit 2; }
[[ -n "$dir" ]] || { echo "submit: --results-dir is missing" >&2; exit 2; }
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "submit: --cpus needs a count of at least 1" >&2; exit 2; }
shard_list=()
if [[ -n "$only" ]]; then
  [[ "$only" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "submit: --only needs shard numbers as I,J,..." >&2; exit 2; }
  IFS=, read -r -a shard_list <<<"$only"
  for i in "${shard_list[@]}"; do
    ((10#$i < shards)) || { echo "submit: --only $i is not a shard of 0-$((shards - 1))" >&2; exit 2; }
  done
else
  for ((i = 0; i < shards; i++)); do shard_list+=("$i"); done
fi
[[ -x "$arbo" ]] || { echo "submit: no arbo program at $arbo (build it, or give --arbo)" >&2; exit 1; }
command -v sbatch >/dev/null || { echo "submit: sbatch not found: is Slurm installed?" >&2; exit 1; }

mkdir -p "$dir/logs"
dir="$(cd "$dir" && pwd)"
arbo="$(cd "$(dirname "$arbo")" && pwd)/$(basename "$arbo")"
report="${report:-$dir/report.txt}"

# The shard's command, quoted for the shell sbatch starts; the array index picks the shard. Its
# exit status is left in logs/shard-I.status, so that a failed shard can be named afterwards (a
# shard killed with its job leaves none, which counts as failed too).
shard_command="$(printf '%q ' "$arbo" experiment "$@")"
shard_command+="--shard \"\$SLURM_ARRAY_TASK_ID/$shards\" --results-dir $(printf '%q' "$dir") --jobs $cpus"
shard_command+="; status=\$?; echo \$status >$(printf '%q' "$dir")/logs/shard-\$SLURM_ARRAY_TASK_ID.status; exit \$status"
for i in "${shard_list[@]}"; do rm -f "$dir/logs/shard-$((10#$i)).status"; done
merge_command="$(printf '%q ' "$arbo" merge "$dir" --output "$report")"
[[ -n "$csv" ]] && merge_command+="$(printf ' --results %q' "$csv")"

array_spec="0-$((shards - 1))"
[[ -n "$only" ]] && array_spec="$only"
array_id="$(sbatch --parsable "${extra[@]}" --job-name=arbo-shard --array="$array_spec" \
  --cpus-per-task="$cpus" --output="$dir/logs/shard-%a.out" --wrap "$shard_command")"
array_id="${array_id%%;*}"
merge_args=(--parsable "${extra[@]}" --job-name=arbo-merge --dependency="afterok:$array_id" --kill-on-invalid-dep=yes
  --output="$dir/logs/merge.out")
if ((wait_for_merge)); then
  echo "shards $array_id"
  merge_status=0
  merge_id="$(sbatch "${merge_args[@]}" --wait --wrap "$merge_command")" || merge_status=$?
  echo "merge ${merge_id%%;*}"
  # A failed shard cancels the merge at once (its dependency can never be met) while the other
  # shards may still run: wait for all of them before counting.
  while [[ -n "$(squeue -h -j "$array_id" -o '%i' 2>/dev/null)" ]]; do sleep 1; done
  failed=()
  for i in "${shard_list[@]}"; do
    i=$((10#$i))
    status_file="$dir/logs/shard-$i.status"
    [[ -s "$status_file" && "$(cat "$status_file")" == 0 ]] || failed+=("$i")
  done
  if ((${#failed[@]})); then
    list="$(IFS=,; echo "${failed[*]}")"
    rerun=("$0" --shards "$shards" --only "$list" --results-dir "$dir" --report "$report")
    [[ -n "$csv" ]] && rerun+=(--csv "$csv")
    rerun+=(--arbo "$arbo" --cpus "$cpus" --wait)
    [[ -n "$sbatch_text" ]] && rerun+=(--sbatch "$sbatch_text")
    echo "submit: shards $list of $shards failed (logs: $dir/logs/shard-I.out), so no report was merged; rerun them and the merge with: $(printf '%q ' "${rerun[@]}")-- $(printf '%q ' "$@")" >&2
    exit 1
  fi
  if ((merge_status != 0)) || [[ ! -s "$report" ]]; then
    echo "submit: the merge failed (status $merge_status; log: $dir/logs/merge.out)" >&2
    exit 1
  fi
else
  merge_id="$(sbatch "${merge_args[@]}" --wrap "$merge_command")"
  echo "shards $array_id"
  echo "merge ${merge_id%%;*}"
fi
