#!/bin/sh
# Generates the H.264 clips the video plugin tests play.
set -eu
out="${KV_FIXTURE_DIR:?}/panoplayer"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
x264() { ff "$@" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart; }

# Two seconds, 30 pictures a second, one flat colour (R 48, G 128, B 192).
x264 -f lavfi -i "color=c=0x3080C0:s=320x160:r=30:d=2" clip.mp4
# Just above and at the hardware decoders' size limit.
x264 -f lavfi -i "color=c=gray:s=4100x2050:r=30:d=0.1" wide4100.mp4
x264 -f lavfi -i "color=c=gray:s=4096x2048:r=30:d=0.1" wide4096.mp4
# 10-bit 4:4:4, which the renderer cannot take.
ff -f lavfi -i "color=c=gray:s=64x32:r=30:d=0.2" -c:v libx264 -preset ultrafast -profile:v high444 \
   -pix_fmt yuv444p10le deep444.mp4
