#!/usr/bin/env bash
# Composes the reference screenshots of the setup dialog from the artwork alone, with ImageMagick,
# so that they do not come from the program they check.
#   dialog.png: the black client area of 524 by 322 pixels, the pictures 135 and 133, then the
#   five buttons in template order (each drawn over the bottom of the one before), INSTALL with
#   its focused face, as the dialog opens with the focus on it.
#   minimised.png: the client area of the minimised dialog, the program icon 128 (32 by 32) at
#   ((524 - 32 + 1) / 2, (322 - 32 + 1) / 2) = (246, 145) on black.
# Run from anywhere: bash tests/setup/makeReference.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
art=$here/../../setup/art
convert -size 524x322 xc:black \
    "$art/135.png" -geometry +0+0 -composite \
    "$art/133.png" -geometry +222+0 -composite \
    "$art/INSTALLF.png" -geometry +26+216 -composite \
    "$art/READMEU.png" -geometry +26+234 -composite \
    "$art/EXPLOREU.png" -geometry +26+252 -composite \
    "$art/TUTORIALU.png" -geometry +26+270 -composite \
    "$art/EXITU.png" -geometry +26+288 -composite \
    -strip -define png:exclude-chunks=date,time "PNG24:$here/data/dialog.png"
convert -size 524x322 xc:black "$art/128.png" -geometry +246+145 -composite \
    -strip -define png:exclude-chunks=date,time "PNG24:$here/data/minimised.png"
