#!/bin/sh
# Generates the small media the media-info and EXIF tests read.
set -eu
out="${KV_FIXTURE_DIR:?}/mediainfo"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Calibration texts: two lenses (19 numbers), one lens (10), two lenses with polynomials (27).
TWO="2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_195_190"
ONE="5_500_960_960_1920_1920_190_0_0_0"
SIX="6_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_1_2_3_4_0.1_0.2_0.3_0.1_0.2_0.3_195_190"

clip() { # name, seconds, extra muxer arguments...
  name=$1; secs=$2; shift 2
  ff -f lavfi -i "testsrc=s=64x32:r=10" -t "$secs" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
     -movflags use_metadata_tags "$@" "$name"
}

ff -f lavfi -i "color=red:s=32x16" -frames:v 1 base.jpg

clip serial_calib.mp4 2 -metadata comment=KVK9WQ123 -metadata original_format="$TWO"
clip calib_in_comment.mp4 2 -metadata comment="$ONE"
clip serial_in_original.mp4 2 -metadata original_format=SNVX7
clip both_calib.mov 2 -metadata comment="$SIX" -metadata original_format="$TWO"
clip plain.mp4 1
# Video besides the played stream: a cover picture (an attached PNG), and a
# second, smaller and shorter H.264 stream after the first.
ff -f lavfi -i "color=blue:s=16x16" -frames:v 1 cover.png
ff -f lavfi -i "testsrc=s=64x32:r=10:d=2" -i cover.png -map 0 -map 1 -c:v:0 libx264 -preset ultrafast \
   -pix_fmt yuv420p -c:v:1 png -disposition:v:1 attached_pic cover_art.mp4
ff -f lavfi -i "testsrc=s=64x32:r=10:d=2" -f lavfi -i "testsrc=s=32x16:r=10:d=1" -map 0 -map 1 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p two_sizes.mp4
# A raw H.264 stream under a video name: its stream carries no duration.
ff -f lavfi -i "testsrc=s=64x32:r=10" -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264 raw_h264.mp4
# Longer than a signed 32-bit count of microseconds can hold (about 35.8 minutes).
ff -f lavfi -i "color=black:s=16x16:r=1/60" -t 2400 -c:v libx264 -preset ultrafast \
   -pix_fmt yuv420p -movflags use_metadata_tags -metadata comment=KVK7 -metadata original_format="$TWO" long.mp4

ff -f lavfi -i "testsrc=s=64x32:r=10" -t 1 -c:v flv1 \
   -metadata lens_param="$TWO" -metadata device_sn=k8A0042 -metadata cdn_ip=127.0.0.9 live_k8.flv
ff -f lavfi -i "testsrc=s=64x32:r=10" -t 1 -c:v flv1 -metadata device_sn=K live_short_sn.flv

printf 'this is not a video\n' > text.mp4
head -c 1500 plain.mp4 > truncated.mp4
