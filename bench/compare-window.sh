#!/usr/bin/env bash
# Times one seeded run in the window (arbo-gui --run --quit, offscreen) beside the same run of
# `arbo evolve`, taking turns, and prints the medians of wall and CPU time, the window's ratio to
# the command line, and whether the two plot data files are the same byte for byte. With
# OTHER_GUI, an older window takes its turn too.
# Usage: bench/compare-window.sh [DATA] [GENERATIONS] [RUNS] [OTHER_GUI]
#   DATA         data file (default: nursery.data from ARBO_UCI_DIR, ../shared/datasets)
#   GENERATIONS  generations of the run (default 1000)
#   RUNS         timed runs of each program (default 5)
#   OTHER_GUI    an arbo-gui to compare with (for instance one built from an older commit)
# ARBO_BUILD names the build folder (default build/release, else build/ci). Under taskset all
# programs get the same cores: `taskset -c 0,1 bench/compare-window.sh` is the two-core case.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-${ARBO_UCI_DIR:-$here/../shared/datasets}/nursery.data}"
generations="${2:-1000}"
runs="${3:-5}"
other="${4:-}"
build="${ARBO_BUILD:-}"
if [ -z "$build" ]; then
  for candidate in "$here/build/release" "$here/build/ci"; do
    if [ -x "$candidate/arbo" ] && [ -x "$candidate/src/app/arbo-gui" ]; then build="$candidate"; break; fi
  done
fi
cli="$build/arbo"
gui="$build/src/app/arbo-gui"
[ -f "$data" ] || { echo "compare-window: no data file '$data'" >&2; exit 2; }
for program in "$cli" "$gui" ${other:+"$other"}; do
  [ -x "$program" ] || { echo "compare-window: no program at '$program'" >&2; exit 2; }
done
[[ "$generations" =~ ^[1-9][0-9]*$ ]] || { echo "compare-window: GENERATIONS must be a positive whole number" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "compare-window: RUNS must be a positive whole number" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "wall cpu" seconds of one run of kind $1 (cli, gui, other) into the folder $2.
timed_run() {
  local kind="$1" out="$2" TIMEFORMAT='%R %U %S'
  rm -rf "$out" && mkdir -p "$out"
  if [ "$kind" = cli ]; then
    { time "$cli" evolve "$data" --generations "$generations" --seed 7 --out "$out" >/dev/null 2>&1; } 2>"$out.time"
  else
    local program="$gui"
    [ "$kind" = other ] && program="$other"
    # A private settings folder: nothing of an earlier start of the window takes part.
    { time XDG_CONFIG_HOME="$work/config-$kind" QT_QPA_PLATFORM=offscreen "$program" --open "$data" --out "$out" \
        --cycles "$generations" --seed 7 --run --quit >/dev/null 2>&1; } 2>"$out.time"
  fi
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$out.time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

kinds="cli gui${other:+ other}"
for ((i = 0; i < runs; ++i)); do
  for kind in $kinds; do timed_run "$kind" "$work/$kind" >>"$work/$kind.times"; done
done

printf '%s, %s generations, seed 7, %s runs each\n' "$(basename "$data")" "$generations" "$runs"
cli_wall="$(cut -d' ' -f1 "$work/cli.times" | median)"
for kind in $kinds; do
  wall="$(cut -d' ' -f1 "$work/$kind.times" | median)"
  cpu="$(cut -d' ' -f2 "$work/$kind.times" | median)"
  same="same plot data as the command line"
  cmp -s "$work/cli/plotData.dat" "$work/$kind/plotData.dat" || same="PLOT DATA DIFFERS"
  printf '%-6s wall %7.2f s  cpu %7.2f s  wall / command line %.2f  %s\n' "$kind" "$wall" "$cpu" \
    "$(awk -v a="$wall" -v b="$cli_wall" 'BEGIN { print a / b }')" "$same"
done
