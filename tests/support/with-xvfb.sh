#!/usr/bin/env bash
# Runs one test program on a private Xvfb server, so parallel GUI tests never
# share a pointer, a focus or a screen. Xvfb picks a free display itself.
set -u
fifo=$(mktemp -u /tmp/ptxlabel-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 +extension GLX +render -nolisten tcp -noreset \
  3>"$fifo" >/dev/null 2>&1 &
xpid=$!
display=""
read -r -t 30 display <"$fifo" || true
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
# PTXLABEL_TEST_WM=openbox: a window manager too, for tests of placement and
# focus; the test waits until it has taken the screen.
wmpid=""
if [ -n "${PTXLABEL_TEST_WM:-}" ]; then
  "$PTXLABEL_TEST_WM" >/dev/null 2>&1 &
  wmpid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-xvfb: $PTXLABEL_TEST_WM did not start" >&2
    kill "$wmpid" "$xpid" 2>/dev/null
    exit 1
  fi
fi
"$@"
status=$?
[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $status
