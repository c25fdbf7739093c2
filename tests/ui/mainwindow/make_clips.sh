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

head -c 20000 /dev/urandom > broken.mp4
printf 'not a picture' > notes.txt
