#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   scripts/dev.sh run    install what is missing, build the program, open the sample scan
#   scripts/dev.sh test   install what is missing, build everything, run every test headless
#   scripts/dev.sh build  install what is missing and build
#   scripts/dev.sh test-asan
#                         the whole suite built with -fsanitize=address,undefined
#                         (in build-asan, or ASAN_BUILD_DIR); any finding fails
#   scripts/dev.sh fuzz [SECONDS [NAME...]]
#                         builds the fuzz targets of tests/fuzz with libFuzzer
#                         (clang, address and undefined-behaviour sanitizers,
#                         in build-fuzz or FUZZ_BUILD_DIR) and runs each (or the
#                         named ones) for SECONDS (60); FUZZ_JOBS of them at a
#                         time (1). Fails on any finding; findings are kept in
#                         build-fuzz/fuzz-findings/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
PACKAGES=(
  cmake make g++ pkg-config
  qtbase5-dev libqt5opengl5-dev libcoin-dev libsoqt520-dev libeigen3-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox x11-utils xdotool imagemagick
)
# Only for scripts/dev.sh fuzz: libFuzzer comes with clang's runtime.
FUZZ_PACKAGES=(clang libclang-rt-dev llvm)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Run this as root, then this command again:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# JOBS caps the build's and the suite's parallelism (a shared machine).
jobs() { echo "${JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# With target names, builds only those (and what they need); without, everything.
build() {
  install_missing
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j "$(jobs)" "${targets[@]}"
}

# Runs one fuzz target for $2 seconds; its log goes to $1/fuzz-NAME.log.
fuzz_one() {
  local dir=$1 seconds=$2 name=$3
  local work="$dir/fuzz-corpus/$name" found="$dir/fuzz-findings/$name"
  mkdir -p "$work" "$found"
  # New inputs go to the work folder; the committed corpus is only read.
  # Reader messages are dropped (-close_fd_mask=3); sanitizer reports stay.
  if "$dir/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$found/" \
       "$work" "tests/fuzz/corpus/$name" >"$dir/fuzz-$name.log" 2>&1; then
    echo "fuzz $name: $(grep -h 'stat::number_of_executed_units' "$dir/fuzz-$name.log" | awk '{print $2}') executions," \
      "$(grep -h 'stat::average_exec_per_sec' "$dir/fuzz-$name.log" | awk '{print $2}')/s, no finding"
  else
    echo "fuzz $name: FINDING, see $dir/fuzz-$name.log and $found/" >&2
    return 1
  fi
}

fuzz() {
  local seconds=${1:-60}
  shift || true
  install_missing "${FUZZ_PACKAGES[@]}"
  local dir=${FUZZ_BUILD_DIR:-build-fuzz}
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPTXLABEL_FUZZ=ON \
    -DPTXLABEL_SANITIZE=address,undefined -DPTXLABEL_BUILD_TESTS=OFF -DPTXLABEL_BUILD_BENCH=OFF
  cmake --build "$dir" -j "$(jobs)" --target fuzzers
  local names=("$@")
  if [ ${#names[@]} -eq 0 ]; then
    for f in tests/fuzz/*_fuzzer.cpp; do
      f=${f##*/}
      names+=("${f%_fuzzer.cpp}")
    done
  fi
  local failed=0 running=0
  for n in "${names[@]}"; do
    fuzz_one "$dir" "$seconds" "$n" &
    running=$((running + 1))
    if [ "$running" -ge "${FUZZ_JOBS:-1}" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return $failed
}

run_tests() {
  # Every test that needs a display starts its own Xvfb (Mesa's software
  # renderer); none relies on a display that happens to be running.
  unset DISPLAY
  ctest --test-dir "$1" --output-on-failure -j "$(jobs)"
}

case "${1:-}" in
  run)
    # The program alone first, so the sample opens without waiting for the
    # tests and benchmarks; "test" builds the rest.
    build ptxlabel
    exec "$BUILD_DIR/app/ptxlabel" samples/room.ptx samples/classes.txt samples/room.ptx.lbl
    ;;
  test)
    build
    run_tests "$BUILD_DIR"
    ;;
  test-asan)
    install_missing
    asan_dir=${ASAN_BUILD_DIR:-build-asan}
    # Benchmarks are never run by the suite; leaving them out saves build time.
    cmake -S . -B "$asan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPTXLABEL_SANITIZE=address,undefined -DPTXLABEL_BUILD_BENCH=OFF
    cmake --build "$asan_dir" -j "$(jobs)"
    run_tests "$asan_dir"
    ;;
  build)
    build
    ;;
  fuzz)
    shift
    fuzz "$@"
    ;;
  *)
    echo "usage: $0 run|test|test-asan|build|fuzz [SECONDS [NAME...]]" >&2
    exit 2
    ;;
esac
