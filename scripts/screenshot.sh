#!/usr/bin/env bash
# Takes a picture of the arbo-gui window after a short run, on a virtual X display.
#   scripts/screenshot.sh [DATA [PNG]]
# ARBO_GUI_BUILD names the build folder (default build-gui), ARBO_DISPLAY the display (:99).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ARBO_GUI_BUILD:-$root/build-gui}"
gui="$build/src/app/arbo-gui"
display="${ARBO_DISPLAY:-:99}"
data="${1:-}"
png="${2:-$root/docs/arbo-gui.png}"

if [[ -z "$data" ]]; then
  for candidate in "$root/../shared/datasets/tic-tac-toe.data" "$root/data/monks-1.data"; do
    if [[ -f "$candidate" ]]; then data="$candidate"; break; fi
  done
fi
[[ -n "$data" && -f "$data" ]] || { echo "screenshot.sh: no data file found; pass one" >&2; exit 1; }
[[ -x "$gui" ]] || { echo "screenshot.sh: build the window first: cmake --build $build --target arbo-gui" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "screenshot.sh: Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }

out_dir="$(mktemp -d)"
Xvfb "$display" -screen 0 1440x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$out_dir"
}
trap cleanup EXIT

socket="/tmp/.X11-unix/X${display#:}"
for _ in $(seq 100); do
  [[ -S "$socket" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "screenshot.sh: Xvfb did not start on $display" >&2; exit 1; }
  sleep 0.1
done

mkdir -p "$(dirname "$png")"
# The window saves itself once the run's results are shown, then quits.
# Settings from an earlier start of the window stay out of the picture.
DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$out_dir/config" timeout 600 "$gui" \
  --open "$data" --out "$out_dir" --cycles "${ARBO_CYCLES:-150}" --seed "${ARBO_SEED:-7}" \
  --run --screenshot "$png" --quit >/dev/null
echo "screenshot.sh: $png"
