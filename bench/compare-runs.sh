#!/usr/bin/env bash
# Times a default `arbo evolve` (seed 1) on car and on nursery with two arbo programs, taking
# turns, and prints the medians of wall and CPU time, their ratios (new / other) and whether the
# outputs are the same:
# standard output and the files written (plot data, DOT files), with each printed memory address
# replaced by the order of its first appearance.
# Usage: bench/compare-runs.sh OTHER_ARBO [RUNS] [NEW_ARBO]
#   OTHER_ARBO  the arbo to compare with (for instance one built from an older commit)
#   RUNS        timed runs of each program per data set (default 5)
#   NEW_ARBO    the arbo under test (default build/release/arbo, else build/ci/arbo)
# Data sets are read from ARBO_UCI_DIR (default: ../shared/datasets beside the checkout).
# ARBO_NEW_ARGS adds options to the new program's runs only (for instance "--threads 1"),
# ARBO_OTHER_ARGS to the other's (both "--threads 1" compare single-thread runs);
# under taskset both programs get the same cores.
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

# "wall cpu" seconds of one run of $1 on the data $3, writing into the folder $2 (cpu: user and
# system time of all its threads, steadier than wall time on a busy machine).
timed_run() {
  local program="$1" out="$2" data="$3" TIMEFORMAT='%R %U %S'
  shift 3
  rm -rf "$out" && mkdir -p "$out"
  { time "$program" evolve "$data" --seed 1 --out "$out" --dot "$@" >"$out/stdout.txt" 2>/dev/null; } 2>"$out.time"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$out.time"
}

canonical() { perl -pe 's/0x[0-9a-f]+/$seen{$&} ||= "address-" . ++$n/ge' "$1"; }

# Median of column $1 of the standard input.
median() { awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %10s %10s %7s   %10s %10s %7s  %s\n' "data" "other (s)" "new (s)" "ratio" "other cpu" "new cpu" "ratio" "outputs"
for name in car nursery; do
  data="$data_dir/$name.data"
  [ -r "$data" ] || { echo "compare-runs: cannot read $data" >&2; exit 1; }
  : >"$work/other.times"
  : >"$work/new.times"
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086  # the options are words
    timed_run "$other" "$work/other" "$data" ${ARBO_OTHER_ARGS:-} >>"$work/other.times"
    # shellcheck disable=SC2086  # the options are words
    timed_run "$new" "$work/new" "$data" ${ARBO_NEW_ARGS:-} >>"$work/new.times"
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
  mo=$(median 1 <"$work/other.times")
  mn=$(median 1 <"$work/new.times")
  co=$(median 2 <"$work/other.times")
  cn=$(median 2 <"$work/new.times")
  ratio() { awk -v n="$1" -v o="$2" 'BEGIN { printf "%.3f", n / o }'; }
  printf '%-8s %10.3f %10.3f %7s   %10.3f %10.3f %7s  %s\n' "$name" "$mo" "$mn" "$(ratio "$mn" "$mo")" "$co" "$cn" \
    "$(ratio "$cn" "$co")" "$same"
done
