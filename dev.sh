#!/usr/bin/env bash
# Sets up a Debian machine (as root), builds the component and runs it.
#   ./dev.sh          install what is missing, build, run the demo host
#   ./dev.sh test     install what is missing, build, run every test
#   ./dev.sh build    install what is missing and build
#   ./dev.sh bench    build and run the benchmarks
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root=$PWD
build=${BUILD_DIR:-$root/build}
prefix=$build/wineprefix

install_packages() {
    local need=()
    command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
    command -v i686-w64-mingw32-widl >/dev/null || need+=(mingw-w64-tools)
    dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine wine32:i386)
    dpkg -s libwine-dev >/dev/null 2>&1 || need+=(libwine-dev)
    command -v cmake >/dev/null || need+=(cmake)
    command -v ninja >/dev/null || need+=(ninja-build)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    [ ${#need[@]} -eq 0 ] && return 0
    echo "== installing: ${need[*]}"
    dpkg --add-architecture i386
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386 libwine-dev cmake ninja-build googletest
}

build_all() {
    # CI fails on a new warning in the product's code.
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S "$root" -B "$build" -G Ninja -DWARNINGS_AS_ERRORS=$werror >/dev/null
    cmake --build "$build" -- -k 0
    "$root/scripts/wine-prefix.sh" "$prefix"
}

in_wine() {
    "$root/scripts/wine-run.sh" "$prefix" "$@"
}

cmd=${1:-demo}
install_packages
build_all
case $cmd in
    build) ;;
    test)
        status=0
        (cd "$build" && ctest --output-on-failure -j "$(nproc)" </dev/null) || status=$?
        # CI ends with no Wine processes left behind.
        if [ "${CI:-}" = "true" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
        exit $status
        ;;
    demo)
        in_wine "$build/bin/DemoHost.exe" </dev/null
        ;;
    bench)
        # Every benchmark runs, even after one has failed; the failures are named at the end.
        failed=()
        for b in "$build"/bin/bench_*.exe; do
            [ -e "$b" ] || continue
            in_wine "$b" </dev/null || failed+=("$(basename "$b") (exit $?)")
        done
        if [ ${#failed[@]} -gt 0 ]; then echo "== benchmarks that failed: ${failed[*]}" >&2; exit 1; fi
        ;;
    *) echo "usage: $0 [demo|test|build|bench]" >&2; exit 2 ;;
esac
