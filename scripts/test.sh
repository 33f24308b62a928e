#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ with warnings as errors,
# and runs the whole test suite: the unit and end-to-end tests, the unit tests again
# under AddressSanitizer and UBSan (build-asan/), and a short libFuzzer run
# (build-fuzz/, clang). Where dpkg-deb is present, the two Debian packages are built
# from a clean clone of the repository (scripts/package.sh) and checked
# (tests/package/check_package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

JOBS=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen
# The compiler cache names sources relative to the checkout, so a clone in another
# folder (CI's) reuses what an earlier build of the same code left in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR=1

echo "== build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_WERROR=ON >/dev/null
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build -j "$JOBS" --timeout 600

echo "== unit tests under AddressSanitizer and UBSan (build-asan/)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMOOR_WERROR=ON \
    -DQUILLMOOR_SANITIZE=ON -DQUILLMOOR_WITH_UI=OFF -DQUILLMOOR_BENCH=OFF -DQUILLMOOR_E2E=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$JOBS" -L 'foundation|engine|collect|site|app' --timeout 600

echo "== fuzzers (build-fuzz/)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_WITH_UI=OFF -DQUILLMOOR_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz -j "$JOBS" -L fuzz --timeout 600

if command -v dpkg-deb >/dev/null 2>&1; then
    # The packages as a fresh clone builds them (committed files only), with
    # scripts/package.sh's own Release build and flags; checked by
    # tests/package/check_package.sh. The clone's build folder stays between runs, and
    # ccache sees the same paths each time.
    echo "== Debian packages from a clean clone (build-clean/)"
    CLEAN="$ROOT/build-clean"
    rm -rf "$CLEAN/src"
    mkdir -p "$CLEAN"
    git clone --quiet "$ROOT" "$CLEAN/src"
    debs=$(cd "$CLEAN/src" && CCACHE_BASEDIR=${CCACHE_BASEDIR:-$CLEAN} CCACHE_NOHASHDIR=1 \
        scripts/package.sh --build-dir "$CLEAN/build")
    mkdir -p dist
    rm -f dist/quillmoor_*.deb dist/quillmoor-window_*.deb
    packages=()
    for deb in $debs; do
        cp "$CLEAN/src/$deb" dist/
        packages+=("$ROOT/$deb")
    done
    tests/package/check_package.sh "${packages[@]}"
fi