#!/usr/bin/env bash
# Regenerates the window icon and the sidebar logo with ImageMagick 6 (`convert`).
# Each icon size is drawn on its own pixel grid rather than scaled down from 256 px,
# so the waveform bars stay crisp at 16 and 32 px.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
assets="$root/assets"
font="/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
violet="#635bdf"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$assets"

# icon SIZE CORNER BAR_WIDTH BAR_RADIUS "X:HEIGHT ..." OUT  (0 radius: square bar ends)
# A violet rounded square with white vertical bars centred on the middle line.
icon() {
    local size=$1 corner=$2 width=$3 radius=$4 bars=$5 out=$6
    local last=$((size - 1)) mid=$((size / 2))
    local draw=()
    local bar x h
    for bar in $bars; do
        x=${bar%%:*}
        h=${bar##*:}
        local box="$x,$((mid - h / 2)) $((x + width - 1)),$((mid + h / 2 - 1))"
        # Square ends below 3 px width: a rounded end there only blurs the tip.
        if [[ $radius == 0 ]]; then
            draw+=(-draw "rectangle $box")
        else
            draw+=(-draw "roundrectangle $box $radius,$radius")
        fi
    done
    convert -size "${size}x${size}" xc:none \
        -fill "$violet" -draw "roundrectangle 0,0 $last,$last $corner,$corner" \
        -fill white "${draw[@]}" \
        "PNG32:$out"
}

icon 256 56 22 11 "45:60 81:116 117:160 153:100 189:52" "$work/256.png"
icon 48 11 4 2 "8:12 15:22 22:30 29:18 36:10" "$work/48.png"
icon 32 7 2 0 "5:8 10:14 15:20 20:12 25:6" "$work/32.png"
icon 16 3.5 2 0 "3:6 7:10 11:4" "$work/16.png"

convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$assets/pelmora.ico"

# Sidebar logo for the dark navigation column: the 48 px mark, then the name in white.
convert -size 272x72 xc:none \
    "$work/48.png" -geometry +12+12 -composite \
    -font "$font" -pointsize 30 -fill white -gravity West -annotate +74+0 "Pelmora" \
    "PNG32:$assets/logo.png"

# Logo of the button that opens a recording in Adobe Audition: a deep violet rounded
# square with a light "Au" monogram, drawn at 52 px and shown at 26 px.
convert -size 52x52 xc:none \
    -fill "#2a1f5c" -draw "roundrectangle 0,0 51,51 11,11" \
    -font "$font" -pointsize 24 -fill "#d9d3ff" -gravity center -annotate +0+1 "Au" \
    "PNG32:$assets/audition.png"
