#!/usr/bin/env bash
# Rebuilds the committed page media from their sources: the logo from media/logo.svg, and the 13 sample photos
# from the shared fixture photos (credits in public/samples/CREDITS.txt). Needs ImageMagick.
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-"$web/../../../../shared/fixtures/samples"}
out="$web/public"

convert -background none -density 96 "$web/media/logo.svg" -resize 561x561 -strip "PNG32:$out/logo.png"

# name:source pairs, in the browser preview's order.
pairs="veil:dandelions aisle:forest-stream rings:fig hands:dogs-at-window candles:candles confetti:confetti
elopement:elopement bands:bridge tables:autumn-meadow chairs:chairs balloons:balloons palms:dragonfly
lakeside:nuthatch"
# Each picture has the shape the browser preview declares for it (width over height 0.67 for the three portraits,
# 1.5 for the rest), at the largest size every source fills without being enlarged.
for pair in $pairs; do
  name=${pair%%:*}
  from=${pair#*:}
  case $name in
    veil | candles | elopement) size=603x900 ;;
    *) size=1065x710 ;;
  esac
  # The two dogs sit above the middle of their tall frame; a centred crop would cut off the upper one's head.
  gravity=center offset=+0+0
  [ "$name" = hands ] && gravity=north offset=+0+330
  # Fill the frame, crop the overflow, and drop all metadata so no orientation tag remains.
  convert "$src/$from.jpg" -auto-orient -resize "$size^" -gravity "$gravity" -extent "$size$offset" -strip \
    -sampling-factor 4:2:0 -quality 84 "$out/samples/$name.jpg"
done
