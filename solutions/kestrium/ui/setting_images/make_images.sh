#!/usr/bin/env bash
# Draws the settings tab's group pictures with ImageMagick: video, audio,
# record and network. Run it here after changing a drawing; the results are
# kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"

# A film camera: body and lens.
convert -size 32x32 xc:none -stroke none -fill '#3c4650' \
    -draw 'roundrectangle 2,9 21,25 3,3' \
    -fill '#2878c8' -draw 'polygon 22,14 30,9 30,25 22,20' \
    -fill '#f0f4f8' -draw 'circle 8,17 8,13' \
    -strip video.png

# A loudspeaker with two sound arcs.
convert -size 32x32 xc:none -stroke none -fill '#3c4650' \
    -draw 'polygon 3,12 9,12 16,5 16,27 9,20 3,20' \
    -fill none -stroke '#2878c8' -strokewidth 2 \
    -draw 'arc 14,10 24,22 -60,60' -draw 'arc 14,5 30,27 -60,60' \
    -strip audio.png

# A record button: a red dot in a ring.
convert -size 32x32 xc:none -fill none -stroke '#3c4650' -strokewidth 3 \
    -draw 'circle 16,16 16,3' -stroke none -fill '#d83030' \
    -draw 'circle 16,16 16,8' \
    -strip record.png

# Three linked nodes: the network.
convert -size 32x32 xc:none -stroke '#3c4650' -strokewidth 2 \
    -draw 'line 16,8 6,24' -draw 'line 16,8 26,24' -draw 'line 6,24 26,24' \
    -stroke none -fill '#2878c8' \
    -draw 'circle 16,8 16,3' -draw 'circle 6,24 6,19' -draw 'circle 26,24 26,19' \
    -strip network.png
