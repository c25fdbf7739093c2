#!/usr/bin/env bash
# The README's first command walked the way a new user walks it, after the
# test suite: the player built exactly as scripts/run.sh builds it (same
# script, the machine's default compiler, Release), shown on the generated
# two-lens sample in an X server of its own, quit with SIGTERM, and the
# sample exported through that build's Converter with the arguments the
# export dialog gives it. Every failure names its step:
#   main road: <step> failed: <why>
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/lib/sample.sh

BUILD=$ROOT/build/release
APP=$BUILD/app/KavoPlay
CONVERTER=$BUILD/app/Converter
INJECT=$BUILD/mediainfo/SphericalInject
SAMPLE=$BUILD/sample/sample_twolens.mp4
# Deadlines are safety nets for a loaded 2-core machine, never timers: every
# wait below ends as soon as what it waits for is there.
WINDOW_DEADLINE=${KV_MAIN_ROAD_WINDOW_DEADLINE:-300}
EXPORT_DEADLINE=${KV_MAIN_ROAD_EXPORT_DEADLINE:-1800}
QUIT_DEADLINE=5

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kv-main-road.XXXXXX")
OUT=$ROOT/build/main-road   # screenshots and logs, kept for review
rm -rf "$OUT"
mkdir -p "$OUT"
XVFB_PID=
PLAYER_PID=
cleanup() {
  [ -n "$PLAYER_PID" ] && kill -KILL "$PLAYER_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "main road: $1 failed: $2" >&2
  exit 1
}
step() { echo "main road: $*"; }

# wait_until <seconds> <command...>: runs the command until it succeeds or
# the deadline passes.
wait_until() {
  local deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# ---- build ------------------------------------------------------------------------------
step "build: scripts/run.sh --build-only"
bash scripts/run.sh --build-only </dev/null || fail build "scripts/run.sh --build-only exited with $?"
for f in "$APP" "$CONVERTER" "$INJECT"; do
  [ -x "$f" ] || fail build "$f was not built"
done
[ -s "$SAMPLE" ] || fail build "the sample $SAMPLE was not written"
# run.sh must have used the machine's default compiler, as a user's run does.
built_with=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
want=${CXX:-$(command -v c++)}
if [ "$(readlink -f "$built_with")" != "$(readlink -f "$(command -v "$want")")" ]; then
  fail build "run.sh built with $built_with, not the default compiler $want"
fi
step "build: done with $(readlink -f "$built_with")"

# ---- the player on the sample -----------------------------------------------------------
step "window: KavoPlay on the sample"
# An X server of its own on a display number the server picks itself.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_until 60 test -s "$WORK/display" || fail window "Xvfb did not start (see $OUT/xvfb.log)"
export DISPLAY=":$(head -n1 "$WORK/display")"
export LIBGL_ALWAYS_SOFTWARE=1 QT_X11_NO_MITSHM=1
mkdir -p "$WORK/home"

HOME="$WORK/home" "$APP" "$SAMPLE" >"$OUT/player.log" 2>&1 </dev/null &
PLAYER_PID=$!

# Running, and not a zombie that only waits to be reaped.
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$PLAYER_PID/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
ended() { ! alive; }

# The player's largest visible window: its main window (bars and pop-ups are
# windows of their own).
main_window() {
  local id best="" area=0 X Y WIDTH HEIGHT
  for id in $(xdotool search --onlyvisible --pid "$PLAYER_PID" 2>/dev/null); do
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9-]+$')"
    if [ $((WIDTH * HEIGHT)) -gt "$area" ]; then
      area=$((WIDTH * HEIGHT))
      best="$X $Y $WIDTH $HEIGHT"
    fi
  done
  [ "$area" -ge $((320 * 240)) ] && echo "$best"
}

window_up() {
  alive || return 0
  GEOMETRY=$(main_window) && [ -n "$GEOMETRY" ]
}
GEOMETRY=
wait_until "$WINDOW_DEADLINE" window_up || fail window "no KavoPlay window within ${WINDOW_DEADLINE}s (log: $OUT/player.log)"
if ! alive; then
  wait "$PLAYER_PID"
  status=$?
  PLAYER_PID=
  fail window "KavoPlay exited at start with status $status (log: $OUT/player.log)"
fi
step "window: up at $GEOMETRY"

# The colour the player must show in the middle of its window: it looks
# straight ahead, at the centre of the pattern the sample was made from, so
# the expected colour comes from that pattern's centre pixel, made again
# here by FFmpeg, not from any picture of the player.
ffmpeg -nostdin -v error -y -f lavfi -i "$KV_SAMPLE_TILE" \
  -filter_complex "$KV_SAMPLE_PATTERN;[pattern]format=rgb24,crop=1:1:960:480[centre]" -map "[centre]" \
  -frames:v 1 -f rawvideo -pix_fmt rgb24 "$WORK/centre.rgb" ||
  fail window "could not compute the pattern's centre colour"
CENTRE=$(od -An -tu1 "$WORK/centre.rgb" | xargs)
[ "$(echo "$CENTRE" | wc -w)" = 3 ] || fail window "the pattern's centre colour is not one pixel: $CENTRE"

# shows_sample: grabs the screen and answers whether the window shows the
# stitched sample: many colours across it, and the pattern's centre colour
# in its middle. The pattern's moving parts may cross the middle now and
# then: the condition is looked at again until the deadline.
shows_sample() {
  alive || return 0
  ffmpeg -nostdin -v error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
    "$OUT/player_window.png" || return 1
  ffmpeg -nostdin -v error -y -i "$OUT/player_window.png" -f rawvideo -pix_fmt rgb24 "$WORK/screen.rgb" || return 1
  python3 - "$WORK/screen.rgb" $GEOMETRY $CENTRE >"$WORK/verdict" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
x, y, w, h = (int(v) for v in sys.argv[2:6])
want = [int(v) for v in sys.argv[6:9]]
SW, SH = 1920, 1080
x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, SW), min(y + h, SH)
def px(i, j):
    o = (j * SW + i) * 3
    return data[o], data[o + 1], data[o + 2]
# Many colours: coarse colour classes that each cover 1% of the window.
counts = {}
n = 0
for j in range(y0, y1, 4):
    for i in range(x0, x1, 4):
        r, g, b = px(i, j)
        key = (r >> 6, g >> 6, b >> 6)
        counts[key] = counts.get(key, 0) + 1
        n += 1
classes = sum(1 for c in counts.values() if c * 100 >= n)
cx, cy = x0 + (x1 - x0) // 2, y0 + (y1 - y0) // 2
patch = [px(i, j) for j in range(cy - 2, cy + 3) for i in range(cx - 2, cx + 3)]
mean = [sum(p[c] for p in patch) / len(patch) for c in range(3)]
off = max(abs(mean[c] - want[c]) for c in range(3))
ok = classes >= 4 and off <= 48
print("%s: %d colour classes over 1%% of the window; middle %s, pattern centre %s, off by %.0f"
      % ("ok" if ok else "not yet", classes, [round(v) for v in mean], want, off))
sys.exit(0 if ok else 1)
PY
}
if ! wait_until "$WINDOW_DEADLINE" shows_sample; then
  fail window "the window does not show the stitched sample: $(cat "$WORK/verdict" 2>/dev/null) (screen: $OUT/player_window.png)"
fi
alive || fail window "KavoPlay exited while showing the sample (log: $OUT/player.log)"
step "window: $(cat "$WORK/verdict") (screen: $OUT/player_window.png)"

# ---- quit ---------------------------------------------------------------------------------
step "quit: SIGTERM"
kill -TERM "$PLAYER_PID"
if ! wait_until "$QUIT_DEADLINE" ended; then
  fail quit "KavoPlay still runs ${QUIT_DEADLINE}s after SIGTERM"
fi
wait "$PLAYER_PID"
status=$?
PLAYER_PID=
# SIGTERM quits as closing the window does: a clean exit with status 0.
if [ "$status" != 0 ]; then
  fail quit "KavoPlay ended with status $status after SIGTERM (log: $OUT/player.log)"
fi
step "quit: ended with status $status"

# ---- export -------------------------------------------------------------------------------
step "export: Converter on the sample"
probe() { ffprobe -v error -of default=nw=1:nk=1 "$@"; }
WIDTH=$(probe -select_streams v:0 -show_entries stream=width "$SAMPLE")
RATE=$(probe -select_streams v:0 -show_entries stream=r_frame_rate "$SAMPLE")
FPS=$(( ${RATE%/*} / ${RATE#*/} ))
CAL=$(probe -show_entries format_tags=original_format "$SAMPLE")
[ "$CAL" = "$KV_SAMPLE_CAL" ] || fail export "the sample carries the calibration '$CAL', not '$KV_SAMPLE_CAL'"
EXPORTED=$WORK/sample_twolens_360.mp4
# The export dialog's twelve slots for a two-lens video: kind, source,
# output, source width and its half, output width and height (the dialog's
# defaults: the source width and its half), calibration, layout "1" (two
# lenses), 20 Mbps, the camera model (none: the sample has no serial
# number) and the frame rate.
ARGS=(video "$SAMPLE" "$EXPORTED" "$WIDTH" "$((WIDTH / 2))" "$WIDTH" "$((WIDTH / 2))" "$CAL" 1 20 "" "$FPS")
HOME="$WORK/home" timeout "$EXPORT_DEADLINE" "$CONVERTER" "${ARGS[@]}" >"$OUT/converter.log" 2>&1 </dev/null
status=$?
[ "$status" = 0 ] || fail export "Converter exited with $status (log: $OUT/converter.log)"
[ -s "$EXPORTED" ] || fail export "Converter wrote no output"
# The player's own step after a video export.
"$INJECT" "$EXPORTED" "$WORK/injected.mp4" >"$OUT/inject.log" 2>&1 ||
  fail export "SphericalInject failed (log: $OUT/inject.log)"
mv "$WORK/injected.mp4" "$EXPORTED"

# Every finding is reported, not only the first.
problems=()
projection=$(probe -select_streams v:0 -show_entries stream_side_data=projection "$EXPORTED")
[ "$projection" = equirectangular ] ||
  problems+=("no equirectangular spherical metadata (ffprobe: '${projection}')")
frames_in=$(probe -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "$SAMPLE")
frames_out=$(probe -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "$EXPORTED")
[ "$frames_out" = "$frames_in" ] || problems+=("$frames_out frames where the sample has $frames_in")
sound_in=$(probe -select_streams a:0 -show_entries stream=duration "$SAMPLE")
sound_out=$(probe -select_streams a:0 -show_entries stream=duration "$EXPORTED")
if [ -z "$sound_out" ]; then
  problems+=("no sound")
# Within two AAC frames (2 x 1024 samples at 48 kHz).
elif ! python3 -c "import sys; sys.exit(0 if abs(float('$sound_in') - float('$sound_out')) <= 0.043 else 1)"; then
  problems+=("${sound_out}s of sound where the sample has ${sound_in}s")
fi
if [ ${#problems[@]} -gt 0 ]; then
  cp "$EXPORTED" "$OUT/" 2>/dev/null
  fail export "the exported video has $(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g') (kept as $OUT/$(basename "$EXPORTED"))"
fi
step "export: $frames_out frames, ${sound_out}s of sound, equirectangular"
echo "main road: passed"
