#!/usr/bin/env bash
# scripts/dev.sh on a machine where it may not install or build for real:
# every outside command it runs is a stand-in that logs its arguments.
#   run   builds the program's target alone, then opens the sample;
#   test  builds everything, then runs the suite;
#   a missing package without root and without sudo prints the one line to
#   run as root and stops before building;
#   with sudo, it installs through sudo.
set -uo pipefail
dev_sh=$1
work=$(mktemp -d /tmp/ptxlabel-devsh-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A copy of the project's scripts folder beside a stand-in build tree, so the
# script's "cd .." lands in a folder of our own.
mkdir -p "$work/proj/scripts" "$work/bin" "$work/proj/build/app"
cp "$dev_sh" "$work/proj/scripts/dev.sh"
log="$work/log"
for tool in bash dirname grep env nproc cat; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
stub() {  # stub NAME BODY DIR: a stand-in that logs "NAME args" and runs BODY
  printf '#!%s\necho "%s $*" >>"%s"\n%s\n' "$(command -v bash)" "$1" "$log" "${2:-}" >"$3/$1"
  chmod +x "$3/$1"
}
quiet_stub() {  # quiet_stub NAME BODY DIR: a stand-in that only runs BODY
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$3/$1"
  chmod +x "$3/$1"
}
stub cmake "" "$work/bin"
stub ctest "" "$work/bin"
stub apt-get "" "$work/bin"
quiet_stub id 'echo "${FAKE_UID:-1000}"' "$work/bin"
# Every package is installed except those named in MISSING.
quiet_stub dpkg-query 'for m in ${MISSING:-}; do [ "${@: -1}" = "$m" ] && exit 1; done; printf "install ok installed"' "$work/bin"
stub ptxlabel "" "$work/proj/build/app"
mkdir -p "$work/sudobin"
stub sudo '"$@"' "$work/sudobin"

run() {  # run PATH-EXTRA ARGS...: the script with only the stand-ins on PATH
  local extra=$1
  shift
  : >"$log"
  env -i PATH="$work/bin$extra" JOBS=3 MISSING="${MISSING:-}" FAKE_UID="${FAKE_UID:-1000}" \
    bash "$work/proj/scripts/dev.sh" "$@" >"$work/out" 2>"$work/err"
}
expect_log() {  # expect_log WHAT EXPECTED
  local got
  got=$(cat "$log")
  [ "$got" = "$2" ] || fail "$1: commands run were
$got
expected
$2"
}

# run: the program's target alone, then the sample opens.
MISSING="" run ":$work/sudobin" run || fail "run exited with $?: $(cat "$work/err")"
expect_log "run" "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j 3 --target ptxlabel
ptxlabel samples/room.ptx samples/classes.txt samples/room.ptx.lbl"

# test: everything, then the suite.
MISSING="" run ":$work/sudobin" test || fail "test exited with $?: $(cat "$work/err")"
expect_log "test" "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j 3
ctest --test-dir build --output-on-failure -j 3"

# Not root, no sudo, two packages missing: the line to run as root, nothing else.
if MISSING="xvfb openbox" run "" run; then
  fail "run without sudo and with missing packages succeeded"
fi
expect_log "no sudo" ""
grep -qx '  apt-get update && apt-get install -y --no-install-recommends xvfb openbox' "$work/err" ||
  fail "no sudo: the apt-get line is missing from:
$(cat "$work/err")"

# Not root, with sudo: installs through it, then builds.
MISSING="openbox" run ":$work/sudobin" build || fail "build with sudo exited with $?: $(cat "$work/err")"
expect_log "sudo" "sudo apt-get update
apt-get update
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openbox
apt-get install -y --no-install-recommends openbox
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j 3"

# Root, no sudo: installs directly.
MISSING="openbox" FAKE_UID=0 run "" build || fail "build as root exited with $?: $(cat "$work/err")"
expect_log "root" "apt-get update
apt-get install -y --no-install-recommends openbox
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j 3"

[ "$failures" -eq 0 ] && echo "dev.sh: all cases pass"
exit "$failures"
