#!/usr/bin/env bash
# The ratio of a default `arbo evolve` on car to the machine's limit: the bare per-row walk over
# random ~35-node pointer trees (the probe of ../shared/bench), for the same row work of
# 300 generations x 100 offspring x 1382 training rows. Probe and run take turns; prints each
# pair's ratio, their median, and the fastest run against the fastest probe.
# Usage: bench/limit-ratio.sh [PAIRS] [ARBO] [-- arbo evolve options, e.g. --threads 1]
# The probe is built from ARBO_PROBE_SOURCE (default ../shared/bench/limit_probe.cpp).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
pairs="${1:-9}"
[ $# -gt 0 ] && shift
program="$here/build/release/arbo"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then program="$1"; shift; fi
[ "${1:-}" = "--" ] && shift
data="${ARBO_UCI_DIR:-$here/../shared/datasets}/car.data"
source="${ARBO_PROBE_SOURCE:-$here/../shared/bench/limit_probe.cpp}"
[[ "$pairs" =~ ^[1-9][0-9]*$ ]] || { echo "limit-ratio: PAIRS must be a positive whole number, not '$pairs'" >&2; exit 2; }
[ -x "$program" ] || { echo "limit-ratio: no program at '$program'" >&2; exit 2; }
[ -r "$data" ] || { echo "limit-ratio: cannot read $data" >&2; exit 1; }
[ -r "$source" ] || { echo "limit-ratio: cannot read the probe $source" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$source" -o "$work/probe"
: >"$work/ratios"
for ((i = 0; i < pairs; i++)); do
  rate="$("$work/probe" "$data" 1 | awk '/~35 nodes/ { for (f = 1; f <= NF; ++f) if ($f == "walk") { print $(f + 1); exit } }')"
  TIMEFORMAT='%R'
  seconds="$( { time "$program" evolve "$data" --seed 1 --out "$work/out" "$@" >/dev/null 2>&1; } 2>&1 )"
  awk -v t="$seconds" -v r="$rate" 'BEGIN { limit = 300 * 100 * 1382 / r; printf "run %.3f s, limit %.3f s, ratio %.2f\n", t, limit, t / limit }' | tee -a "$work/ratios"
done
awk '{ print $NF }' "$work/ratios" | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "median ratio %.2f over %d pairs\n", m, NR }'
# On a shared host both sides move from minute to minute; the fastest run against the fastest
# probe shows what the machine gives at its quietest.
awk '{ t = $2 + 0; l = $5 + 0; if (NR == 1 || t < bt) bt = t; if (NR == 1 || l < bl) bl = l }
     END { printf "fastest run %.3f s against fastest limit %.3f s: %.2f\n", bt, bl, bt / bl }' "$work/ratios"
