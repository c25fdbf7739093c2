#!/bin/sh
# One-colour clips (R 40, G 160, B 80), 256x128, 1 s at 10 pictures a
# second, each storing the colour as a camera or phone would:
#   bt601.mp4    BT.601 studio range, no colour tags (what ffmpeg writes by default)
#   bt709.mp4    BT.709 studio range, tagged bt709 (HD cameras and phones)
#   full.mp4     full range yuvj420p, tagged pc (some phones and cameras)
#   hevc10.mp4   10-bit HEVC, BT.709 studio range, tagged bt709
#   full422.mp4  full range 4:2:2 (yuvj422p), tagged pc: converted to 4:2:0
#                by the player and the export
set -eu
out="${KV_FIXTURE_DIR:?}/colour"
mkdir -p "$out"
cd "$out"
[ -f done-v1.stamp ] && exit 0
ff() { ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x28A050:s=256x128:r=10:d=1" "$@"; }
ff -vf format=yuv420p -c:v libx264 -preset veryfast -crf 10 bt601.mp4
ff -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -color_range tv -c:v libx264 -preset veryfast -crf 10 bt709.mp4
ff -vf "scale=out_range=pc,format=yuvj420p" -color_range pc -c:v libx264 -preset veryfast -crf 10 full.mp4
ff -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p10le" -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -color_range tv -c:v libx265 -x265-params log-level=none -preset ultrafast -crf 10 hevc10.mp4
ff -vf "scale=out_range=pc,format=yuvj422p" -color_range pc -c:v libx264 -preset veryfast -crf 10 full422.mp4
touch done-v1.stamp
