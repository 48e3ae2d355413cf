#!/usr/bin/env bash
# Installs what is missing, builds Nettoria in Release in its own build folder
# (build-package/, or NETTORIA_PACKAGE_BUILD_DIR) and makes the two Debian packages:
# nettoriad (the filter without windows) and nettoria (the desktop program, which needs
# nettoriad). Everything but their paths goes to standard error; the paths are the last two
# lines, nettoriad's first.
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

rm -f "$BUILD"/nettoria_*.deb "$BUILD"/nettoriad_*.deb
(cd "$BUILD" && cpack -G DEB)
for package in nettoriad nettoria; do
    ls "$BUILD"/${package}_*.deb >&3
done
