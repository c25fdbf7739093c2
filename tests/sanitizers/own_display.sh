#!/bin/sh
# Runs a command in an X server of its own. Windows of tests running side by
# side on one server cover each other (a covered window is never exposed),
# and a pop-up's grab or a window manager of one test reaches the others.
# Xvfb picks a free display number itself (-displayfd), so parallel starts
# never race for the same one.
fdfile=$(mktemp) || exit 1
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; exit 143' TERM INT
# The number is written once the server accepts clients.
while [ ! -s "$fdfile" ]; do
    if ! kill -0 "$xpid" 2>/dev/null; then
        echo "own_display.sh: Xvfb did not start" >&2
        rm -f "$fdfile"
        exit 1
    fi
    sleep 0.05  # the step between looks at the file
done
DISPLAY=":$(head -n 1 "$fdfile")"
export DISPLAY
rm -f "$fdfile"
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit "$rc"
