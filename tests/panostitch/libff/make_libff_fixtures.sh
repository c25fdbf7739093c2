#!/bin/sh
# Small generated media for the libff tests: 1 s at 30 fps with B-frames and
# 44.1 kHz stereo AAC, the same without sound, and sound alone; 30 pictures
# a second apart.
set -eu
out="${KV_FIXTURE_DIR:?}/libff"
mkdir -p "$out"
ff="ffmpeg -hide_banner -loglevel error -y"

$ff -f lavfi -i testsrc=size=160x120:rate=30:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 \
    -ac 2 -c:v libx264 -pix_fmt yuv420p -bf 2 -x264-params b-adapt=0 -g 30 -c:a aac -b:a 96k -shortest "$out/av_1s.mp4"
$ff -f lavfi -i testsrc=size=160x120:rate=30:duration=1 -an \
    -c:v libx264 -pix_fmt yuv420p -bf 2 -x264-params b-adapt=0 -g 30 "$out/video_1s.mp4"
$ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 \
    -c:a aac -b:a 96k "$out/audio_1s.m4a"
# 30 pictures a second apart: a delivery that waits for their times is slow.
$ff -f lavfi -i testsrc=size=160x120:rate=1:duration=30 -an \
    -c:v libx264 -pix_fmt yuv420p -bf 0 -g 30 "$out/slow_30s.mp4"

# One video stream whose picture size changes half way (two transport streams back to back).
$ff -f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 -c:v libx264 -pix_fmt yuv420p -bf 0 -g 15 -f mpegts "$out/small.ts"
$ff -f lavfi -i testsrc=size=320x240:rate=30:duration=0.5 -c:v libx264 -pix_fmt yuv420p -bf 0 -g 15 \
    -output_ts_offset 0.5 -f mpegts "$out/large.ts"
cat "$out/small.ts" "$out/large.ts" > "$out/size_change.ts"
rm -f "$out/small.ts" "$out/large.ts"
