#!/usr/bin/env bash
# Installs what is missing, builds Nettoria in Release in its own build folder
# (build-package/, or NETTORIA_PACKAGE_BUILD_DIR) and makes the Debian package. Everything
# but the package's path goes to standard error; the path is the last line.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2

install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
BUILD="${NETTORIA_PACKAGE_BUILD_DIR:-$ROOT/build-package}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags, all of them, as a Debian package build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DNETTORIA_TESTS=OFF \
      -DNETTORIA_BENCH=OFF "${launcher[@]}" \
      "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"

rm -f "$BUILD"/nettoria_*.deb
(cd "$BUILD" && cpack -G DEB)
deb=$(ls "$BUILD"/nettoria_*.deb)
echo "$deb" >&3
