#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   scripts/dev.sh run    install what is missing, build, open the sample scan
#   scripts/dev.sh test   install what is missing, build, run every test headless
#   scripts/dev.sh build  install what is missing and build
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
PACKAGES=(
  cmake make g++ pkg-config
  qtbase5-dev libqt5opengl5-dev libcoin-dev libsoqt520-dev libeigen3-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox x11-utils imagemagick
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {
  install_missing
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD_DIR" -j "$(jobs)"
}

case "${1:-}" in
  run)
    build
    exec "$BUILD_DIR/app/ptxlabel" samples/room.ptx samples/classes.txt samples/room.ptx.lbl
    ;;
  test)
    build
    # Every test that needs a display starts its own Xvfb (Mesa's software
    # renderer); none relies on a display that happens to be running.
    unset DISPLAY
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(jobs)"
    ;;
  build)
    build
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
