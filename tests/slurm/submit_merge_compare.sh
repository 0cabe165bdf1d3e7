#!/usr/bin/env bash
# Submits a 2 x 5-fold experiment through scripts/slurm/submit.sh as a 4-shard job array with a
# dependent merge, waits, and compares the merged report with `arbo experiment --jobs 4`
# (header date, durations and wall time masked). Skipped (77) when no cluster answers: start one
# with scripts/slurm/local-cluster.sh start.
set -euo pipefail
# arbo, repo and work:
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh" "$@"
run=(1 "$repo/tests/data/tiny.data" --times 2 --folds 5 --generations 10 --seed 4 --out "$work/out")

timeout 300 "$repo/scripts/slurm/submit.sh" --shards 4 --results-dir "$work/shards" --arbo "$arbo" --wait -- "${run[@]}"
"$arbo" experiment "${run[@]}" --jobs 4 >"$work/jobs.txt"

mask() { sed -E 's/, on [^ ]+ : --$/, on DATE : --/; s/\((Duration|Wall time)=[0-9]+/(\1=X/' "$1"; }
count="$(find "$work/shards" -maxdepth 1 -name 'task-*.txt' | wc -l)"
[[ "$count" == 120 ]] || { echo "expected 120 task files, found $count"; exit 1; }
diff <(mask "$work/jobs.txt") <(mask "$work/shards/report.txt")
echo "merged report of 4 shards equals --jobs 4"
