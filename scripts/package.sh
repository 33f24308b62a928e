#!/usr/bin/env bash
# Builds the Debian package dist/quillmoor_<version>_<arch>.deb with CPack: the
# program with its template sets, empty database and web-server tool under
# /usr/lib/quillmoor, `quillmoor` on the PATH, the systemd unit quillmoor.service and
# the maintainer scripts that prepare /var/lib/quillmoor. Prints the package's path.
#
#   scripts/package.sh                      configures and builds build-package/ (Release)
#   scripts/package.sh --build-dir DIR      packages an existing build tree (scripts/test.sh
#                                           uses build/)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

BUILD=build-package
if [ "${1:-}" = "--build-dir" ]; then
    BUILD=${2:?--build-dir needs a folder}
fi

scripts/install-deps.sh >&2
if [ "$BUILD" = build-package ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_WERROR=ON \
        -DQUILLMOOR_BENCH=OFF >&2
fi
# Only what the package holds; the tests are not needed for it.
cmake --build "$BUILD" -j "$(nproc)" --target quillmoor rundir >&2

STAGE="$ROOT/$BUILD/cpack"
rm -rf "$STAGE"
(cd "$BUILD" && cpack -G DEB -B "$STAGE" >&2)
mkdir -p dist
rm -f dist/quillmoor_*.deb
deb=$(find "$STAGE" -maxdepth 1 -name 'quillmoor_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "package.sh: CPack made no package" >&2; exit 1; }
mv "$deb" dist/
echo "dist/$(basename "$deb")"
