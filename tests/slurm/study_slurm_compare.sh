#!/usr/bin/env bash
# Submits a small study with `arbo study --slurm` (its shards as a job array, the results as a
# dependent job), waits, and compares results.csv, report.txt and report.html with a local `--jobs 2` run
# (microseconds masked). Skipped (77) when no cluster answers: start one with
# scripts/slurm/local-cluster.sh start.
set -euo pipefail
# arbo, repo and work:
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh" "$@"
cat >"$work/s.toml" <<TOML
seed = 5
repetitions = 2
folds = 3
stratified = true

[[data]]
file = "$repo/tests/data/tiny.data"

[[data]]
file = "$repo/tests/data/weather.data"

[[learner]]
name = "gp"
kind = "evolved"
generations = 10
population = 20

[[learner]]
kind = "id3"

[[learner]]
kind = "majority"
TOML

timeout 300 "$arbo" study "$work/s.toml" --slurm --slurm-shards 3 --slurm-wait --out "$work/slurm"
"$arbo" study "$work/s.toml" --jobs 2 --out "$work/local" >/dev/null

mask() { cut -d, -f1-12,14- "$1"; }
count="$(find "$work/slurm/tasks" -name '*.txt' | wc -l)"
[[ "$count" == 36 ]] || { echo "expected 36 task files, found $count"; exit 1; }
diff <(mask "$work/local/results.csv") <(mask "$work/slurm/results.csv")
diff "$work/local/report.txt" "$work/slurm/report.txt"
# The page too, written by the results job; it names its own folder.
diff <(sed "s#$work/local#OUT#g" "$work/local/report.html") <(sed "s#$work/slurm#OUT#g" "$work/slurm/report.html") >/dev/null ||
  { echo "report.html of the Slurm run differs from the local one"; exit 1; }
echo "the study on 3 Slurm shards equals --jobs 2"
