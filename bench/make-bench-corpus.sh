#!/usr/bin/env bash
# Makes the benchmark picture sets in a folder (default /tmp/orvi-bench), so every benchmark measures the same work.
#   big/plain-NNN.jpg   6000x4000 q92 4:2:0 camera-like JPEGs without an embedded thumbnail
#   big/thumb-NNN.jpg   the same picture with Exif from a real camera and a 160x120 embedded thumbnail
#   meta/               every fixture JPEG copied 20 times (about 680 small camera files)
#   real/               every fixture JPEG's metadata grafted onto a camera-like picture of 640x480 to 1024x768
#                       (q85-95) that keeps its picture data, with a 160x120 Exif thumbnail where the fixture
#                       has one; copied 20 times (680 files of 50-330 KB)
#   list/               10,000 empty *.jpg files for listing and sorting
#   tiff/rgb.tif        big/plain-001.jpg as an uncompressed 8-bit RGB TIFF (tiffcp's strips)
#   tiff/fax-g4.tif     an A4 page at 600 dpi (text and a dithered photograph) as a Group 4 fax page
# Needs imagemagick, libimage-exiftool-perl, libtiff-tools, python3. Usage: make-bench-corpus.sh [folder] [count of big files, default 300]
set -euo pipefail
out=${1:-/tmp/orvi-bench}; n=${2:-300}
here=$(cd "$(dirname "$0")/.." && pwd); fix="$here/tests/fixtures/camera"
mkdir -p "$out/big" "$out/meta" "$out/real" "$out/list"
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
if [ ! -f "$out/real/.done" ]; then
  one="$out/real-one"; rm -rf "$one"; mkdir -p "$one"
  sizes=(640x480 800x600 1024x768 960x720 720x540 1024x683); quals=(85 90 95 88 92 86)
  k=0
  for f in "$fix"/*.jpg; do
    o="$one/$(basename "$f")"
    convert -size "${sizes[k % 6]}" -seed $((k + 11)) plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian \
      -quality "${quals[k % 6]}" -sampling-factor 2x2 "$o"
    exiftool -q -q -overwrite_original -TagsFromFile "$f" -all:all "$o" || true
    # The fixtures' own thumbnails are stubs; a real camera's is its picture at 160x120.
    if [ -n "$(exiftool -q -q -s3 -ThumbnailLength "$f")" ]; then
      convert "$o" -strip -resize 160x120\! -quality 80 "$one/thumb.jpg"
      exiftool -q -q -overwrite_original "-ThumbnailImage<=$one/thumb.jpg" "$o" || true
      rm -f "$one/thumb.jpg"
    fi
    k=$((k + 1))
  done
  i=0; for r in $(seq 1 20); do for f in "$one"/*.jpg; do i=$((i+1)); cp "$f" "$out/real/$(printf 'f%04d_' $i)$(basename "$f")"; done; done
  rm -rf "$one"
  touch "$out/real/.done"
fi
if [ ! -f "$out/list/.done" ]; then
  ( cd "$out/list" && for i in $(seq 1 5000); do : > "IMG_$(( (i * 7919) % 10007 )).jpg"; : > "dsc$i.JPG"; done )
  touch "$out/list/.done"
fi
if [ ! -f "$out/tiff/.done" ]; then
  mkdir -p "$out/tiff"
  convert "$out/big/plain-001.jpg" -depth 8 -compress None "$out/tiff/rgb-im.tif"
  tiffcp -c none "$out/tiff/rgb-im.tif" "$out/tiff/rgb.tif"
  python3 "$here/bench/make-fax-page.py" "$out/tiff/fax-plain.tif"
  tiffcp -c g4 "$out/tiff/fax-plain.tif" "$out/tiff/fax-g4.tif"
  rm -f "$out/tiff/rgb-im.tif" "$out/tiff/fax-plain.tif"
  touch "$out/tiff/.done"
fi
echo "$out"
