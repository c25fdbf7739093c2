# Sourced by scripts/run.sh and scripts/ci-main-road.sh: the two-lens sample
# clip the player opens when no file is given, and the pattern it is made of.

# The calibration text of the sample's two 200-degree lenses, left circle
# then right one, on a 1920 x 960 picture.
KV_SAMPLE_CAL="2_480_480_480_180_0_0_480_1440_480_0_0_0_1920_960_0_0_200_190"

# The 2:1 pattern, from FFmpeg's test picture on the input [0:v]: 4 x 4 tiles
# of it, so every way one looks shows something, shifted by a quarter tile
# each way so that straight ahead (the pattern's centre) and straight behind
# both look at the middle of a colour bar rather than a corner where four
# tiles meet. Output label [pattern].
KV_SAMPLE_PATTERN="[0:v]split=5[a][b][c][d][e];[a][b][c][d][e]hstack=5,split=5[f][g][h][i][j];[f][g][h][i][j]vstack=5,crop=1920:960:120:120[pattern]"
KV_SAMPLE_TILE="testsrc2=size=480x240:rate=30"

# kv_make_sample <file>: an 8-second clip of a two-lens camera made from the
# pattern. FFmpeg's v360 puts the back lens in the left circle and the front
# lens in the right one, 200 degrees each, and the calibration text goes
# where the player reads it (the MP4 "original_format" tag), so the player
# stitches it.
kv_make_sample() {
  mkdir -p "$(dirname "$1")"
  ffmpeg -nostdin -v error -y -f lavfi -i "$KV_SAMPLE_TILE" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 8 \
    -filter_complex "$KV_SAMPLE_PATTERN;[pattern]v360=e:dfisheye:h_fov=200:v_fov=200[v]" \
    -map "[v]" -map 1:a -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
    -movflags use_metadata_tags -metadata original_format="$KV_SAMPLE_CAL" "$1.part.mp4" &&
    mv "$1.part.mp4" "$1"
}
