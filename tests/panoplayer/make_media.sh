#!/bin/sh
# Generates the pictures the image-decoding tests read.
set -eu
out="${KV_FIXTURE_DIR:?}/panoplayer"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Four quadrants: red, blue / lime, red.
quads() { # width height output
  w=$1; h=$2; hw=$((w / 2)); hh=$((h / 2))
  ff -f lavfi -i "color=red:s=${w}x${h}" -frames:v 1 -q:v 2 \
     -vf "drawbox=x=${hw}:y=0:w=${hw}:h=${hh}:color=blue:t=fill,drawbox=x=0:y=${hh}:w=${hw}:h=${hh}:color=lime:t=fill" "$3"
}
quads 10000 5000 big.jpg
quads 4000 2000 mid.jpg
quads 64 32 small.png
ff -f lavfi -i "color=red:s=8193x3" -frames:v 1 thin.png
ff -f lavfi -i "color=gray:s=32x16" -frames:v 1 -q:v 2 gray.jpg
# Two pictures in one file: red, then blue.
ff -f lavfi -i "color=red:s=32x16:r=2:d=0.5" -f lavfi -i "color=blue:s=32x16:r=2:d=0.5" \
   -filter_complex "[0][1]concat=n=2:v=1[v]" -map "[v]" -q:v 2 -f mjpeg two.mjpeg
ff -f lavfi -i "sine=duration=0.2" sound.wav
printf 'not a picture\n' > text.jpg
# Six cube faces of distinct colours, 16x16, in a folder whose name holds
# printf directives.
mkdir -p "cube%d%n"
for face in f:red b:blue l:lime r:yellow u:white d:black; do
  ff -f lavfi -i "color=${face#*:}:s=16x16" -frames:v 1 "cube%d%n/face_${face%%:*}.png"
done
# The smallest JPEG, red; a picture taller than a 8192 texture.
ff -f lavfi -i "color=red:s=16x16" -vf scale=1:1 -frames:v 1 -q:v 2 one.jpg
ff -f lavfi -i "color=red:s=3x8193" -frames:v 1 tall.png
# 16000 x 8000, past the texture limit: red, with a blue box of 36 x 36
# degrees around the forward direction (u 0.45-0.55, v 0.4-0.6).
ff -f lavfi -i "color=red:s=16000x8000" -frames:v 1 -q:v 4 \
   -vf "drawbox=x=7200:y=3200:w=1600:h=1600:color=blue:t=fill" huge.jpg
