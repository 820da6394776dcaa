#!/usr/bin/env bash
# Draws the application icon and writes every size the desktop and the executable use:
# hicolor PNGs, the Windows-style icon list, and the raw RGBA pixels of the 32 × 32 window icon.
# The outputs are committed; run this again only to change the icon (needs ImageMagick).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
blue='#1f4e86'
convert -size 256x256 xc:none \
  -fill "$blue" -draw 'roundrectangle 8,8 247,247 52,52' \
  -fill '#e2e8f0' -draw 'polygon 128,40 200,70 200,124 188,168 160,200 128,220 96,200 68,168 56,124 56,70' \
  -fill none -stroke "$blue" -strokewidth 12 -draw 'arc 108,82 148,122 180,360' \
  -draw 'line 108,102 108,118' -draw 'line 148,102 148,118' \
  -stroke none -fill "$blue" -draw 'roundrectangle 96,112 160,170 8,8' \
  -depth 8 icon-256.png
for size in 16 24 32 48 64 128; do
  convert icon-256.png -resize "${size}x${size}" -depth 8 "${size}x${size}.png"
done
mv icon-256.png 256x256.png
cp 256x256.png 128x128@2x.png
convert 32x32.png 16x16.png 24x24.png 48x48.png 64x64.png 256x256.png icon.ico
convert 32x32.png -depth 8 rgba:32x32.rgba
