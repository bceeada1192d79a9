#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs, against the installed files
# only: a C program through pkg-config (zandumpgvdec) and a C++ program through the CMake
# package (zandumpgvout). Usage: run.sh <build dir> <C compiler> <C++ compiler> [extra flags]
# (the build's sanitizer flags, so the programs link with the runtime the libraries need).
set -euo pipefail
build=$1
cc=$2
cxx=$3
extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for lib in zandumpgvout zandumpgvdec; do
  pc=$(find "$prefix" -name "$lib.pc" | head -n 1)
  [ -n "$pc" ] || { echo "no $lib.pc installed"; exit 1; }
  ls "$prefix"/lib*/"$lib".so* > /dev/null 2>&1 || find "$prefix" -name "$lib.so*" | grep -q . ||
    { echo "$lib.so not installed"; exit 1; }
done
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name zandumpgvdec.pc | head -n 1)")
libdir=$(pkg-config --variable=libdir zandumpgvdec)
[ "$(pkg-config --modversion zandumpgvdec)" = "$(pkg-config --modversion zandumpgvout)" ]

# The C program, with nothing but what pkg-config gives.
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $extra "$here/use_mpgvdec.c" -o "$work/use_mpgvdec" \
  $(pkg-config --cflags --libs zandumpgvdec)
LD_LIBRARY_PATH=$libdir "$work/use_mpgvdec"

# The C++ program through find_package.
cmake -S "$here" -B "$work/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" > "$work/cxx.log"
cmake --build "$work/cxx" >> "$work/cxx.log"
LD_LIBRARY_PATH=$libdir "$work/cxx/use_mpgvout"
echo "installed libraries and headers build and run"
