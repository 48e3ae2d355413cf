#!/usr/bin/env bash
# Installs the packages into a throw-away root the way dpkg installs them on a user's machine
# (their postinst included): nettoriad alone first, then the desktop package over it; at the
# end a purge must leave no file of theirs. The installed programs run at their real paths:
# /usr of a private mount namespace shows the throw-away root over the system's own, and the
# source tree's data/ is hidden, so a data file missing from a package or a wrong path fails.
# In a private network namespace, the user service's command line then runs as an ordinary
# user and must bind ports 110 and 25 through the file capability alone.
# usage: package_install.sh DEB_PATHS_FILE SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# In a private mount namespace: the installed files at their real paths.
show_installed() {
    local root=$1 source_dir=$2
    mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
    mount -t tmpfs tmpfs "$source_dir/data"
}

if [ "${1:-}" = --desktop ]; then
    show_installed "$2" "$3"
    echo "== the installed desktop program, without a screen"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/nettoria --version |
        grep -x 'Nettoria [0-9.]*[a-z]'
    exit 0
fi

if [ "${1:-}" = --inside ]; then
    root=$2 source_dir=$3 work=$4
    show_installed "$root" "$source_dir"

    echo "== nettoriad --classify with the installed rules"
    mkdir "$work/empty"
    (cd "$here/messages" && /usr/bin/nettoriad --folder "$work/empty" --classify .) >"$work/classify.out"
    cat "$work/classify.out"
    diff -u "$here/classify.expected" "$work/classify.out"

    echo "== systemd-analyze --user verify"
    unit=/usr/lib/systemd/user/nettoriad.service
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify "$unit"

    echo "== the unit's command line, as user nobody, on ports 110 and 25"
    command=$(sed -n 's/^ExecStart=//p' "$unit")
    home=$work/home
    mkdir -p "$home"
    chown nobody:nogroup "$home"
    ip link set lo up
    # Stands in for the user manager: the user's own environment, no capabilities, the
    # unit's umask.
    (
        umask "$(sed -n 's/^UMask=//p' "$unit")"
        exec env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
            setpriv --reuid=nobody --regid=nogroup --clear-groups $command
    ) >"$work/service.out" 2>&1 &
    pid=$!
    wait_for() {
        for _ in $(seq 100); do
            grep -qF "$1" "$work/service.out" && return 0
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        cat "$work/service.out"
        echo "no '$1' in the output" >&2
        exit 1
    }
    wait_for 'attivato'
    # Listening sockets (state 0A) on port 110 (006E) and 25 (0019), IPv4 or IPv6.
    listening() { awk -v port=":$1" 'index($2, port) == length($2) - 4 && $4 == "0A"' \
        /proc/net/tcp /proc/net/tcp6 | grep -q .; }
    listening 006E || { cat "$work/service.out"; echo "port 110 is not listening" >&2; exit 1; }
    listening 0019 || { cat "$work/service.out"; echo "port 25 is not listening" >&2; exit 1; }
    # A mail program's shortest session: the greeting, QUIT (the proxy closes); its end
    # resets the proxy.
    python3 - <<'PY'
import socket
with socket.create_connection(("127.0.0.1", 110), timeout=10) as s:
    f = s.makefile("rb")
    greeting = f.readline()
    assert greeting.startswith(b"+OK"), greeting
    s.sendall(b"QUIT\r\n")
    f.read()
PY
    wait_for 'Nettoria pronto'
    # The unit's stop: SIGTERM, through the normal close path, status 0.
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    cat "$work/service.out"
    [ "$status" -eq 0 ] || { echo "nettoriad ended with status $status on SIGTERM" >&2; exit 1; }
    grep -q 'Programma disattivato' "$work/service.out"
    # The start seeded the default folder from the installed shipped files.
    for shipped in rules.ini TLD.ini spam.wav manuale; do
        if [ -e "/usr/share/nettoria/$shipped" ] && [ ! -e "$home/.local/share/nettoria/$shipped" ]; then
            echo "the start did not copy $shipped into the folder" >&2
            exit 1
        fi
    done
    exit 0
fi

paths=$1
nettoriad_deb=$(grep '/nettoriad_[^/]*\.deb$' "$paths")
nettoria_deb=$(grep '/nettoria_[^/]*\.deb$' "$paths")
source_dir=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dpkg --root, setcap and the namespaces need root"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The dependencies are the system's, outside the throw-away root; the maintainer scripts
# run here with DPKG_ROOT set, as they would in the root itself.
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-script-chrootless "$@"; }

# The capability that a package's postinst granted its program, and what the postinst says
# where setcap is missing.
check_postinst() {
    local package=$1
    echo "== the capability that $package's postinst granted"
    getcap "$root/usr/bin/$package"
    getcap "$root/usr/bin/$package" | grep -q 'cap_net_bind_service=ep' ||
        { echo "$package's postinst did not grant the low ports" >&2; exit 1; }
    echo "== $package's postinst where setcap is missing"
    PATH=/usr/bin:/bin DPKG_ROOT="$root" "$root/var/lib/dpkg/info/$package.postinst" configure \
        2>"$work/postinst.err"
    cat "$work/postinst.err"
    grep -q "^$package: setcap is missing" "$work/postinst.err"
}

echo "== dpkg --root $root -i $nettoriad_deb (alone)"
dpkg_root --force-depends -i "$nettoriad_deb"
[ ! -e "$root/usr/bin/nettoria" ] || { echo "nettoriad installed the desktop program" >&2; exit 1; }
check_postinst nettoriad
unshare --mount --net -- "$0" --inside "$root" "$source_dir" "$work"

echo "== dpkg --root $root -i $nettoria_deb (over nettoriad)"
dpkg_root --force-depends -i "$nettoria_deb"
check_postinst nettoria
unshare --mount -- "$0" --desktop "$root" "$source_dir"

echo "== dpkg --root $root --purge nettoria nettoriad"
dpkg_root --purge nettoria nettoriad
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || { echo "the purge left files behind: $left" >&2; exit 1; }
echo "installed package checks passed"
