#!/usr/bin/env bash
# Takes the README's pictures: the program runs on a private Xvfb with
# openbox and settings of its own (never the user's), and the screen is
# saved once its windows are up, trimmed to them.
#   scripts/screenshot.sh [OUT.png]        the bundled sample scan as it opens
#                                          (default docs/first-session.png)
#   scripts/screenshot.sh look [OUT.png]   the first scan of the tests' real
#                                          colour scan in "Classes over
#                                          intensity", its far half labelled
#                                          chair (default
#                                          docs/classes-over-intensity.png)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
program="$BUILD_DIR/app/ptxlabel"
[ -x "$program" ] || scripts/dev.sh build
program=$(realpath "$program")

work=$(mktemp -d /tmp/ptxlabel-shot-XXXXXX)
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/ptxlabel"
if [ "${1:-}" = look ]; then
  out=${2:-docs/classes-over-intensity.png}
  # The file's first scan with its intensities (a scan given a label file
  # is read as an intensity scan), and labels for it: chair (id 5) where x
  # is beyond 10 m, unlabelled elsewhere and where there is no return.
  scan="$work/libptx_points.ptx"
  labels="$work/libptx_points.lbl"
  awk 'NR == 1 { rows = $1 } NR == 2 { n = rows * $1 } NR <= 10 { print; next }
       NR <= 10 + n { print $1, $2, $3, $4 }' tests/data/real-scans/libptx_points.ptx >"$scan"
  awk 'NR == 1 { rows = $1 } NR == 2 { n = rows * $1; print "0" }
       NR > 10 && NR <= 10 + n { print (($1 == 0 && $2 == 0 && $3 == 0) || $1 <= 10 ? -20 : 5) " 0" }' \
    "$scan" >"$labels"
  printf '[look]\ncolourMode=classes-over-intensity\npointSize=5\ndepthShading=false\n' \
    >"$XDG_CONFIG_HOME/ptxlabel/ptxlabel.conf"
else
  out=${1:-docs/first-session.png}
  scan=samples/room.ptx
  labels=$PWD/samples/room.ptx.lbl
fi

fifo="$work/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x860x24 +extension GLX +render -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 30 display <"$fifo" || true
[ -n "${display:-}" ] || { echo "screenshot: Xvfb did not start" >&2; kill "$xpid"; exit 1; }
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
pids=("$xpid")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Started where the scan is, so that the window's title is its name.
classes=$PWD/samples/classes.txt
(cd "$(dirname "$scan")" && exec "$program" "$(basename "$scan")" "$classes" "$labels") >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$(basename "$scan")\"" && break
  sleep 0.1
done
sleep 3  # the first frames of the software renderer
if [ "${1:-}" = look ]; then
  # The first scan is a long thin strip seen from above: two drags in the
  # viewer turn it to show its length from the side, and "View all" frames it.
  drag() {
    xdotool mousemove "$1" "$2" mousedown 1 sleep 0.2
    for k in 1 2 3 4 5 6 7 8; do
      xdotool mousemove $(($1 + ($3 - $1) * k / 8)) $(($2 + ($4 - $2) * k / 8)) sleep 0.1
    done
    xdotool sleep 0.5 mouseup 1
  }
  drag 450 150 450 600
  drag 200 380 650 380
  xdotool mousemove 875 215 click 1
  sleep 3
fi

import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out"
echo "wrote $out"
