#!/usr/bin/env bash
# Renders the program's icon resources/desktop/org.mervanta.mervanta.svg into the PNG sizes
# the hicolor theme installs (resources/desktop/icons/<size>.png), which are committed.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/desktop"
mkdir -p icons
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" org.mervanta.mervanta.svg -o "icons/$size.png"
done
