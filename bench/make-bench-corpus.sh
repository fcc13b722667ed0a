#!/usr/bin/env bash
# Makes the benchmark picture sets in a folder (default /tmp/orvi-bench), so every benchmark measures the same work.
#   big/plain-NNN.jpg   6000x4000 q92 4:2:0 camera-like JPEGs without an embedded thumbnail
#   big/thumb-NNN.jpg   the same picture with Exif from a real camera and a 160x120 embedded thumbnail
#   meta/               every fixture JPEG copied 20 times (about 680 small camera files)
#   list/               10,000 empty *.jpg files for listing and sorting
# Needs imagemagick, libimage-exiftool-perl. Usage: make-bench-corpus.sh [folder] [count of big files, default 300]
set -euo pipefail
out=${1:-/tmp/orvi-bench}; n=${2:-300}
here=$(cd "$(dirname "$0")/.." && pwd); fix="$here/tests/fixtures/camera"
mkdir -p "$out/big" "$out/meta" "$out/list"
if [ ! -f "$out/big/.done-$n" ]; then
  convert -size 1500x1000 -seed 7 plasma:fractal -blur 0x1 -resize 6000x4000\! -attenuate 0.3 +noise Gaussian \
    -quality 92 -sampling-factor 2x2 "$out/base.jpg"
  convert "$out/base.jpg" -resize 160x120 -quality 80 "$out/thumb.jpg"
  cp "$out/base.jpg" "$out/cam.jpg"
  exiftool -q -overwrite_original -TagsFromFile "$fix/Canon.jpg" -all:all "$out/cam.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$out/thumb.jpg" "$out/cam.jpg"
  for i in $(seq -f %03g 1 "$n"); do cp "$out/base.jpg" "$out/big/plain-$i.jpg"; cp "$out/cam.jpg" "$out/big/thumb-$i.jpg"; done
  touch "$out/big/.done-$n"
fi
if [ ! -f "$out/meta/.done" ]; then
  i=0; for r in $(seq 1 20); do for f in "$fix"/*.jpg; do i=$((i+1)); cp "$f" "$out/meta/$(printf 'f%04d_' $i)$(basename "$f")"; done; done
  touch "$out/meta/.done"
fi
if [ ! -f "$out/list/.done" ]; then
  ( cd "$out/list" && for i in $(seq 1 5000); do : > "IMG_$(( (i * 7919) % 10007 )).jpg"; : > "dsc$i.JPG"; done )
  touch "$out/list/.done"
fi
echo "$out"
