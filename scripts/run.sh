#!/usr/bin/env bash
# One entry point for set-up, build, demo, tests and benchmarks.
#   scripts/run.sh demo    install, build, smooth a grey and a colour demo image in Octave
#   scripts/run.sh test    install, build and run every test in each configuration of the
#                          build matrix (see test_* below); prints the matrix at the end
#   scripts/run.sh bench   install, build, run the benchmarks
#   scripts/run.sh package install, make the Octave package dist/edgesmooth-<version>.tar.gz
#   scripts/run.sh dist    install, build the Windows modules, make the release archives
#                          dist/edgesmooth-<version>-win64.zip and dist/edgesmooth-<version>-src.zip
# Installs the Debian packages it needs when run as root (or through sudo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${EDGESMOOTH_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

packages=(g++ cmake make libgtest-dev libbenchmark-dev libmpfr-dev
          octave octave-dev octave-image valgrind)
# The Octave package and the release archives (scripts/package.sh).
packages+=(git zip unzip)
# OpenCV's dtFilter, the benchmarks' point of comparison.
[ "${1:-}" = bench ] && packages+=(libopencv-contrib-dev)
# scikit-image's inpaint_biharmonic, the missing pixels' point of comparison.
[ "${1:-}" = bench ] && packages+=(python3-skimage)
# The Windows modules: cross-compiler and objdump, and Wine for their load test
# (wine64 is the loader, wine the command that starts it).
packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine)
# The test matrix: clang, and the arm64 cross build run under qemu-user with
# GoogleTest built from Debian's sources (googletest).
[ "${1:-}" = test ] && packages+=(clang g++-aarch64-linux-gnu qemu-user googletest)
# The AVX-512F kernels emulated on AVX2 (EDGESMOOTH_AVX512_EMULATION).
[ "${1:-}" = test ] && packages+=(libsimde-dev)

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
  octave-cli --no-history --no-gui --norc --quiet --eval "$1"
}

# The test matrix. Every configuration but the first builds, in a tree of its
# own, only what its tests need; a failing one is recorded and the next runs.
matrix_rows=()
matrix_failed=0
matrix_passed_count=0
matrix_failed_count=0
# Per configuration, the pinned bits test appends "<set> native|emulated|not-run"
# to the file EDGESMOOTH_ISA_RECORD names; RUNNER (native, qemu, wine) is how
# the configuration runs its programs, and replaces "native" in its lines.
isa_records=$build-isa-records
matrix_index=0

matrix_run() {  # NAME RUNNER FUNCTION [ARGS...]
  local name=$1 runner=$2 start=$SECONDS status
  shift 2
  echo "==== $name"
  matrix_index=$((matrix_index + 1))
  local record=$isa_records/$matrix_index-$runner.txt
  mkdir -p "$isa_records"
  : > "$record"
  set +e
  ( set -e; export EDGESMOOTH_ISA_RECORD=$record; "$@" )
  status=$?
  set -e
  local result=passed
  if [ $status -ne 0 ]; then
    result=FAILED
    matrix_failed=1
    matrix_failed_count=$((matrix_failed_count + 1))
  else
    matrix_passed_count=$((matrix_passed_count + 1))
  fi
  matrix_rows+=("$(printf '%-34s %-7s %5ss' "$name" "$result" $((SECONDS - start)))")
}

# Every instruction set compiled in some configuration, with every way some
# configuration ran it; one that ran in none counts as a failed configuration.
isa_summary() {
  local ran="" line="" missing=0 isa how ways f runner
  for f in "$isa_records"/*.txt; do
    [ -e "$f" ] || continue
    runner=${f##*-}
    runner=${runner%.txt}
    # A Windows program writes its lines with CR LF.
    ran+=$(tr -d '\r' < "$f" | sed "s/ native\$/ $runner/")$'\n'
  done
  # The sets as the code reports them, from the table's isa rows.
  local sets
  sets=$(awk -F'|' 'function t(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
                    t($1) == "isa" { print t($6) }' "$root/units.txt")
  for isa in $sets; do
    grep -q "^$isa " <<< "$ran" || continue
    ways=""
    for how in native emulated qemu wine; do
      grep -qx "$isa $how" <<< "$ran" && ways+=${ways:++}$how
    done
    if [ -z "$ways" ]; then
      ways="NOT RUN"
      missing=1
    fi
    line+=${line:+, }"$isa $ways"
  done
  if [ -z "$line" ]; then
    line="none recorded"
    missing=1
  fi
  if [ $missing -ne 0 ]; then
    line+=" (FAILED)"
    matrix_failed=1
    matrix_failed_count=$((matrix_failed_count + 1))
  fi
  echo "instruction sets: $line"
}

matrix_summary() {
  echo
  echo "==== test matrix"
  printf '%s\n' "${matrix_rows[@]}"
  isa_summary
  echo "configurations: $matrix_passed_count passed, $matrix_failed_count failed"
  return $matrix_failed
}

# The main tree: the Octave and Windows modules, the sanitizer build of the
# unit tests, the benchmarks; every test but the Windows ones.
test_gcc_release() {
  # Explicitly on: a demo or bench run in the same build tree caches it off.
  configure_and_build -DEDGESMOOTH_SANITIZED_TESTS=ON
  cd "$build"
  ctest --output-on-failure -j "$jobs" -E '^windows_'
}

# The Windows modules of the main tree (cross-built with it) under Wine.
test_windows() {
  cd "$build"
  ctest --output-on-failure -j "$jobs" -R '^windows_'
}

# DIR CMAKE_ARGS...: the unit tests and pinned bits (and, with the Octave
# modules, the real-host tests but the valgrind run, which the main tree has).
test_tree() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DEDGESMOOTH_SANITIZED_TESTS=OFF -DEDGESMOOTH_BENCHMARKS=OFF \
        -DEDGESMOOTH_OCTAVE=OFF -DEDGESMOOTH_WINDOWS=OFF "$@"
  cmake --build "$dir" -j "$jobs"
  cd "$dir"
  ctest --output-on-failure -j "$jobs" -E '_valgrind$'
}

case "${1:-}" in
  demo)
    install_packages
    configure_and_build -DEDGESMOOTH_SANITIZED_TESTS=OFF
    out=${2:-$root/edgesmooth_demo.png}
    octave_run "addpath('$root/toolbox'); addpath('$build/mex'); demo_edgesmooth('$out', '${out%.png}_colour.png', '${out%.png}_edge.png')"
    ;;
  test)
    install_packages
    rm -rf "$isa_records"
    matrix_run "GCC Release (+ ASan/UBSan, Octave)" native test_gcc_release
    matrix_run "Windows: MinGW GCC under Wine" wine test_windows
    matrix_run "clang Release" native test_tree "$build-clang" -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_CXX_COMPILER=clang++ -DEDGESMOOTH_OCTAVE=ON
    matrix_run "GCC Debug (-O0)" native test_tree "$build-debug" -DCMAKE_BUILD_TYPE=Debug -DEDGESMOOTH_OCTAVE=ON
    matrix_run "GCC Release, scalar only" native test_tree "$build-scalar" -DCMAKE_BUILD_TYPE=Release \
               -DEDGESMOOTH_SCALAR_ONLY=ON
    # On every machine, AVX-512F or not: the emulated form keeps the eight-lane
    # code tested where the CPU cannot run it.
    matrix_run "GCC Release, AVX-512F on SIMDe" native test_tree "$build-avx512emu" -DCMAKE_BUILD_TYPE=Release \
               -DEDGESMOOTH_AVX512_EMULATION=ON
    matrix_run "aarch64 GCC Release under qemu" qemu test_tree "$build-aarch64" -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
    matrix_summary
    ;;
  bench)
    install_packages
    configure_and_build -DEDGESMOOTH_SANITIZED_TESTS=OFF
    # One core: pinned to EDGESMOOTH_BENCH_CPU, by default the last one allowed.
    pin=()
    if command -v taskset >/dev/null; then
      pin=(taskset -c "${EDGESMOOTH_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[,-]//; s/.*: //')}")
    fi
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
    report="$build/benchmarks/filter_benchmarks.txt"
    # The floor guard compares each filter's ratios to its floors with the
    # recorded ones; EDGESMOOTH_RECORD_RATIOS=1 records this run's instead.
    # The threaded benchmarks (named .../threads:T) run on every core allowed,
    # by the wall clock, medians of five; the rest on the one core.
    EDGESMOOTH_RECORDED_RATIOS=${EDGESMOOTH_RECORDED_RATIOS:-$root/benchmarks/recorded_ratios.txt} \
      "${pin[@]}" "$build/benchmarks/filter_benchmarks" --benchmark_filter=-threads: "${@:2}" | tee "$report"
    echo "The memory's stream, the filter alone on grey and RGB, the front end's module and dtFilter with a colour guide, on 1 to $(nproc) threads (wall clock; steal% is the machine's CPU time the hypervisor gave elsewhere):"
    "$build/benchmarks/filter_benchmarks" --benchmark_filter=threads: --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true "${@:2}" | tee "$build/benchmarks/colour_benchmarks.txt"
    echo "Whole module calls in Octave (guide smoothing included):"
    "${pin[@]}" octave-cli --no-history --no-gui --norc --quiet --eval \
      "addpath('$root/benchmarks'); addpath('$build/mex'); octave_module_bench([1024 2048])"
    # The stride check: an image of 1024 rows should cost per pixel what a
    # neighbouring height costs; much more means the working image's column
    # stride landed on a large power of two.
    stride_limit=${EDGESMOOTH_STRIDE_LIMIT:-1.2}
    awk -v limit="$stride_limit" '
      /^stride check:/ {
        seen = 1
        if ($NF + 0 > limit + 0) {
          printf "WARNING: %s, above %s: is the column stride of the working image a large power of two?\n", substr($0, 15), limit
        }
      }
      END { if (!seen) print "stride check: not run (filtered out)" }' "$report"
    # The default scales against each picture's best: the test pictures that
    # Debian's python3-skimage ships, unpacked from the package (not installed).
    pictures=$build/bench-pictures
    if [ ! -f "$pictures/grass.png" ]; then
      mkdir -p "$pictures/deb"
      (cd "$pictures/deb" && apt-get download python3-skimage >/dev/null)
      dpkg-deb -x "$pictures"/deb/python3-skimage_*.deb "$pictures/deb/x"
      cp "$pictures"/deb/x/usr/lib/python3/dist-packages/skimage/data/{camera,moon,coins,brick,grass,gravel,horse,text,astronaut,coffee,chelsea}.png \
         "$pictures"/deb/x/usr/lib/python3/dist-packages/skimage/data/{rocket,retina}.jpg "$pictures/"
    fi
    # EDGESMOOTH_BENCH_QUICK=1: small pictures and few calls, to see the
    # tables come out; EDGESMOOTH_FRONT_END_BENCH: more of its options, e.g.
    # "'Sizes', 2048, 'Threads', [1 8], 'Classes', {'uint8'}".
    quick=${EDGESMOOTH_BENCH_QUICK:-0}
    front_end_options="'Threads', unique([1 $(nproc)]), 'Quick', $([ "$quick" = 1 ] && echo true || echo false)"
    front_end_options+=${EDGESMOOTH_FRONT_END_BENCH:+, $EDGESMOOTH_FRONT_END_BENCH}
    echo "Whole front-end calls in Octave beside OpenCV's dtFilter (uint8 and double, grey and RGB, the same picture, threads and scales), with the stages against their floors:"
    octave-cli --no-history --no-gui --norc --quiet --eval \
      "addpath('$root/benchmarks'); addpath('$build/mex', '$build/benchmarks'); octave_front_end_bench('$pictures', $front_end_options)" 2>&1 \
      | grep -v 'iCCP\|called from\|__imread__\|imageIO\|imread at\|bench at line'
    echo "Peak memory of a call, and what stays after it (a fresh Octave each):"
    peak_size="4000, 6000"
    [ "$quick" = 1 ] && peak_size="1000, 1500"
    for threads in $(printf '%s\n' 1 "$(nproc)" | sort -un); do
      for order in 1 3; do
        octave-cli --no-history --no-gui --norc --quiet --eval \
          "addpath('$root/benchmarks'); addpath('$build/mex'); octave_peak_memory($peak_size, 3, $order, $threads)"
      done
    done
    # Windows against Linux: the module timer built for both from one source,
    # the Windows one under Wine, on the one core, alternating, each side's
    # faster median of two runs.
    windows_bin=$build/windows/cross/bin
    if [ -x "$build/benchmarks/module_timer" ] && [ -f "$windows_bin/module_timer.exe" ] && command -v wine >/dev/null; then
      echo "The modules under Wine against Linux (2048², one thread, ms):"
      export WINEPREFIX=$build/tests/windows/wineprefix WINEDEBUG=-all DISPLAY= \
             WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
      [ -f "$WINEPREFIX/system.reg" ] || { mkdir -p "$WINEPREFIX"; wine wineboot --init >/dev/null 2>&1 || true; }
      timings=$build/benchmarks/module_timer
      : > "$timings-linux.txt"
      : > "$timings-windows.txt"
      for round in 1 2; do
        "${pin[@]}" "$build/benchmarks/module_timer" "$build"/benchmarks/linux/edgesmooth_{single,triple,mex}.so \
          >> "$timings-linux.txt"
        (cd "$windows_bin" && "${pin[@]}" wine module_timer.exe edgesmooth_single.mexw64 edgesmooth_triple.mexw64 \
          private/edgesmooth_mex.mexw64) | tr -d '\r' >> "$timings-windows.txt"
      done
      awk -F'\t' 'NR == FNR { if (!($1 in linux)) { order[++n] = $1; linux[$1] = $2 } else if ($2 < linux[$1]) linux[$1] = $2; next }
                  !($1 in windows) || $2 < windows[$1] { windows[$1] = $2 }
                  END { print "| call | Linux | Windows (Wine) | Windows / Linux |"; print "|---|---|---|---|"
                        for (i = 1; i <= n; ++i) { k = order[i]; printf "| %s | %.1f | %.1f | %.2f |\n", k, linux[k], windows[k], windows[k] / linux[k] } }' \
        "$timings-linux.txt" "$timings-windows.txt"
    else
      echo "The modules under Wine against Linux: not run (no cross build, module timer or Wine)"
    fi
    echo "Missing pixels beside scikit-image's inpaint_biharmonic (PSNR, dB; seconds):"
    octave-cli --no-history --no-gui --norc --quiet --eval \
      "addpath('$build/mex', '$root/benchmarks'); missing_pixels_bench('$pictures')" 2>&1 \
      | grep -v 'iCCP\|called from\|__imread__\|imageIO\|imread at\|bench at line\|^$'
    echo "The default scales against the best of a grid (PSNR, dB):"
    octave-cli --no-history --no-gui --norc --quiet --eval \
      "addpath('$build/mex', '$root/benchmarks'); auto_scales_bench('$pictures')" 2>&1 \
      | grep -v 'iCCP\|called from\|__imread__\|imageIO\|imread at\|bench at line\|^$'
    ;;
  package)
    install_packages
    bash "$root/scripts/package.sh" octave "$root/dist"
    ;;
  dist)
    install_packages
    dist_build=${build}-dist
    cmake -S "$root" -B "$dist_build/windows" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    cmake --build "$dist_build/windows" -j "$jobs" --target edgesmooth_single_mexw64 edgesmooth_triple_mexw64 \
          edgesmooth_mex_mexw64
    bash "$root/scripts/package.sh" win64 "$root/dist" "$dist_build/windows/bin"
    bash "$root/scripts/package.sh" src "$root/dist"
    ;;
  *)
    echo "usage: $0 demo [out.png] | test | bench [benchmark flags] | package | dist" >&2
    exit 2
    ;;
esac
