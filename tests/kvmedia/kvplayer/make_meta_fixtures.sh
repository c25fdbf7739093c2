#!/bin/sh
# Small generated media for the metadata tests: H.264 + AAC MP4 with container
# tags, a 16-bit stereo PCM WAV, and a Matroska file with a subtitle stream.
set -eu
out="${KV_FIXTURE_DIR:?}/kvplayer"
mkdir -p "$out"
ff="ffmpeg -hide_banner -loglevel error -y"

$ff -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 1 -c:v libx264 -profile:v high -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k \
    -metadata lens_param=6_1_2_3_4.5 -metadata comment=kvtest-comment \
    -movflags +use_metadata_tags "$out/meta_av.mp4"

$ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a pcm_s16le "$out/meta_pcm.wav"

srt="$out/meta_sub.srt"
printf '1\n00:00:00,000 --> 00:00:00,800\nhello\n' > "$srt"
$ff -f lavfi -i testsrc=size=64x48:rate=10 -i "$srt" -t 1 -c:v mpeg4 -c:s srt \
    -metadata:s:s:0 language=eng "$out/meta_sub.mkv"
