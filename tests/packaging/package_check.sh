#!/usr/bin/env bash
# Checks the built package as Debian's tools see it: lintian finds no error, the control
# data names the dependencies and the postinst, and the file list holds everything a user's
# machine needs (every shipped data file, both languages' manual pages, the unit, the
# desktop metadata, the icons) and nothing outside /usr.
# usage: package_check.sh DEB_PATH_FILE SOURCE_DIR
set -euo pipefail
deb=$(cat "$1")
source_dir=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "== lintian $deb"
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi

echo "== dpkg-deb --info"
info=$(dpkg-deb --info "$deb")
echo "$info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = nettoria ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
# The names in Depends, one a line, versions left out.
depends=$(field Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for dependency in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6dbus6 qt6-translations-l10n; do
    grep -qxF "$dependency" <<<"$depends" || fail "Depends lacks $dependency"
done
grep -q 'libcap2-bin' <<<"$(field Recommends)" || fail "Recommends lacks libcap2-bin"
grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\* +postinst ' <<<"$info" ||
    fail "no executable postinst in the control data"

echo "== dpkg-deb --contents"
listing=$(dpkg-deb --contents "$deb")
echo "$listing"
# The listing's paths, "./usr/bin/nettoriad" → "/usr/bin/nettoriad".
files=$(awk '{print substr($6, 2)}' <<<"$listing")
expect() {
    for path in "$@"; do
        grep -qxF "$path" <<<"$files" || fail "missing $path"
    done
}
programs=(nettoriad)
grep -qxF /usr/bin/nettoria <<<"$files" && programs+=(nettoria)
for program in "${programs[@]}"; do
    expect "/usr/bin/$program" "/usr/share/man/man1/$program.1.gz" \
        "/usr/share/man/it/man1/$program.1.gz"
    grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$program\$" <<<"$listing" ||
        fail "/usr/bin/$program is not an executable owned by root"
done
expect /usr/share/applications/nettoria.desktop \
    /usr/share/metainfo/io.github.nettoria.Nettoria.metainfo.xml \
    /usr/lib/systemd/user/nettoriad.service \
    /usr/share/doc/nettoria/copyright /usr/share/doc/nettoria/changelog.Debian.gz
# Every shipped file of data/ (the desktop entry has its own place).
while IFS= read -r shipped; do
    expect "/usr/share/nettoria/$shipped"
done < <(cd "$source_dir/data" && find . -type f ! -name nettoria.desktop | sed 's|^\./||')
if [ -f "$source_dir/data/icons/nettoria.svg" ]; then
    expect /usr/share/icons/hicolor/scalable/apps/nettoria.svg
    for size in 16 22 24 32 48 64 128 256; do
        expect "/usr/share/icons/hicolor/${size}x${size}/apps/nettoria.png"
    done
fi
outside=$(grep -v '^/usr/' <<<"$files" | grep -vxF / || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"
