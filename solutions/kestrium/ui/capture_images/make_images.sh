#!/usr/bin/env bash
# Draws the capture tab's pictures with ImageMagick: the icons of the
# Snapshot, Full Screen and Property buttons and the logo shown over the
# preview when there is no live picture. Run it here after changing a
# drawing; the results are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"

# A camera: body, lens and the flash on top.
convert -size 32x32 xc:none -fill '#3c4650' -stroke none \
    -draw 'roundrectangle 2,8 29,27 4,4' \
    -draw 'rectangle 10,5 19,9' \
    -fill '#f0f4f8' -draw 'circle 16,17 16,10' \
    -fill '#2878c8' -draw 'circle 16,17 16,13' \
    -fill '#ffd040' -draw 'rectangle 23,11 26,13' \
    -strip snapshot.png

# Four corners pointing out: the picture takes the whole screen.
convert -size 32x32 xc:none -fill none -stroke '#3c4650' -strokewidth 3 \
    -draw 'polyline 3,12 3,3 12,3' -draw 'polyline 20,3 29,3 29,12' \
    -draw 'polyline 29,20 29,29 20,29' -draw 'polyline 12,29 3,29 3,20' \
    -stroke '#2878c8' -strokewidth 2 \
    -draw 'line 5,5 12,12' -draw 'line 27,5 20,12' \
    -draw 'line 27,27 20,20' -draw 'line 5,27 12,20' \
    -strip fullscreen.png

# Three sliders: the picture controls.
convert -size 32x32 xc:none -stroke '#3c4650' -strokewidth 2 \
    -draw 'line 3,7 29,7' -draw 'line 3,16 29,16' -draw 'line 3,25 29,25' \
    -stroke none -fill '#2878c8' \
    -draw 'roundrectangle 18,3 23,11 2,2' \
    -draw 'roundrectangle 7,12 12,20 2,2' \
    -draw 'roundrectangle 14,21 19,29 2,2' \
    -strip videoset.png

# The logo: a dark field with an orange lens ring and the product's name.
convert -size 640x360 gradient:'#10161e'-'#24303c' \
    -fill none -stroke '#ff8c00' -strokewidth 14 -draw 'circle 320,150 320,80' \
    -stroke '#ffffff' -strokewidth 6 -draw 'circle 320,150 320,112' \
    -stroke none -fill '#ff8c00' -draw 'circle 320,150 320,136' \
    -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 44 \
    -gravity north -annotate +0+250 'Kestrium' \
    -strip -quality 90 logo.jpg
