#!/bin/sh
# Small generated media for the player tests. In av.mp4 (H.264 + AAC, 2.5 s,
# 30 pictures a second, a key picture every 15) the luma of picture n is
# 16 + 2n, so a test can tell from the pixels which picture it was handed.
set -eu
out="${KV_FIXTURE_DIR:?}/kvffdecoder"
mkdir -p "$out"
ff="ffmpeg -hide_banner -loglevel error -y"
tags="-metadata lens_param=6_1_2_3_4.5 -metadata device_sn=KV123456 -metadata cdn_ip=127.0.0.1"

$ff -f lavfi -i "color=c=black:s=160x120:r=30:d=2.5,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2.5" \
    -c:v libx264 -g 15 -keyint_min 15 -sc_threshold 0 -bf 0 -crf 12 \
    -c:a aac -b:a 64k -ac 2 $tags -movflags +use_metadata_tags -shortest "$out/av.mp4"

# 10-bit 4:4:4 pictures (no sound).
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=0.5" -c:v libx264 -pix_fmt yuv444p10le \
    "$out/yuv444p10.mp4"

# Not a medium at all: the same bytes every time (about one in thirty
# fresh random files probes as some audio stream).
python3 -c "import random, sys; random.seed(54); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(65536)))" \
    > "$out/garbage.mp4"

# Container tags longer than the media-information fields (128 and 1024 bytes).
long_sn=$(printf 'S%.0s' $(seq 1 200))
long_lens=$(printf '6_%.0s' $(seq 1 800))
$ff -f lavfi -i "testsrc=size=64x48:rate=10:duration=0.3" -c:v libx264 -pix_fmt yuv420p \
    -metadata device_sn="$long_sn" -metadata lens_param="$long_lens" -movflags +use_metadata_tags \
    "$out/longtags.mp4"

# The clip cut into an HLS play list with MPEG-TS segments.
mkdir -p "$out/hls"
$ff -i "$out/av.mp4" -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename "$out/hls/seg%d.ts" \
    "$out/hls/index.m3u8"

# One key picture in 10 s (20 pictures a second, the luma of picture n is
# 16 + n) with sound, the index in front: a seek lands on its target only by
# decoding up to it.
$ff -f lavfi -i "color=c=black:s=160x120:r=20:d=10,format=yuv420p,geq=lum='16+N':cb=128:cr=128" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" \
    -c:v libx264 -g 1000 -keyint_min 1000 -sc_threshold 0 -crf 8 \
    -c:a aac -b:a 64k -ac 2 -movflags +faststart -shortest "$out/onekey.mp4"
