#!/usr/bin/env bash
# Installs what the build needs, builds the toolkit (optimised) and runs what it can do so far:
# the kernel check and every benchmark program, side by side with the peers where they have one.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${PEER_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

echo
echo "Deliverables in build/bin:"
ls -1 build/bin/*.so 2>/dev/null | sed 's|^|  |' || true

# Benchmark and demo programs are named bench_* (see each module's README).
shopt -s nullglob
for prog in build/bin/bench_*; do
  [ -x "$prog" ] || continue
  echo
  echo "== $(basename "$prog")"
  "$prog" || echo "($(basename "$prog") failed)"
done
