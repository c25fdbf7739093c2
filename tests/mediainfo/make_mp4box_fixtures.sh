#!/bin/sh
# Small MP4 files for the box-tree and spherical-metadata tests: moov after
# mdat, moov before mdat, two video tracks, and 64-bit chunk offsets.
set -eu
out="${KV_FIXTURE_DIR:?}/mp4box"
mkdir -p "$out"
here=$(dirname "$0")
ff="ffmpeg -nostdin -v error -y"
v="-f lavfi -i testsrc=size=160x80:rate=15:duration=1"
v2="-f lavfi -i smptebars=size=128x64:rate=10:duration=1"
a="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1"
enc="-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 -c:a aac -b:a 32k"

$ff $v $a -map 0:v -map 1:a $enc "$out/tail.mp4"
$ff $v $a -map 0:v -map 1:a $enc -movflags +faststart "$out/fast.mp4"
$ff $v $v2 $a -map 0:v -map 1:v -map 2:a $enc -movflags +faststart "$out/twovideo.mp4"
python3 "$here/make_co64.py" "$out/tail.mp4" "$out/co64.mp4"
