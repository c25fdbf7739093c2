#!/bin/sh
# Clips for the main window's play tests: a 2:1 pattern whose centre is one
# flat colour, the same pattern seen by two fisheye lenses (FFmpeg's v360)
# with the calibration text where the media-info reader takes it (the MP4
# "original_format" tag), a broken file with a video name, and a path containing "http".
set -eu
out="${KV_FIXTURE_DIR:?}/mainwindow"
mkdir -p "$out/http_folder"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Navy with an orange block of 34 degrees around the centre of the view, a
# red one 90 degrees to the right and a green cap.
PATTERN="color=c=0x203080:s=1024x512:r=25,drawbox=x=464:y=208:w=96:h=96:c=0xe07820:t=fill,drawbox=x=720:y=208:w=96:h=96:c=0xc02020:t=fill,drawbox=x=0:y=0:w=1024:h=40:c=0x30a040:t=fill"
ff -f lavfi -i "$PATTERN" -t 10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p pattern_2to1.mp4
# Long enough for several 2-second projection changes without the loop restart.
ff -f lavfi -i "$PATTERN" -t 30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p pattern_long.mp4
ff -f lavfi -i "$PATTERN" -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p pattern_short.mp4
cp pattern_short.mp4 http_folder/pattern_http.mp4

# Lens circles of 256 pixels radius in a 1024 x 512 picture, 200 degrees each;
# the back lens on the left, the front lens on the right.
CAL="2_256_256_256_180_0_0_256_768_256_0_0_0_1024_512_0_0_200_190"
ff -f lavfi -i "$PATTERN" -t 3 -vf "v360=e:dfisheye:h_fov=200:v_fov=200" -c:v libx264 -preset ultrafast \
   -pix_fmt yuv420p -movflags use_metadata_tags -metadata original_format="$CAL" pattern_twolens.mp4

# The same bytes every time: now and then fresh random bytes probe as a medium.
python3 -c "import random, sys; random.seed(55); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(20000)))" \
    > broken.mp4
printf 'not a picture' > notes.txt

# Twelve seconds whose picture is one flat colour a second (the colours of
# colours.txt, in order), a single key picture, with sound: which second is
# on screen is read off the view's centre.
COLOURS="0xc02020 0x20c020 0x2020c0 0xc0c020 0xc020c0 0x20c0c0 0xe08020 0x8020e0 0x20e080 0xe0e0e0 0x806040 0x408060"
echo "$COLOURS" > colours.txt
inputs=""; pads=""; n=0
for c in $COLOURS; do
  inputs="$inputs -f lavfi -i color=c=$c:s=640x320:r=25:d=1"
  pads="$pads[$n:v]"; n=$((n + 1))
done
# shellcheck disable=SC2086
ff $inputs -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" \
   -filter_complex "${pads}concat=n=$n:v=1:a=0[v]" -map "[v]" -map "$n:a" \
   -c:v libx264 -preset ultrafast -g 1000 -keyint_min 1000 -sc_threshold 0 -pix_fmt yuv420p \
   -c:a aac -shortest colours_onekey.mp4

# The same seconds larger and grainy (every picture costs its decoding): a
# seek far from the only key picture takes a while to reach its target.
# shellcheck disable=SC2086
ff $(echo "$inputs" | sed 's/640x320/1280x640/g') \
   -filter_complex "${pads}concat=n=$n:v=1:a=0,noise=alls=12:allf=t[v]" -map "[v]" \
   -c:v libx264 -preset ultrafast -crf 28 -g 1000 -keyint_min 1000 -sc_threshold 0 -pix_fmt yuv420p \
   colours_grainy_onekey.mp4

# A video of a single picture.
ff -f lavfi -i "color=c=0xe07820:s=1024x512:r=25" -frames:v 1 -c:v libx264 -pix_fmt yuv420p one_frame.mp4

# A 16:9 phone picture of four coloured quarters, and the same stream with a
# display matrix turning it by 90, 180 and 270 degrees.
QUARTERS="color=c=0xd02020:s=320x180:r=25:d=2,drawbox=x=160:y=0:w=160:h=90:c=0x20d020:t=fill,drawbox=x=0:y=90:w=160:h=90:c=0x2020d0:t=fill,drawbox=x=160:y=90:w=160:h=90:c=0xd0d020:t=fill"
ff -f lavfi -i "$QUARTERS" -c:v libx264 -preset ultrafast -pix_fmt yuv420p phone_0.mp4
for turn in 90 180 270; do
  ff -i phone_0.mp4 -c copy -metadata:s:v:0 rotate=$turn phone_$turn.mp4
done
# A panorama carrying a display matrix: shown as it is, never turned.
ff -i pattern_2to1.mp4 -c copy -metadata:s:v:0 rotate=90 pattern_turned.mp4
# One picture standing for three seconds: a clip that ends as soon as its
# only picture is shown, with a length of its own.
ff -f lavfi -i "color=c=0x2080e0:s=1024x512:r=1/3" -frames:v 1 -c:v libx264 -pix_fmt yuv420p one_still_3s.mp4

# Media whose other streams must not decide what the window shows: a clip
# with a cover picture (an attached PNG of another size), and one with a
# second video stream of another size and colour after the played one.
ff -f lavfi -i "color=c=0x2080e0:s=96x96" -frames:v 1 cover.png
ff -f lavfi -i "color=c=0xe07820:s=640x320:r=25:d=3" -i cover.png -map 0 -map 1 \
   -c:v:0 libx264 -preset ultrafast -pix_fmt yuv420p -c:v:1 png -disposition:v:1 attached_pic cover_art.mp4
ff -f lavfi -i "color=c=0xe07820:s=640x320:r=25:d=3" -f lavfi -i "color=c=0x2080e0:s=320x240:r=25:d=3" \
   -map 0 -map 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p two_sizes.mp4
# The colour clip with its timestamps starting at 1000 s.
ff -i colours_onekey.mp4 -c copy -output_ts_offset 1000 colours_late_start.mp4
# Two pictures, orange then blue: 80 ms of video.
ff -f lavfi -i "color=c=0xe07820:s=1024x512:r=25:d=0.04" -f lavfi -i "color=c=0x2080e0:s=1024x512:r=25:d=0.04" \
   -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v libx264 -pix_fmt yuv420p two_frames.mp4
