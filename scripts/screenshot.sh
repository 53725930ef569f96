#!/usr/bin/env bash
# Takes the README's picture of the program on the bundled sample scan: the
# program runs on a private Xvfb with openbox, and the screen is saved once
# its windows are up, trimmed to them.
#   scripts/screenshot.sh [OUT.png]     (default docs/first-session.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/first-session.png}
BUILD_DIR=${BUILD_DIR:-build}
program="$BUILD_DIR/app/ptxlabel"
[ -x "$program" ] || scripts/dev.sh build

fifo=$(mktemp -u /tmp/ptxlabel-shot-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x860x24 +extension GLX +render -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 30 display <"$fifo" || true
rm -f "$fifo"
[ -n "${display:-}" ] || { echo "screenshot: Xvfb did not start" >&2; kill "$xpid"; exit 1; }
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
pids=("$xpid")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

"$program" samples/room.ptx samples/classes.txt samples/room.ptx.lbl >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"samples/room.ptx"' && break
  sleep 0.1
done
sleep 3  # the first frames of the software renderer

tmp=$(mktemp /tmp/ptxlabel-shot-XXXXXX.png)
import -window root "$tmp"
convert "$tmp" -trim +repage "$out"
rm -f "$tmp"
echo "wrote $out"
