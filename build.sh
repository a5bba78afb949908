#!/usr/bin/env bash
# Installs what is missing, builds, and then runs the editor or the tests.
#   ./build.sh run [FILE]   build and start the editor (optionally opening FILE)
#   ./build.sh test         build with sanitizers and run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake make pkg-config qt6-base-dev libpugixml-dev zlib1g-dev
          libgtest-dev libgmock-dev libpng-dev qpdf poppler-utils libxml2-utils python3-pypdf)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    shift
    install_missing
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF -DTARVIK_BENCH=OFF >/dev/null
    cmake --build build -j"$jobs" --target tarvik-editor
    exec ./build/app/tarvik-editor "$@"
    ;;
test)
    install_missing
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON >/dev/null
    cmake --build build-test -j"$jobs"
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen
    ctest --test-dir build-test --output-on-failure -j"$jobs"
    ;;
bench)
    install_missing
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF >/dev/null
    cmake --build build -j"$jobs"
    for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
*)
    echo "usage: $0 run [FILE] | test | bench" >&2
    exit 2
    ;;
esac
