#!/bin/sh
# Photos and videos with known lens metadata for the Parvalo tests.
set -eu
out="${KV_FIXTURE_DIR:?}/parvalo"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

ONE_LENS="5_960_1000_1000_1920_1920_190_1_0_0"
TWO_LENS="6_950_960_960_0.5_-1.25_90_945_2880_960_179.5_1.5_-90_3840_1920_0.1_0.2_0.3_0.4_0.01_0.02_0.03_0.04_0.05_0.06_195_185"

ffmpeg -v error -y -f lavfi -i color=c=gray:s=64x32 -frames:v 1 plain.jpg

# One-lens calibration in LensModel, a body serial and pixel dimensions.
cp plain.jpg fisheye.jpg
exiftool -q -overwrite_original -Model=KV-ONE -LensModel="$ONE_LENS" \
  -SerialNumber=KV0001234 -ExifImageWidth=3000 -ExifImageHeight=2000 fisheye.jpg

# No LensModel: the calibration is in Model.
cp plain.jpg model.jpg
exiftool -q -overwrite_original -Model="$TWO_LENS" -SerialNumber=KV0005678 model.jpg

# Upper-case suffix, same content as fisheye.jpg.
cp fisheye.jpg UPPER.JPG
cp fisheye.jpg fisheye.jpeg

ffmpeg -v error -y -f lavfi -i testsrc=s=320x160:d=0.1:r=10 -c:v libx264 -pix_fmt yuv420p \
  -metadata comment=KV-VIDEO-SN-42 -metadata original_format="$ONE_LENS" \
  -movflags use_metadata_tags one_lens.mp4
cp one_lens.mp4 ONE_LENS.MOV

ffmpeg -v error -y -f lavfi -i testsrc=s=320x160:d=0.1:r=10 -c:v libx264 -pix_fmt yuv420p \
  -metadata original_format="2_950_960_960_0_0_90_945_2880_960_180_0_-90_3840_1920_0_0_195_185" \
  -movflags use_metadata_tags two_lens_type2.mp4

# No tags at all.
ffmpeg -v error -y -f lavfi -i testsrc=s=320x160:d=0.1:r=10 -c:v libx264 -pix_fmt yuv420p plain.mp4

# A stream-like file whose "lens_param" is 300 characters: a one-lens text
# whose last number is padded with zeros up to character 255, then more fields.
LONG=$(printf '%s' "$ONE_LENS"; i=${#ONE_LENS}; while [ "$i" -lt 255 ]; do printf 0; i=$((i + 1)); done; printf '_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7_7')
LONG=$(printf '%s' "$LONG" | cut -c1-300)
ffmpeg -v error -y -f lavfi -i testsrc=s=64x32:d=0.1:r=10 -c:v flv1 \
  -metadata lens_param="$LONG" -metadata device_sn=KV-STREAM-1 -metadata cdn_ip=127.0.0.1 long_lens_param.flv
printf '%s' "$LONG" > long_lens_param.txt
ffmpeg -v error -y -f lavfi -i testsrc=s=64x32:d=0.1:r=10 -c:v flv1 no_lens_param.flv
