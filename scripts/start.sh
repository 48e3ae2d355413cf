#!/usr/bin/env bash
# Installs what is missing, builds, and starts nettoriad in the background on the default
# folder (or NETTORIA_FOLDER), on the ports of its settings (110 and 25 unless changed).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
build -DNETTORIA_TESTS=OFF -DNETTORIA_BENCH=OFF

# Ports below 1024 need this capability unless we run as root.
if [ "$(id -u)" -ne 0 ]; then
    getcap "$BUILD/bin/nettoriad" | grep -q cap_net_bind_service ||
        as_root setcap cap_net_bind_service=+ep "$BUILD/bin/nettoriad"
fi

FOLDER="${NETTORIA_FOLDER:-${XDG_DATA_HOME:-$HOME/.local/share}/nettoria}"
mkdir -p "$FOLDER"
if pgrep -f "$BUILD/bin/nettoriad" >/dev/null; then
    echo "nettoriad is already running (log: $FOLDER/Nettoria.log)"
    exit 0
fi
nohup "$BUILD/bin/nettoriad" --folder "$FOLDER" >"$FOLDER/nettoriad.out" 2>&1 &
sleep 2
if ! kill -0 $! 2>/dev/null; then
    echo "nettoriad did not start; see $FOLDER/nettoriad.out" >&2
    exit 1
fi
echo "nettoriad is running (pid $!); folder $FOLDER; log $FOLDER/Nettoria.log"
tail -n 20 "$FOLDER/Nettoria.log"
