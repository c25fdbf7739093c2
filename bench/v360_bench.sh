#!/usr/bin/env bash
# Command-line cross-check of render_bench's in-process v360 figure: times the
# ffmpeg program itself (-threads and -filter_threads N) doing the projection
# that view mode 1 draws (equirectangular 3840x1920 -> flat 1920x1080, 65
# degrees vertical field of view) on the same frame, as the mean over the run
# less a run without the filter, and prints it beside render_bench's figures
# for the same thread count. Run under a display (e.g. xvfb-run):
#
#   bench/v360_bench.sh <build-dir> [frames] [threads]
set -euo pipefail

build=${1:?usage: v360_bench.sh <build-dir> [frames] [threads]}
frames=${2:-60}
threads=${3:-3}
case "$frames" in ''|*[!0-9]*) echo "v360_bench: frames must be a number" >&2; exit 2 ;; esac
case "$threads" in ''|*[!0-9]*) echo "v360_bench: threads must be a number" >&2; exit 2 ;; esac
bench="$build/bench/render_bench"
[ -x "$bench" ] || { echo "v360_bench: $bench not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "v360_bench: ffmpeg not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" --frames "$frames" --threads "$threads" --dump-frame "$tmp/frame.yuv" | tee "$tmp/gl.txt"
gl_ms=$(sed -n "s/^threads $threads new frame, ours: \([0-9.]*\) ms$/\1/p" "$tmp/gl.txt")
[ -n "$gl_ms" ] || { echo "v360_bench: no new-frame figure from render_bench" >&2; exit 1; }

vfov=65
hfov=$(awk -v v="$vfov" 'BEGIN { pi = atan2(0, -1); t = sin(v * pi / 360) / cos(v * pi / 360);
                                  printf "%.4f", 2 * atan2(t * 1920 / 1080, 1) * 180 / pi }')
input=(-v error -nostdin -threads "$threads" -filter_threads "$threads"
       -f rawvideo -pix_fmt yuv420p -s 3840x1920 -stream_loop $((frames - 1)) -i "$tmp/frame.yuv")

now() { date +%s.%N; }
t0=$(now)
ffmpeg "${input[@]}" -f null -
t1=$(now)
ffmpeg "${input[@]}" \
  -vf "v360=input=e:output=flat:h_fov=$hfov:v_fov=$vfov:w=1920:h=1080:interp=linear" -f null -
t2=$(now)

awk -v base="$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')" \
    -v full="$(awk -v a="$t1" -v b="$t2" 'BEGIN{print b-a}')" \
    -v n="$frames" -v gl="$gl_ms" -v th="$threads" 'BEGIN {
  v360 = (full - base) * 1000 / n
  printf "ffmpeg -threads %d -filter_threads %d, v360 mean: %.2f ms/frame\n", th, th, v360
  printf "render library new frame (median): %.2f ms/frame\n", gl
  printf "ratio render library / v360 (command line): %.2f\n", gl / v360
}'
