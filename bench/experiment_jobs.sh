#!/usr/bin/env bash
# Times `arbo experiment 1` on car with the suite's defaults (10 x 10 folds, 300 generations),
# serial against task streams on every core (--jobs 0), side by side in one hyperfine run.
#
#   bench/experiment_jobs.sh                 # the full suite: about 3 minutes serial
#   TIMES=2 FOLDS=5 bench/experiment_jobs.sh # a reduced run, when the full one takes too long
#
# ARBO (default build/release/arbo) and DATA (default ../shared/datasets/car.data) name the
# program and the data set; RUNS (default 1) the runs of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
arbo="${ARBO:-build/release/arbo}"
data="${DATA:-../shared/datasets/car.data}"
times="${TIMES:-10}"
folds="${FOLDS:-10}"
runs="${RUNS:-1}"
[[ -x "$arbo" ]] || { echo "no program $arbo: scripts/setup.sh first (or set ARBO)" >&2; exit 1; }
[[ -f "$data" ]] || { echo "no data set $data (set DATA)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install -y hyperfine" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "arbo experiment 1 $(basename "$data") --times $times --folds $folds, $(nproc) cores"
common="$arbo experiment 1 $data --times $times --folds $folds --seed 1 --out $out"
hyperfine --runs "$runs" --style basic --export-markdown "$out/table.md" \
  -n "serial" "$common" -n "jobs 0" "$common --jobs 0"
cat "$out/table.md"
