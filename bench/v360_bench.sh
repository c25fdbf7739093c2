#!/usr/bin/env bash
# Times FFmpeg's v360 filter doing the projection that view mode 1 draws
# (equirectangular 3840x1920 -> flat 1920x1080, 65 degrees vertical field of
# view) on the same frame as render_bench, and prints both figures and their
# ratio. Run under a display (e.g. xvfb-run) from any directory:
#
#   bench/v360_bench.sh <build-dir> [frames]
set -euo pipefail

build=${1:?usage: v360_bench.sh <build-dir> [frames]}
frames=${2:-60}
case "$frames" in ''|*[!0-9]*) echo "v360_bench: frames must be a number" >&2; exit 2 ;; esac
bench="$build/bench/render_bench"
[ -x "$bench" ] || { echo "v360_bench: $bench not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "v360_bench: ffmpeg not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" --frames "$frames" --dump-frame "$tmp/frame.yuv" | tee "$tmp/gl.txt"
gl_ms=$(sed -n 's/^mode 1 offscreen off: \([0-9.]*\) ms\/frame$/\1/p' "$tmp/gl.txt")
[ -n "$gl_ms" ] || { echo "v360_bench: no mode 1 figure from render_bench" >&2; exit 1; }

vfov=65
hfov=$(awk -v v="$vfov" 'BEGIN { pi = atan2(0, -1); t = sin(v * pi / 360) / cos(v * pi / 360);
                                  printf "%.4f", 2 * atan2(t * 1920 / 1080, 1) * 180 / pi }')
input=(-v error -nostdin -f rawvideo -pix_fmt yuv420p -s 3840x1920 -stream_loop $((frames - 1)) -i "$tmp/frame.yuv")

now() { date +%s.%N; }
t0=$(now)
ffmpeg "${input[@]}" -f null - 
t1=$(now)
ffmpeg "${input[@]}" \
  -vf "v360=input=e:output=flat:h_fov=$hfov:v_fov=$vfov:w=1920:h=1080:interp=linear" -f null -
t2=$(now)

awk -v base="$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')" \
    -v full="$(awk -v a="$t1" -v b="$t2" 'BEGIN{print b-a}')" \
    -v n="$frames" -v gl="$gl_ms" -v hfov="$hfov" 'BEGIN {
  v360 = (full - base) * 1000 / n
  printf "v360 (equirect -> flat %sx%s deg, 1920x1080, bilinear, default threads): %.2f ms/frame\n", hfov, 65, v360
  printf "render library mode 1 (upload + conversion + draw): %.2f ms/frame\n", gl
  printf "ratio v360 / render library: %.2f\n", v360 / gl
}'
