#!/bin/bash
# Writes a picture of every window into docs/screenshots/, drawn by the real windows in a
# virtual X server with a private session bus. Run after scripts/test.sh (or any build with
# the tests).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="$ROOT/docs/screenshots"
mkdir -p "$OUT"
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
    env QT_QPA_PLATFORM=xcb NETTORIA_SCREENSHOTS="$OUT" LANG=C.UTF-8 \
    ./bin/ui_test --gtest_filter='*Screenshots*'
ls "$OUT"
