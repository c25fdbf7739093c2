#!/bin/sh
# Generates the H.264 clips the video plugin tests play.
set -eu
out="${KV_FIXTURE_DIR:?}/panoplayer"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
x264() { ff "$@" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart; }

# Two seconds, 30 pictures a second, one flat colour (R 48, G 128, B 192).
x264 -f lavfi -i "color=c=0x3080C0:s=320x160:r=30:d=2" clip.mp4
# Just above and at the hardware decoders' size limit.
x264 -f lavfi -i "color=c=gray:s=4100x2050:r=30:d=0.1" wide4100.mp4
x264 -f lavfi -i "color=c=gray:s=4096x2048:r=30:d=0.1" wide4096.mp4
# 10-bit 4:4:4, which the renderer cannot take.
ff -f lavfi -i "color=c=gray:s=64x32:r=30:d=0.2" -c:v libx264 -preset ultrafast -profile:v high444 \
   -pix_fmt yuv444p10le deep444.mp4
# A 2:1 panorama: four bands of 90 degrees (blue, green, magenta, cyan from
# yaw -180) and an orange box 60 by 40 degrees around the forward direction.
ff -f lavfi -i "color=c=blue:s=640x320:r=30:d=2" -vf "drawbox=x=160:y=0:w=160:h=320:color=0x00C000:t=fill,\
drawbox=x=320:y=0:w=160:h=320:color=magenta:t=fill,drawbox=x=480:y=0:w=160:h=320:color=cyan:t=fill,\
drawbox=x=267:y=124:w=106:h=72:color=0xE07820:t=fill" \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p pano.mp4
# The same panorama as two 190-degree lenses side by side (the back lens on
# the left), tagged with its two-lens calibration.
ff -i pano.mp4 -vf "v360=e:dfisheye:h_fov=190:v_fov=190:w=640:h=320" \
   -metadata original_format="2_160_160_160_180_0_0_160_480_160_0_0_0_640_320_0_0_190_190" \
   -movflags use_metadata_tags -c:v libx264 -preset ultrafast -pix_fmt yuv420p twolens.mp4
# Its first picture as a photo.
ff -i pano.mp4 -frames:v 1 pano.png
# Ninety pictures of three seconds, each flat and told apart by its luma and
# chroma (Y = 16 + 2n for picture n), stored losslessly: in 4:2:0, which the
# core hands over as decoded, and in 4:2:2, which it converts first.
for fmt in yuv420p yuv422p; do
  ff -f lavfi -i "color=c=black:s=320x160:r=30:d=3,format=$fmt,geq=lum='16+2*N':cb='40+mod(3*N\,180)':cr='220-mod(5*N\,180)'" \
     -c:v libx264 -preset ultrafast -qp 0 -pix_fmt $fmt numbered_$fmt.mp4
done
