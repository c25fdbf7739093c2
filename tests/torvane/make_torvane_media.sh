#!/bin/sh
# Media for the Torvane tests, made with FFmpeg only:
#   pattern.png  960x480 equirectangular pattern, smooth on the sphere
#                (each colour follows one axis of the direction, plus waves)
#   dfe30.mp4    2 s, 30 fps: the pattern as two 190-degree fisheye circles
#                (v360 dfisheye: back lens left, front lens right), AAC 48 kHz
#                stereo, the matching "2_" text as "original_format"
#   dfe25.mp4    1 s, 25 fps, otherwise the same
#   fisheye.png  480x480: the pattern's front half as one 190-degree circle
set -eu
out="${KV_FIXTURE_DIR:?}/torvane"
mkdir -p "$out"
cd "$out"
[ -f dfe25.mp4 ] && [ -f done.stamp ] && exit 0

lon='((X+0.5)/W*2*PI-PI)'
lat='((Y+0.5)/H*PI-PI/2)'
r="128+90*cos($lat)*sin($lon)+30*sin(3*$lon)*cos($lat)"
g="128+90*cos($lat)*cos($lon)+30*cos(2*$lat)*cos(2*$lon)"
b="128+90*sin($lat)+30*sin(4*$lon)*cos($lat)*cos($lat)"
ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=960x480:d=1,format=gbrp" \
  -vf "geq=r='$r':g='$g':b='$b'" -frames:v 1 pattern.png

calib="2_240_240_240_0_0_0_240_720_240_180_0_0_960_480_0_0_190_190"
make() { # rate seconds file
  ffmpeg -nostdin -v error -y -loop 1 -framerate "$1" -i pattern.png \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" \
    -vf "v360=e:dfisheye:h_fov=190:v_fov=190:w=960:h=480,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
    -colorspace bt709 -color_range tv -c:v libx264 -preset veryfast -crf 12 -g 30 \
    -c:a aac -ar 48000 -ac 2 -shortest -metadata original_format="$calib" -movflags use_metadata_tags "$3"
}
ffmpeg -nostdin -v error -y -i pattern.png -vf "v360=e:fisheye:h_fov=190:v_fov=190:w=480:h=480" fisheye.png
make 30 2 dfe30.mp4
make 25 1 dfe25.mp4
touch done.stamp
