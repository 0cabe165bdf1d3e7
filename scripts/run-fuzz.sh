#!/usr/bin/env bash
# Builds the data reader's fuzz target with clang and runs it for a bounded time.
#
#   scripts/run-fuzz.sh [SECONDS]        (default 60)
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
cmake --build "$build" --target fuzz_data_reader -j4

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
TMPDIR="$scratch" "$build/tests/fuzz/fuzz_data_reader" "$corpus" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -dict="$dict" -artifact_prefix="$run/artifacts/" -print_final_stats=1 || status=$?

if [ "$status" -ne 0 ]; then
  echo "run-fuzz.sh: the fuzzer stopped with status $status; see $run/artifacts/" >&2
fi
exit "$status"
