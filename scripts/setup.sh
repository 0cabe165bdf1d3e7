#!/usr/bin/env bash
# Installs what the build needs (Debian), then configures and builds ARBO in build/<preset>.
# Usage: scripts/setup.sh [preset]   presets: release (default), debug, sanitize, tsan, ci
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          qt6-base-dev qt6-svg-dev graphviz librsvg2-bin xvfb xauth clang libclang-rt-14-dev libcairo2-dev libboost-math-dev
          libtbb-dev slurm-wlm munge python3 help2man dpkg-dev desktop-file-utils
          libtomlplusplus-dev texlive-latex-base texlive-latex-recommended chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset "$preset" >/dev/null
# The release preset is for running ARBO: its programs (and the man page) are built, the tests
# and benchmarks when asked for (`cmake --build --preset release`). Every other preset builds all.
targets=()
[ "$preset" = release ] && targets=(--target arbo arbo-gui arbo_man)
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
