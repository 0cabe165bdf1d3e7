#!/usr/bin/env bash
# Times a default `arbo evolve` (seed 1) on car and on nursery with two arbo programs, taking
# turns, and prints the ratio of the medians (new / other) and whether their outputs are the same:
# standard output and the files written (plot data, DOT files), with each printed memory address
# replaced by the order of its first appearance.
# Usage: bench/compare-runs.sh OTHER_ARBO [RUNS] [NEW_ARBO]
#   OTHER_ARBO  the arbo to compare with (for instance one built from an older commit)
#   RUNS        timed runs of each program per data set (default 5)
#   NEW_ARBO    the arbo under test (default build/release/arbo, else build/ci/arbo)
# Data sets are read from ARBO_UCI_DIR (default: ../shared/datasets beside the checkout).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
other="${1:?usage: bench/compare-runs.sh OTHER_ARBO [RUNS] [NEW_ARBO]}"
runs="${2:-5}"
new="${3:-}"
if [ -z "$new" ]; then
  for candidate in "$here/build/release/arbo" "$here/build/ci/arbo"; do
    if [ -x "$candidate" ]; then new="$candidate"; break; fi
  done
fi
data_dir="${ARBO_UCI_DIR:-$here/../shared/datasets}"
for program in "$other" "$new"; do
  [ -x "$program" ] || { echo "compare-runs: no program at '$program'" >&2; exit 2; }
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "compare-runs: RUNS must be a positive whole number, not '$runs'" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Seconds of wall time of one run of $1 on the data $3, writing into the folder $2.
timed_run() {
  local program="$1" out="$2" data="$3"
  rm -rf "$out" && mkdir -p "$out"
  local start end
  start=$(date +%s%N)
  "$program" evolve "$data" --seed 1 --out "$out" --dot >"$out/stdout.txt" 2>/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }' 
}

canonical() { perl -pe 's/0x[0-9a-f]+/$seen{$&} ||= "address-" . ++$n/ge' "$1"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %12s %12s %8s  %s\n' "data" "other (s)" "new (s)" "ratio" "outputs"
for name in car nursery; do
  data="$data_dir/$name.data"
  [ -r "$data" ] || { echo "compare-runs: cannot read $data" >&2; exit 1; }
  : >"$work/other.times"
  : >"$work/new.times"
  for ((i = 0; i < runs; i++)); do
    timed_run "$other" "$work/other" "$data" >>"$work/other.times"
    timed_run "$new" "$work/new" "$data" >>"$work/new.times"
  done
  same="identical"
  for file in "$work/other"/*; do
    base="$(basename "$file")"
    if [ ! -e "$work/new/$base" ] || ! cmp -s <(canonical "$file") <(canonical "$work/new/$base"); then
      same="DIFFERENT ($base)"
      break
    fi
  done
  [ "$(ls "$work/other" | wc -l)" -eq "$(ls "$work/new" | wc -l)" ] || same="DIFFERENT (file count)"
  mo=$(median <"$work/other.times")
  mn=$(median <"$work/new.times")
  printf '%-8s %12.3f %12.3f %8.3f  %s\n' "$name" "$mo" "$mn" "$(awk -v n="$mn" -v o="$mo" 'BEGIN { print n / o }')" "$same"
done
