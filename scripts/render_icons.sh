#!/usr/bin/env bash
# Renders the hand-drawn icons (data/icons/*.svg) to the PNGs that are committed beside them.
# Run after changing an SVG; needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 32 48 256; do rsvg-convert -w "$size" -h "$size" kasumiro.svg -o "kasumiro-$size.png"; done
# At 16 pixels the detailed drawing blurs; a version drawn on the pixel grid stands in.
rsvg-convert -w 16 -h 16 kasumiro-small.svg -o kasumiro-16.png
rsvg-convert -w 18 -h 18 folder.svg -o folder-18.png
rsvg-convert -w 36 -h 36 folder.svg -o folder-36.png
