#!/usr/bin/env bash
# Builds the Debian packages once per test run, as a user would (scripts/package.sh: Release,
# its own build folder), and leaves their paths in FOLDER/deb-paths (nettoriad's, then
# nettoria's) for the checks that follow.
set -euo pipefail
folder=$1
# The list is written while the build runs: its folder must be there before the build makes it.
mkdir -p "$folder"
NETTORIA_PACKAGE_BUILD_DIR="$folder" "$(dirname "$0")/../../scripts/package.sh" |
    tail -n 2 >"$folder/deb-paths"
for package in nettoriad nettoria; do
    deb=$(grep "/${package}_[^/]*\.deb\$" "$folder/deb-paths") ||
        { echo "scripts/package.sh printed no $package package" >&2; exit 1; }
    [ -f "$deb" ] || { echo "scripts/package.sh printed a missing package: '$deb'" >&2; exit 1; }
    echo "built $deb"
done
