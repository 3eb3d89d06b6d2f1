#!/bin/sh
# Renders the page's pictures from their vector sources (needs librsvg2-bin and imagemagick).
set -eu
cd "$(dirname "$0")"
rsvg-convert -w 640 -h 640 logo.svg -o ../assets/logo.png
rsvg-convert -w 1920 -h 1081 sfondo.svg -o /tmp/sfondo.png
convert /tmp/sfondo.png -quality 86 -interlace JPEG -strip ../assets/sfondo.jpg
rm -f /tmp/sfondo.png
