#!/usr/bin/env bash
# Builds the Debian package (preset "package"), unpacks it into a temporary root and runs the
# installed programs there on the installed data. The package build has no source-tree data
# folder compiled in, so the fixed-file suites can only find their files relative to the
# installed program.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset package >/dev/null
cmake --build --preset package -j "${ARBO_JOBS:-$(nproc)}"
rm -f build/package/arbo_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/arbo_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ *\(Package\|Version\|Depends\):/  &/p'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/arbo usr/bin/arbo-gui usr/share/man/man1/arbo.1 usr/share/applications/arbo-gui.desktop \
         usr/share/icons/hicolor/scalable/apps/arbo.svg usr/share/arbo/data/monks-1.data \
         usr/share/arbo/data/c45testing/mofn.data usr/share/arbo/data/c45testing/mofntest.data \
         usr/share/arbo/data/monks/monks-3.train.txt usr/share/arbo/data/monks/monks-3.test.txt; do
  [ -e "$root/$f" ] || { echo "package lacks /$f" >&2; exit 1; }
done
command -v desktop-file-validate >/dev/null && desktop-file-validate "$root/usr/share/applications/arbo-gui.desktop"

arbo="$root/usr/bin/arbo"
data="$root/usr/share/arbo/data"
out="$root/out"
"$arbo" --version
"$arbo" info "$data/monks-1.data" | sed -n '1,3p'
"$arbo" evolve "$data/monks-1.data" --seed 1 --generations 30 --out "$out" --save-tree "$out/best.tree" | tail -3
"$arbo" show "$out/best.tree" | sed -n '1,5p'
rows=$("$arbo" predict "$out/best.tree" "$data/monks-1.data" 2>/dev/null | wc -l)
[ "$rows" -eq 432 ] || { echo "predict wrote $rows lines, not 432" >&2; exit 1; }
# Suites 3 and 5 on their installed default files.
"$arbo" experiment 5 --times 1 --seed 1 --out "$out" | tail -2
"$arbo" experiment 3 --times 1 --seed 1 --out "$out" | tail -2
# The window, installed, runs a short seeded run on the installed data and quits.
mkdir -p "$out/gui"
QT_QPA_PLATFORM=offscreen timeout 300 "$root/usr/bin/arbo-gui" --open "$data/monks-1.data" --cycles 5 --seed 1 \
  --run --out "$out/gui" --quit
lines=$(wc -l < "$out/gui/plotData.dat")
[ "$lines" -eq 5 ] || { echo "arbo-gui wrote $lines plot lines, not 5" >&2; exit 1; }
echo "package: installed programs ran on the installed data"
