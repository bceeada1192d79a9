#!/usr/bin/env bash
# Installs what the build and the tests need (the peer programs included), builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${PEER_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDU_SANITIZE=ON
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
