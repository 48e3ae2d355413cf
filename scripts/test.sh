#!/usr/bin/env bash
# Installs what is missing (the test peers included), builds everything and runs the
# whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build -DNETTORIA_TESTS=ON -DNETTORIA_BENCH=ON
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
