#!/usr/bin/env bash
# Installs what is missing, builds, and starts Nettoria in the background on the default
# folder (or NETTORIA_FOLDER), on the ports of its settings (110 and 25 unless changed):
# the desktop program nettoria on a desktop, nettoriad (no windows) elsewhere.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
build -DNETTORIA_TESTS=OFF -DNETTORIA_BENCH=OFF

# Ports below 1024 need this capability unless we run as root.
if [ "$(id -u)" -ne 0 ]; then
    for program in nettoriad nettoria; do
        getcap "$BUILD/bin/$program" | grep -q cap_net_bind_service ||
            as_root setcap cap_net_bind_service=+ep "$BUILD/bin/$program"
    done
fi

PROGRAM=nettoriad
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then PROGRAM=nettoria; fi

FOLDER="${NETTORIA_FOLDER:-${XDG_DATA_HOME:-$HOME/.local/share}/nettoria}"
mkdir -p "$FOLDER"
if pgrep -f "$BUILD/bin/nettoriad? " >/dev/null; then
    echo "Nettoria is already running (log: $FOLDER/Nettoria.log)"
    exit 0
fi
nohup "$BUILD/bin/$PROGRAM" --folder "$FOLDER" >"$FOLDER/$PROGRAM.out" 2>&1 &
sleep 2
if ! kill -0 $! 2>/dev/null; then
    echo "$PROGRAM did not start; see $FOLDER/$PROGRAM.out" >&2
    exit 1
fi
echo "$PROGRAM is running (pid $!); folder $FOLDER; log $FOLDER/Nettoria.log"
tail -n 20 "$FOLDER/Nettoria.log"
