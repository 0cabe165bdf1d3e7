#!/usr/bin/env bash
# Builds the readers' fuzz targets with clang and runs each for a bounded time: the data set
# reader, the result file reader of `arbo stats`, the plotData.dat reader of `arbo plot`, the
# shard result reader of `arbo merge` and the saved tree reader of `arbo predict` and `show`.
#
#   scripts/run-fuzz.sh [SECONDS]        (per target; default 60)
#
# Exits nonzero when the build fails or the fuzzer finds a crash, a leak, a timeout or a broken
# property; the input that did it is left in $ARBO_FUZZ_BUILD_DIR/fuzz-run/artifacts/.
# Environment: ARBO_FUZZ_BUILD_DIR (default build-fuzz), ARBO_UCI_DIR (seed files; default
# ../shared/datasets next to the repository).
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "run-fuzz.sh: SECONDS must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ARBO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
uci="${ARBO_UCI_DIR:-$root/../shared/datasets}"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DARBO_BUILD_FUZZ=ON -DARBO_BUILD_GUI=OFF \
  -DBUILD_TESTING=OFF -DARBO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_data_reader fuzz_results_table fuzz_plot_data fuzz_shard_merge fuzz_saved_tree -j4

run="$build/fuzz-run"
corpus="$run/corpus"
mkdir -p "$corpus" "$run/artifacts"

# Seeds: a few lines of real files in each layout, and the awkward cases by hand.
seed() { head -n "$2" "$uci/$1" >"$corpus/seed-$1" 2>/dev/null || rm -f "$corpus/seed-$1"; }
seed car.data 5
seed monks-3.train 4
seed house-votes-84.data 4
seed SPECT.train 3                      # CRLF line ends
seed audiology.standardized.data 2      # wide rows with '?'
tail -n 3 "$uci/kr-vs-kp.data" >"$corpus/seed-kr-vs-kp-tail" 2>/dev/null || true   # empty last lines
printf 'a,b,c\na,b,c,d\nx\n\n,,a,,b,,c,,\n a,b,c\n' >"$corpus/seed-rejects"
printf '\nx,y\n\n' >"$corpus/seed-empty-first"
printf 'a;b\tc,d\r\ne;f\tg,h' >"$corpus/seed-separators"
printf 'a,b\0c\nd,e\n' >"$corpus/seed-nul"
printf '\xEF\xBB\xBFa,b\nc,\xEF\xBB\xBFd\n' >"$corpus/seed-byte-order-marks"  # the file's and a value's
printf 'x,y,c\na,b,yes\na,c,no\n' >"$corpus/seed-header"
printf "%% c\n@relation r\n@attribute 'a b' {x, 'y z'}\n@attribute c {p,q}\n@data\nx,p\n'y z', q %% n\n?,p\n" \
  >"$corpus/seed-arff"

dict="$run/data.dict"
printf '%s\n' '","' '" "' '";"' '"\x09"' '"\x0d\x0a"' '"\x0a"' '"\x00"' '"data_1"' '"?"' \
  '"@attribute"' '"@data"' '"@relation"' '"{"' '"}"' '"\x27"' '"%"' '"numeric"' >"$dict"

# The target writes each input to a file; a memory-backed folder makes that cheap.
scratch="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi

status=0
# Fuzzes target $1 from corpus $2 with dictionary $3 for $seconds, inputs up to $4 bytes; what
# crashes is kept under artifacts/ with prefix $5. A failure is remembered in status.
fuzz() {
  TMPDIR="$scratch" "$build/tests/fuzz/$1" "$2" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$4" \
    -dict="$3" -artifact_prefix="$run/artifacts/$5" -print_final_stats=1 || status=$?
}
fuzz fuzz_data_reader "$corpus" "$dict" 16384 ""

# Result files: the header the suites write, rows in both modes, quoting, and broken rows.
results="$run/results-corpus"
mkdir -p "$results"
header='suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,training_rows'
{
  echo "$header"
  for fold in 0 1 2; do
    for learner in ARBO_Basic_OPT ID3 1NN; do
      echo "1,data/monks-1.data,5,task streams,0,$fold,$learner,$((7 + fold)),10,0.$((7 + fold)),3,80,12$fold,90"
      echo "1,data/monks-2.data,5,task streams,0,$fold,$learner,$((6 + fold)),10,0.$((6 + fold)),,,13$fold,90"
    done
  done
} >"$results/seed-study.csv"
printf '%s\r\n1,"a,""b"".data",1,serial,0,0,ID3,3,4,0.75,5,0.9,10,12\r\n' "$header" >"$results/seed-quoted.csv"
printf '%s\n1,d,1,serial,0,0,ID3,x,4,0.75,,,10,12\n1,d,1\n' "$header" >"$results/seed-broken.csv"
printf '%s\n' '"suite"' '"task streams"' '"serial"' '","' '"\x22"' '"\x0d\x0a"' '"ARBO_Basic_OPT"' '"1NN"' \
  '"evolve"' '"auto"' '"0.5"' '"1e308"' '"nan"' '"-1"' >"$run/results.dict"
fuzz fuzz_results_table "$results" "$run/results.dict" 16384 "results-"

# Plot data: the shipped reference runs' plotData.dat files, and the awkward cases by hand.
plots="$run/plot-corpus"
mkdir -p "$plots"
for file in "$root"/tests/golden/*/plotData.dat "$(dirname "$uci")"/golden/*/plotData.dat; do
  [ -f "$file" ] && head -n 20 "$file" >"$plots/seed-$(basename "$(dirname "$file")")"
done
printf '0 1 2 3 4 5 6 7 8 9 10\n1 1 2 3 4 5 6 7 8 9 10\n0 1 2 3 4 5 6 7 8 9 10\n' >"$plots/seed-two-runs"
printf '0 1e-3 2.5 3 0 5 6 7 8 9 10\r\n\n \t\n1 nan 2 3 4 5 6 7 8 9 10\n' >"$plots/seed-awkward"
printf '%s\n' '" "' '"\x09"' '"\x0a"' '"\x0d\x0a"' '"0"' '"1e308"' '"-0"' '"inf"' '"nan"' '"0.5"' >"$run/plot.dict"
fuzz fuzz_plot_data "$plots" "$run/plot.dict" 16384 "plot-"

# Shard results: a whole sharded run of suite 1 on the tiny data, made by a built arbo when there
# is one, and a cut one by hand.
shards="$run/shard-corpus"
mkdir -p "$shards"
for arbo in "$root/build/ci/arbo" "$root/build/release/arbo"; do
  [ -x "$arbo" ] || continue
  rm -rf "$run/shard-seed"
  if "$arbo" experiment 1 "$root/tests/data/tiny.data" --times 1 --folds 2 --seed 1 --shard 0/1 \
      --results-dir "$run/shard-seed" --out "$run/shard-seed-out" >/dev/null 2>&1; then
    cat "$run/shard-seed"/task-*.txt >"$shards/seed-suite1-tiny"
  fi
  break
done
printf 'arbo task result 1\nsettings suite=1 times=1 folds=2 seed=1\ntask 0 of 24\nblock 0 repetition 0 fold 0\n' \
  >"$shards/seed-cut"
# A run shape whose task count once overflowed an int (times x folds), and counts no learner can
# have (more correct rows than rows, no rows, a negative time).
settings='suite=1 folds=FOLDS seed=1 generations=300 popSize=100 sizeWeight=1000 mutation=1 crossover=1 parentSelection=2 adultSelection=2 rejectWorse=1 spice=0.1 tournament=20 epsilon=0.8 data=d'
task_file() {  # times folds count learner-line time-line
  printf 'arbo task result 1\nsettings suite=1 times=%s %s\ntask 0 of %s\nblock 0 repetition 0 fold 0\n%s\n%s\nend\n' \
    "$1" "${settings/FOLDS/$2}" "$3" "$5" "$4"
}
task_file 100000 100000 1410065408 'learner 12 15 14 - 15 ID3' 'microseconds 49 cycles 0 started 1 ended 2' >"$shards/seed-overflow"
task_file 2000000000 2 -294967296 'learner 12 15 14 - 15 ID3' 'microseconds 49 cycles 0 started 1 ended 2' >"$shards/seed-overflow-cli"
task_file 1 2 24 'learner 999 15 14 - 15 ID3' 'microseconds 49 cycles 0 started 1 ended 2' >"$shards/seed-too-many-correct"
task_file 1 2 24 'learner 0 0 14 - 15 ID3' 'microseconds -49 cycles 0 started 1 ended 2' >"$shards/seed-no-rows"
printf '%s\n' '"arbo task result 1\x0a"' '"settings "' '"task "' '" of "' '"block "' '" repetition "' '" fold "' \
  '"microseconds "' '" cycles "' '" started "' '" ended "' '"learner "' '"end\x0a"' '" - "' '"suite="' '"times="' \
  '"folds="' '"seed="' '"data="' >"$run/shard.dict"
fuzz fuzz_shard_merge "$shards" "$run/shard.dict" 65536 "shard-"

# Saved trees: trees a built arbo saves from short runs on the shipped data, when there is one.
trees="$run/tree-corpus"
mkdir -p "$trees"
for arbo in "$root/build/ci/arbo" "$root/build/release/arbo"; do
  [ -x "$arbo" ] || continue
  for data in tests/data/weather.data data/monks-1.data; do
    "$arbo" evolve "$root/$data" --seed 3 --generations 20 --population 20 --out "$run/tree-seed-out" \
      --save-tree "$trees/seed-$(basename "$data").tree" >/dev/null 2>&1 || true
  done
  break
done
printf 'not a tree\n' >"$trees/seed-junk"
# Deep paths: one level past the depth bound (once a crash by recursion at 200 000 levels), one at
# it, and many class values on many nodes (once 1.6 GB of tallies).
chain() {  # depth class-values
  printf 'ARBO saved tree 1\nattributes 1\nnames 0\ntraining rows 10\nattribute\t\ta\tb\nclass\t'
  for ((c = 0; c < $2; c++)); do printf '\tc%d' "$c"; done
  printf '\nnodes %d\n' $(($1 + 1))
  for ((d = 0; d < $1; d++)); do printf 'test 0 1\n'; done
  printf 'end 0\n'
}
chain 4097 2 >"$trees/seed-past-the-depth-bound"
chain 4096 2 >"$trees/seed-at-the-depth-bound"
chain 2000 9000 >"$trees/seed-many-tallies"
printf '%s\n' '"ARBO saved tree 1\x0a"' '"attributes "' '"names "' '"training rows "' '"attribute\x09\x09"' \
  '"class\x09\x09"' '"nodes "' '"test "' '"end "' '"  "' '"\x09"' '"\x0a"' >"$run/tree.dict"
# Long enough for a path past the depth bound (9 bytes a level).
fuzz fuzz_saved_tree "$trees" "$run/tree.dict" 131072 "tree-"

if [ "$status" -ne 0 ]; then
  echo "run-fuzz.sh: a fuzzer stopped with status $status; see $run/artifacts/" >&2
fi
exit "$status"
