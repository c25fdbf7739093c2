#!/bin/sh
# Small generated media for the stitch tests. The pattern is smooth (so two
# resamplings keep it close) and tells top from bottom and left from right.
set -eu
out="${KV_FIXTURE_DIR:?}/stitch"
mkdir -p "$out"
ff="ffmpeg -hide_banner -loglevel error -y"
pattern="geq=r='255*Y/H':g='255*X/W':b='160-120*Y/H'"

# The equirectangular pattern, and 2 s of it as a two-lens video with sound:
# two 190-degree lenses side by side, tagged with their calibration.
$ff -f lavfi -i "color=size=640x320:rate=30,format=rgb24,$pattern" -frames:v 1 "$out/pattern.png"
$ff -loop 1 -framerate 30 -i "$out/pattern.png" \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
    -vf "v360=input=e:output=dfisheye:h_fov=190:v_fov=190:w=640:h=320,format=yuv420p" \
    -metadata original_format="2_160_160_160_180_0_0_160_480_160_0_0_0_640_320_0_0_190_190" \
    -movflags use_metadata_tags -t 2 -ac 2 -c:v libx264 -g 30 -bf 2 -c:a aac -b:a 96k -shortest "$out/dual_2s.mp4"

# The pattern, small, in the formats the decoders tell apart.
small="color=size=64x32:rate=10:duration=0.5,format=rgb24,$pattern"
$ff -f lavfi -i "$small" -pix_fmt nv12 -c:v rawvideo "$out/nv12.nut"
$ff -f lavfi -i "$small" -pix_fmt rgba -c:v rawvideo "$out/rgba.nut"
$ff -f lavfi -i "$small" -pix_fmt yuv444p -c:v libx264 "$out/yuv444.mp4"
# A calibration tag in the container, and a start long after zero.
$ff -f lavfi -i "$small" -pix_fmt yuv420p -c:v libx264 \
    -metadata original_format=6_calibration_text -movflags use_metadata_tags "$out/tagged.mp4"
$ff -f lavfi -i testsrc=size=64x32:rate=10:duration=0.5 -pix_fmt yuv420p -c:v libx264 \
    -output_ts_offset 2200 -f mpegts "$out/late_start.ts"
