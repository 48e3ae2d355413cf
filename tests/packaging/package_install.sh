#!/usr/bin/env bash
# Installs the package into a throw-away root the way dpkg installs it on a user's machine
# (its postinst included), then runs the installed programs at their real paths: /usr of a
# private mount namespace shows the throw-away root over the system's own, and the source
# tree's data/ is hidden, so a data file missing from the package or a wrong path fails.
# In a private network namespace, the user service's command line then runs as an ordinary
# user and must bind ports 110 and 25 through the file capability alone.
# usage: package_install.sh DEB_PATH_FILE SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    # In the private namespaces: the installed files at their real paths.
    root=$2 source_dir=$3 work=$4
    mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
    mount -t tmpfs tmpfs "$source_dir/data"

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

deb=$(cat "$1")
source_dir=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dpkg --root, setcap and the namespaces need root"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root=$work/root

echo "== dpkg --root $root -i $deb"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The dependencies are the system's, outside the throw-away root; the maintainer scripts
# run here with DPKG_ROOT set, as they would in the root itself.
dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless -i "$deb"

echo "== the capability that the postinst granted"
for program in "$root"/usr/bin/*; do
    getcap "$program"
    getcap "$program" | grep -q 'cap_net_bind_service=ep' ||
        { echo "postinst did not grant $program the low ports" >&2; exit 1; }
done

echo "== the postinst where setcap is missing"
postinst=$root/var/lib/dpkg/info/nettoria.postinst
PATH=/usr/bin:/bin DPKG_ROOT="$root" "$postinst" configure 2>"$work/postinst.err"
cat "$work/postinst.err"
grep -q 'setcap is missing' "$work/postinst.err"

unshare --mount --net -- "$0" --inside "$root" "$source_dir" "$work"
echo "installed package checks passed"
