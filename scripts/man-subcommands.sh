#!/usr/bin/env bash
# Writes a help2man include file with one section per subcommand of ARBO (the program given),
# made from its own `arbo SUBCOMMAND --help`, so that the man page lists every option.
#   scripts/man-subcommands.sh ARBO OUTPUT
set -euo pipefail
arbo="$1"
out="$2"
# The subcommand names: the indented words under "Subcommands:" in the program's help.
mapfile -t subs < <("$arbo" --help | awk '/^[A-Za-z]+:$/ {inside = ($0 ~ /^Subcommands:$/); next} inside && /^  [a-z]/ {print $1}')
{
  echo "[SUBCOMMANDS]"
  for sub in "${subs[@]}"; do
    echo ".SS \"arbo $sub\""
    echo ".nf"
    # Roff: a leading dot or quote would start a request, a backslash an escape.
    "$arbo" "$sub" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
