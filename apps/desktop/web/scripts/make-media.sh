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
for pair in $pairs; do
  name=${pair%%:*}
  from=${pair#*:}
  size=600x800
  [ "$name" = elopement ] && size=1600x1000
  # Fill the frame, crop the overflow around the centre, and drop all metadata so no orientation tag remains.
  convert "$src/$from.jpg" -auto-orient -resize "$size^" -gravity center -extent "$size" -strip \
    -sampling-factor 4:2:0 -quality 84 "$out/samples/$name.jpg"
done
