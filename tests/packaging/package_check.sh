#!/usr/bin/env bash
# Checks the two built packages as Debian's tools see them: lintian finds no error; the
# control data names the dependencies (nettoriad none that draws in a graphical library, the
# desktop package nettoriad of its own version and the packages of the Qt plug-ins it loads)
# and the postinst; the file lists hold everything a user's machine needs (every shipped data
# file, both languages' manual pages, the unit, the desktop metadata, the icons), each file
# in one package only, nothing outside /usr.
# usage: package_check.sh DEB_PATHS_FILE SOURCE_DIR [PLUGIN_PACKAGE...]
set -euo pipefail
paths=$1
source_dir=$2
shift 2
plugin_packages=("$@")
nettoriad_deb=$(grep '/nettoriad_[^/]*\.deb$' "$paths")
nettoria_deb=$(grep '/nettoria_[^/]*\.deb$' "$paths")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "== lintian"
lintian_out=$(lintian --tag-display-limit 0 "$nettoriad_deb" "$nettoria_deb" 2>&1) || true
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi

field() { dpkg-deb --field "$1" "$2"; }
# The package names of a relation field, one a line, versions left out.
names() { field "$1" "$2" | sed 's/ *([^)]*)//g; s/ *[,|] */\n/g'; }
expect_names() {
    local deb=$1 relation=$2
    shift 2
    for name in "$@"; do
        grep -qxF "$name" <<<"$(names "$deb" "$relation")" ||
            fail "$(field "$deb" Package): $relation lacks $name"
    done
}
# The listing's paths, "./usr/bin/nettoriad" → "/usr/bin/nettoriad".
files() { dpkg-deb --contents "$1" | awk '{print substr($6, 2)}'; }
expect_files() {
    local deb=$1
    shift
    local listing
    listing=$(files "$deb")
    for path in "$@"; do
        grep -qxF "$path" <<<"$listing" || fail "$(field "$deb" Package): missing $path"
    done
}

for deb in "$nettoriad_deb" "$nettoria_deb"; do
    package=$(basename "$deb" | cut -d_ -f1)
    echo "== dpkg-deb --info $deb"
    info=$(dpkg-deb --info "$deb")
    echo "$info"
    [ "$(field "$deb" Package)" = "$package" ] || fail "$deb is package '$(field "$deb" Package)'"
    [ "$(field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "$package: wrong architecture"
    expect_names "$deb" Depends libc6 libstdc++6 libqt6core6
    # setcap grants the program the low ports.
    expect_names "$deb" Recommends libcap2-bin
    grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\* +postinst ' <<<"$info" ||
        fail "$package: no executable postinst in the control data"

    echo "== dpkg-deb --contents $deb"
    listing=$(dpkg-deb --contents "$deb")
    echo "$listing"
    expect_files "$deb" "/usr/bin/$package" "/usr/share/man/man1/$package.1.gz" \
        "/usr/share/man/it/man1/$package.1.gz" "/usr/share/doc/$package/copyright" \
        "/usr/share/doc/$package/changelog.Debian.gz"
    grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$package\$" <<<"$listing" ||
        fail "/usr/bin/$package is not an executable owned by root"
    outside=$(files "$deb" | grep -v '^/usr/' | grep -vxF / || true)
    [ -z "$outside" ] || fail "$package: files outside /usr: $outside"
done

echo "== nettoriad: the filter, its data and its unit; no graphical library"
expect_names "$nettoriad_deb" Depends libqt6network6 libqt6dbus6 libsqlite3-0
# TLS logins are checked against the system's certificate authorities.
expect_names "$nettoriad_deb" Recommends ca-certificates
expect_files "$nettoriad_deb" /usr/lib/systemd/user/nettoriad.service
while IFS= read -r shipped; do
    expect_files "$nettoriad_deb" "/usr/share/nettoria/$shipped"
done < <(cd "$source_dir/data" && find . -type f ! -name nettoria.desktop | sed 's|^\./||')
# Everything that installing nettoriad could draw in: its dependencies and recommendations,
# theirs, and so on, every alternative counted.
graphical='^(libqt6(gui|widgets|multimedia|svg|opengl)6|libgl1|libegl1|libx11-6|libwayland-client0|libavcodec[0-9]+|libgstreamer1\.0-0)$'
mapfile -t direct < <(names "$nettoriad_deb" Depends; names "$nettoriad_deb" Recommends)
closure=$(apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "${direct[@]}" | grep -v '^ ' | tr -d '<>' | sort -u)
for name in "${direct[@]}"; do
    grep -qxF "$name" <<<"$closure" || fail "apt does not know $name: run apt-get update"
done
drawn=$(grep -E "$graphical" <<<"$closure" || true)
[ -z "$drawn" ] || fail "nettoriad draws in graphical libraries: $drawn"

echo "== nettoria: the desktop program over nettoriad of its version"
version=$(field "$nettoriad_deb" Version)
grep -qF "nettoriad (= $version)" <<<"$(field "$nettoria_deb" Depends)" ||
    fail "nettoria does not depend on nettoriad (= $version)"
# The libraries it links (dpkg-shlibdeps), the packages of the plug-ins it loads that no
# linked library brings, Qt's own Italian texts.
expect_names "$nettoria_deb" Depends libqt6gui6 libqt6widgets6 libqt6multimedia6 \
    "${plugin_packages[@]}" qt6-translations-l10n
expect_names "$nettoria_deb" Recommends qt6-wayland
expect_files "$nettoria_deb" /usr/share/applications/nettoria.desktop \
    /usr/share/metainfo/io.github.nettoria.Nettoria.metainfo.xml
if [ -f "$source_dir/data/icons/nettoria.svg" ]; then
    expect_files "$nettoria_deb" /usr/share/icons/hicolor/scalable/apps/nettoria.svg
    for size in 16 22 24 32 48 64 128 256; do
        expect_files "$nettoria_deb" "/usr/share/icons/hicolor/${size}x${size}/apps/nettoria.png"
    done
fi

echo "== no file in both packages"
both=$(comm -12 <(files "$nettoriad_deb" | grep -v '/$' | sort) \
    <(files "$nettoria_deb" | grep -v '/$' | sort))
[ -z "$both" ] || fail "files in both packages: $both"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"
