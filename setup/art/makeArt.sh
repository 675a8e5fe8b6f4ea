#!/usr/bin/env bash
# Draws the dialog's artwork once with ImageMagick; the PNG files it writes are committed and
# embedded into the program at build time, so building needs no ImageMagick. Sizes are the
# controls' sizes in pixels at the dialog's base units (6 by 13 pixels per 4 by 8 dialog units):
#   135 (left picture)  128 x 103 units -> 192 x 167
#   133 (right picture) 201 x 198 units -> 302 x 322
#   button faces        132 x 12 units  -> 198 x 20, one up (U), down (D) and focused (F) face
#   icons 128..132, 138 32 x 32, the system icon size of the dialog's platform
# Run from anywhere: bash setup/art/makeArt.sh
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold
# Plain PNG without time stamps or gamma chunks, so that a re-run gives the same bytes.
out() { local file=$1; shift; convert "$@" -strip -define png:exclude-chunks=date,time "PNG32:$file"; }

# Left picture: the package's mark, a ring with a tail on a dark blue field.
out 135.png -size 192x167 xc:'#000814' \
    -fill none -stroke '#2f7fff' -strokewidth 14 -draw 'circle 96,80 96,30' \
    -stroke '#9fd0ff' -strokewidth 10 -draw 'line 118,104 150,140' \
    -stroke none -fill '#0b2a55' -draw 'rectangle 0,160 191,166'

# Right picture: a night sky over a wireframe floor, the modeller's world.
args=(-size 302x322 gradient:'#000000-#0b1f46' -stroke '#3c6fb4' -strokewidth 1)
for x in 0 40 80 120 160 200 240 280 320; do
    args+=(-draw "line 151,200 $(((x - 10) * 3 - 300)),321")
done
for y in 210 225 245 270 300; do
    args+=(-draw "line 0,$y 301,$y")
done
args+=(-stroke none -fill '#e8f0ff')
for star in 20,30 64,12 110,48 160,22 200,70 250,36 284,90 34,120 140,110 226,150 90,170 270,180; do
    args+=(-draw "point $star")
done
args+=(-fill '#ffd23f' -draw 'circle 236,60 236,44')
out 133.png "${args[@]}"

# Button faces: white caption on black (up), on blue and shifted by one pixel (down), and on black
# with a blue frame (focused). The bottom row stays black: adjacent buttons overlap by one dialog
# unit, and the next button is drawn over it.
for caption in INSTALL README EXPLORE TUTORIAL EXIT; do
    out "${caption}U.png" -size 198x20 xc:black -font "$font" -pointsize 12 -fill white \
        -gravity west -annotate +14+0 "$caption" -fill '#2f7fff' -draw 'rectangle 2,8 7,11'
    out "${caption}D.png" -size 198x20 xc:black -fill '#1d4fa0' -draw 'rectangle 0,0 197,17' \
        -font "$font" -pointsize 12 -fill white -gravity west -annotate +15+1 "$caption" \
        -fill white -draw 'rectangle 3,9 8,12'
    out "${caption}F.png" -size 198x20 xc:black -fill none -stroke '#2f7fff' \
        -draw 'rectangle 0,0 197,17' -stroke none -font "$font" -pointsize 12 -fill '#9fd0ff' \
        -gravity west -annotate +14+0 "$caption" -fill '#9fd0ff' -draw 'rectangle 2,8 7,11'
done

# Icons: the mark in five colours for 128 to 132, and a document page for 138.
colors=('#2f7fff' '#3fbf5f' '#ff9f1f' '#bf3fbf' '#9f9f9f')
for i in 0 1 2 3 4; do
    out "$((128 + i)).png" -size 32x32 xc:none -fill none -stroke "${colors[$i]}" \
        -strokewidth 4 -draw 'circle 15,14 15,4' -strokewidth 3 -draw 'line 20,19 28,28'
done
out 138.png -size 32x32 xc:none -fill white -stroke '#2f7fff' -draw 'rectangle 6,2 25,29' \
    -stroke '#9f9f9f' -draw 'line 10,9 21,9' -draw 'line 10,14 21,14' -draw 'line 10,19 21,19'
