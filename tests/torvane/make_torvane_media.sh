#!/bin/sh
# Media for the Torvane tests, made with FFmpeg only:
#   pattern.png  960x480 equirectangular pattern, smooth on the sphere
#                (each colour follows one axis of the direction, plus waves)
#   dfe30.mp4    2 s, 30 fps: the pattern as two 190-degree fisheye circles
#                (v360 dfisheye: back lens left, front lens right), AAC 48 kHz
#                stereo, the matching "2_" text as "original_format"
#   dfe25.mp4    1 s, 25 fps, otherwise the same
#   fisheye.png  480x480: the pattern's front half as one 190-degree circle
#   flash_dual.mp4   3 s, 30 fps two-lens clip (480x240, v360 dfisheye of a
#                    black panorama) that flashes white at frames 30 and 75
#                    while a 1 kHz beep starts at the same instants
#   flash_2997.mp4   20 s, 30000/1001 fps plain 2:1 clip (320x160), flashes
#                    at frames 30 and 580 with beeps at their instants
set -eu
out="${KV_FIXTURE_DIR:?}/torvane"
mkdir -p "$out"
cd "$out"
[ -f flash_2997.mp4 ] && [ -f done-v2.stamp ] && exit 0

lon='((X+0.5)/W*2*PI-PI)'
lat='((Y+0.5)/H*PI-PI/2)'
r="128+90*cos($lat)*sin($lon)+30*sin(3*$lon)*cos($lat)"
g="128+90*cos($lat)*cos($lon)+30*cos(2*$lat)*cos(2*$lon)"
b="128+90*sin($lat)+30*sin(4*$lon)*cos($lat)*cos($lat)"
ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=960x480:d=1,format=gbrp" \
  -vf "geq=r='$r':g='$g':b='$b'" -frames:v 1 pattern.png

# The player's reading: lens 0 is the left (back) circle turned half a turn,
# lens 1 the right (front) one.
calib="2_240_240_240_180_0_0_240_720_240_0_0_0_960_480_0_0_190_190"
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

# rate seconds size first-flash second-flash extra-filter calibration file
flash() {
  beeps=$(awk -v r="$1" -v a="$4" -v b="$5" 'BEGIN {
    split(r, q, "/"); f = (q[2] == "") ? q[1] : q[1] / q[2];
    printf "between(t,%.6f,%.6f)+between(t,%.6f,%.6f)", a / f, a / f + 0.1, b / f, b / f + 0.1 }')
  ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=$3:r=$1:d=$2" \
    -f lavfi -i "aevalsrc='0.5*sin(2*PI*1000*t)*($beeps)':s=48000:d=$2" \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\,$4)+eq(n\,$5)'$6,format=yuv420p" \
    -colorspace bt709 -color_range tv -c:v libx264 -preset veryfast -crf 16 -g 30 \
    -c:a aac -ar 48000 -ac 2 -metadata original_format="$7" -movflags use_metadata_tags "$8"
}
flash 30 3 960x480 30 75 ",v360=e:dfisheye:h_fov=190:v_fov=190:w=480:h=240" \
  "2_120_120_120_180_0_0_120_360_120_0_0_0_480_240_0_0_190_190" flash_dual.mp4
flash 30000/1001 20 320x160 30 580 "" "" flash_2997.mp4
touch done-v2.stamp
