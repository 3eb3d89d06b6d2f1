#!/bin/sh
# Renders the demo games' covers and icons from their vector sources (librsvg2-bin, imagemagick).
set -eu
cd "$(dirname "$0")"
for svg in *-icon.svg; do rsvg-convert -w 256 -h 256 "$svg" -o "${svg%.svg}.png"; done
for svg in *-cover.svg; do
    rsvg-convert -w 1280 -h 480 "$svg" -o /tmp/cover.png
    convert /tmp/cover.png -quality 85 -strip "${svg%.svg}.jpg"
done
rm -f /tmp/cover.png
