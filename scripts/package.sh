#!/usr/bin/env bash
# Builds the Debian packages with CPack, both from one Release build:
#   dist/quillmoor_<version>_<arch>.deb          the headless runner, the site commands,
#                                                the service, the template sets (no Qt)
#   dist/quillmoor-window_<version>_<arch>.deb   the window
# The compiler and linker flags are dpkg-buildflags' (hardening: fortify, bindnow,
# stack protector), and the programs serve /var/lib/quillmoor unless told otherwise.
# Prints the paths of the two packages, one a line.
#
#   scripts/package.sh                   configures and builds build-package/
#   scripts/package.sh --build-dir DIR   the same in DIR
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build-package
if [ "${1:-}" = "--build-dir" ]; then
    BUILD=${2:?--build-dir needs a folder}
fi

scripts/install-deps.sh >&2
# CMake reads CPPFLAGS nowhere: the preprocessor flags (_FORTIFY_SOURCE) go with the
# compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
# The flags are set on every configure, so a build folder made earlier without them
# takes them too.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_WERROR=ON \
    -DQUILLMOOR_BENCH=OFF -DQUILLMOOR_E2E=OFF -DQUILLMOOR_DEFAULT_RUN_DIR=/var/lib/quillmoor \
    -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >&2
# Only what the packages hold; the tests are not needed for them.
targets=(quillmoor quillmoor-window rundir package_docs)
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >&2

STAGE=$(cd "$BUILD" && pwd)/cpack
rm -rf "$STAGE"
(cd "$BUILD" && cpack -G DEB -B "$STAGE" >&2)
mkdir -p dist
rm -f dist/quillmoor_*.deb dist/quillmoor-window_*.deb
for name in quillmoor quillmoor-window; do
    deb=$(find "$STAGE" -maxdepth 1 -name "${name}_*.deb")
    [ -n "$deb" ] || { echo "package.sh: CPack made no package $name" >&2; exit 1; }
    mv "$deb" dist/
    echo "dist/$(basename "$deb")"
done
