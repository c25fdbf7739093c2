#!/bin/sh
# Generates the small media the EXIF writing and FFmpeg utility tests read.
set -eu
out="${KV_FIXTURE_DIR:?}/exifwrite"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# A JFIF-only photo and a thumbnail for exiftool to embed.
ff -f lavfi -i "testsrc=s=96x48" -frames:v 1 base.jpg
ff -f lavfi -i "testsrc=s=32x16" -frames:v 1 thumb.jpg

# 10.5 s at 10 frames a second, a key frame every second, with sound. Each
# frame's grey level tells its number: Y = 16 + 2 x frame.
ff -f lavfi -i "color=black:s=64x32:r=10,format=gray,geq=lum='16+2*N',format=yuv420p" \
   -f lavfi -i "sine=f=440:d=10.5" -t 10.5 \
   -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -pix_fmt yuv420p \
   -c:a aac -b:a 32k clip10.mp4
# A large picture in few bytes: 3840x1920, one second of flat grey.
ff -f lavfi -i "color=gray:s=3840x1920:r=2" -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p wide.mp4
