#!/usr/bin/env bash
# One entry point for set-up, build, demo, tests and benchmarks.
#   scripts/run.sh demo    install, build, smooth a demo image in Octave
#   scripts/run.sh test    install, build, run every test (unit, sanitized, real host)
#   scripts/run.sh bench   install, build, run the benchmarks
# Installs the Debian packages it needs when run as root (or through sudo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${EDGESMOOTH_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

packages=(g++ cmake make libgtest-dev libbenchmark-dev libmpfr-dev
          octave octave-dev octave-image)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$build" -j "$jobs"
}

octave_run() {
  octave-cli --no-gui --norc --quiet --eval "$1"
}

case "${1:-}" in
  demo)
    install_packages
    configure_and_build -DEDGESMOOTH_SANITIZED_TESTS=OFF
    out=${2:-$root/edgesmooth_demo.png}
    octave_run "addpath('$root/toolbox'); addpath('$build/mex'); demo_edgesmooth('$out')"
    ;;
  test)
    install_packages
    configure_and_build
    cd "$build"
    ctest --output-on-failure -j "$jobs"
    ;;
  bench)
    install_packages
    configure_and_build -DEDGESMOOTH_SANITIZED_TESTS=OFF
    "$build/benchmarks/filter_benchmarks" "${@:2}"
    ;;
  *)
    echo "usage: $0 demo [out.png] | test | bench [benchmark flags]" >&2
    exit 2
    ;;
esac
