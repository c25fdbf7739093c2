#!/bin/sh
# Small generated media for the decoding tests: H.264 with a key frame every
# 30 pictures, 22050 Hz mono AAC, and 5.1 AAC with a tone on one channel.
set -eu
out="${KV_FIXTURE_DIR:?}/ffpdecode"
mkdir -p "$out"
ff="ffmpeg -hide_banner -loglevel error -y"

$ff -f lavfi -i testsrc=size=160x120:rate=30 -t 2 -an -c:v libx264 -pix_fmt yuv420p \
    -g 30 -keyint_min 30 -sc_threshold 0 "$out/h264_gop30.mp4"

$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a aac -b:a 48k "$out/aac_22050.m4a"

# 5.1 with the back pair (FL FR FC LFE BL BR); the tone is on one channel only.
$ff -f lavfi -i "aevalsrc=0|0|0.5*sin(2*PI*440*t)|0|0|0:c=0x3f:s=48000:d=1" \
    -c:a aac -b:a 192k "$out/aac_51_centre.m4a"
$ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0|0|0|0|0:c=0x3f:s=48000:d=1" \
    -c:a aac -b:a 192k "$out/aac_51_left.m4a"
