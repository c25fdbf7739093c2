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
#   gap_dual.mp4     flash_dual.mp4 with a 40 s pause in its timestamps: the
#                    pictures and sound from 1.5 s on come 40 s later
#   flash_vfr.mp4    6 s plain 2:1 clip (320x160) at 10 fps for 3 s, then at
#                    50 fps; flashes at 2.0 s and 4.8 s with beeps there
#   zero_scale.mp4   2 s, 30 fps plain 2:1 clip (320x160), no sound, whose
#                    video time scale is 0: FFmpeg reads its 60 pictures one
#                    second apart while the container says 2 s
#   start1000.mp4, long_container.mp4, long_sound.mp4: 3 s, 30 fps plain
#                    2:1 clips (320x160) with a 1 kHz tone: the first starts
#                    at 1000 s, the second holds a subtitle that ends at
#                    300 s (the container says 300 s), the third's sound
#                    lasts 8 s
set -eu
out="${KV_FIXTURE_DIR:?}/torvane"
mkdir -p "$out"
cd "$out"
[ -f long_sound.mp4 ] && [ -f done-v5.stamp ] && exit 0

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
ffmpeg -nostdin -v error -y -i flash_dual.mp4 -vf "setpts='PTS+gte(T,1.5)*40/TB'" \
  -af "asetpts='PTS+gte(T,1.5)*40/TB'" -fps_mode passthrough -c:v libx264 -preset veryfast -crf 16 -g 30 \
  -c:a aac -ar 48000 -ac 2 -map_metadata 0 -movflags use_metadata_tags gap_dual.mp4
# 50 fps pictures of which the first 3 s keep every fifth, times unchanged.
ffmpeg -nostdin -v error -y -f lavfi -i "color=black:s=320x160:r=50:d=6" \
  -f lavfi -i "aevalsrc='0.5*sin(2*PI*1000*t)*(between(t,2,2.1)+between(t,4.8,4.9))':s=48000:d=6" \
  -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\,100)+eq(n\,240)',select='gte(t\,3)+not(mod(n\,5))',format=yuv420p" \
  -fps_mode passthrough -colorspace bt709 -color_range tv -c:v libx264 -preset veryfast -crf 16 -g 30 \
  -c:a aac -ar 48000 -ac 2 flash_vfr.mp4
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=320x160:r=30:d=2" -pix_fmt yuv420p -c:v libx264 \
  -preset veryfast -bf 0 -video_track_timescale 30 -use_editlist 0 zero_scale.mp4
python3 - zero_scale.mp4 <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.find(b'mdhd')
scale = at + 4 + 4 + (8 if data[at + 4] == 0 else 16)  # after version, flags and both times
data[scale:scale + 4] = bytes(4)
open(path, 'wb').write(data)
EOF
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=320x160:r=30:d=3" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:d=3" -pix_fmt yuv420p -c:v libx264 -preset veryfast \
  -c:a aac -ar 48000 -ac 2 plain3s.mp4
ffmpeg -nostdin -v error -y -i plain3s.mp4 -c copy -output_ts_offset 1000 start1000.mp4
printf '1\n00:04:50,000 --> 00:05:00,000\nend\n' > late.srt
ffmpeg -nostdin -v error -y -i plain3s.mp4 -i late.srt -map 0 -map 1 -c copy -c:s mov_text long_container.mp4
ffmpeg -nostdin -v error -y -i plain3s.mp4 -f lavfi -i "sine=frequency=500:sample_rate=48000:d=8" \
  -map 0:v -map 1:a -c:v copy -c:a aac -ar 48000 -ac 2 long_sound.mp4
rm -f late.srt done-v4.stamp
touch done-v5.stamp
