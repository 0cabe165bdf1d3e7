#!/usr/bin/env bash
# Runs the same Google Benchmark programs of two builds, taking turns, and prints per benchmark
# the median of each build and the median of the paired ratios (new / other), with their range.
# A pair runs within a second or two of itself, so its ratio holds where the machine's speed
# drifts from minute to minute, which the medians of each build alone do not.
# Usage: bench/compare-benchmarks.sh OTHER_BENCH NEW_BENCH [FILTER] [RUNS]
#   OTHER_BENCH  a benchmark program of the build to compare with (e.g. bench_generations)
#   NEW_BENCH    the same program of the build under test
#   FILTER       --benchmark_filter regular expression (default: all benchmarks); a name with a
#                fixed count of iterations ends in /iterations:N, so end a pattern with / not $
#   RUNS         runs of each program (default 9)
# The value compared, in nanoseconds, is the time_per_node counter where a benchmark has one,
# else the real time of an iteration. Under taskset both programs get the same cores.
set -euo pipefail
usage() { echo "usage: bench/compare-benchmarks.sh OTHER_BENCH NEW_BENCH [FILTER] [RUNS]"; }
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  usage
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
[ $# -ge 2 ] && [ $# -le 4 ] || { usage >&2; exit 2; }
other="$1" new="$2" filter="${3:-.}" runs="${4:-9}"
for program in "$other" "$new"; do
  [ -x "$program" ] || { echo "compare-benchmarks: no program at '$program'" >&2; exit 2; }
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "compare-benchmarks: RUNS must be a positive whole number, not '$runs'" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Reads a JSON report; prints "RUN BUILD NAME NANOSECONDS" per benchmark.
cat >"$work/values.py" <<'EOF'
import json, sys
run, build, path = sys.argv[1:4]
with open(path) as f:
    text = f.read()
if not text.strip():  # nothing matched the filter
    sys.exit(0)
try:
    report = json.loads(text)
except ValueError:
    sys.exit(f"compare-benchmarks: {build} program wrote no benchmark report")
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
for b in report.get("benchmarks", []):
    if b.get("error_occurred") or b.get("run_type", "iteration") != "iteration":
        continue
    if "time_per_node" in b:  # per second
        print(run, build, b["name"], float(b["time_per_node"]) * 1e9)
    else:
        print(run, build, b["name"], float(b["real_time"]) * scale.get(b.get("time_unit", "ns"), 1.0))
EOF
: >"$work/values"
for ((i = 1; i <= runs; i++)); do
  for build in other new; do
    program="$other"
    [ "$build" = new ] && program="$new"
    # The report goes to a file of its own: a benchmark's data may print notes on its standard output.
    if ! "$program" --benchmark_filter="$filter" --benchmark_out="$work/out.json" --benchmark_out_format=json \
        >"$work/stdout" 2>"$work/err"; then
      echo "compare-benchmarks: $program failed: $(tail -n 1 "$work/err")" >&2
      exit 1
    fi
    python3 "$work/values.py" "$i" "$build" "$work/out.json" >>"$work/values" || exit 1
  done
done
python3 - "$work/values" <<'EOF'
import collections, statistics, sys
runs = collections.defaultdict(lambda: collections.defaultdict(dict))
with open(sys.argv[1]) as f:
    for line in f:
        run, build, name, value = line.split()
        runs[name][build][run] = float(value)
if not runs:
    sys.exit("compare-benchmarks: no benchmark matched the filter")
print(f"{'benchmark (ns)':48s} {'other':>10s} {'new':>10s} {'ratio':>7s}  range")
for name, by in runs.items():
    other, new = by.get("other", {}), by.get("new", {})
    ratios = [new[r] / other[r] for r in other if r in new and other[r] > 0]
    if not ratios:
        print(f"{name:48s} (not in both builds)")
        continue
    print(f"{name:48s} {statistics.median(other.values()):10.4g} {statistics.median(new.values()):10.4g} "
          f"{statistics.median(ratios):7.3f}  {min(ratios):.2f}-{max(ratios):.2f}")
EOF
