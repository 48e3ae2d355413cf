#!/usr/bin/env bash
# Builds the Debian package once per test run, as a user would (scripts/package.sh: Release,
# its own build folder), and leaves its path in FOLDER/deb-path for the checks that follow.
set -euo pipefail
folder=$1
deb=$(NETTORIA_PACKAGE_BUILD_DIR="$folder" "$(dirname "$0")/../../scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || { echo "scripts/package.sh printed no package: '$deb'" >&2; exit 1; }
echo "$deb" >"$folder/deb-path"
echo "built $deb"
