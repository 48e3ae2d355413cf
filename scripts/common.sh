# Shared by the set-up scripts: package installation and the build.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${NETTORIA_BUILD_DIR:-$ROOT/build}"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev qt6-multimedia-dev
                qt6-translations-l10n xdg-utils libgtest-dev libgmock-dev libbenchmark-dev
                libcap2-bin libsqlite3-dev librsvg2-bin libxcb1-dev)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file compute its dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES=(dovecot-core dovecot-pop3d fetchmail curl swaks python3 python3-aiosmtpd
               python3-dbusmock python3-dbus python3-gi dbus openssl procps sqlite3 xvfb
               xauth fonts-dejavu-core
               "${PACKAGE_PACKAGES[@]}" lintian desktop-file-utils appstream systemd
               iproute2 x11-utils libglib2.0-bin icewm xterm xdotool)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the given Debian packages are missing.
install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            "${missing[@]}"
    fi
}

# Configures (with the given options, so switching between the two scripts works) and builds.
build() {
    local generator=()
    [ -f "$BUILD/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" "$@" >/dev/null
    cmake --build "$BUILD" -j2
}
