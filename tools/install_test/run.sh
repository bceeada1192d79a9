#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs, against the installed files
# only: a C program through pkg-config (zandumpgvdec) and C++ programs through the CMake
# packages (zandumpgvout, the runtime module ZDRuntime), and two of the example programs: make_dvd through pkg-config and
# read_file through the CMake packages, which then reads the VOB make_dvd wrote.
# Usage: run.sh <build dir> <C compiler> <C++ compiler> [extra flags] (the build's sanitizer
# flags, so the programs link with the runtime the libraries need).
set -euo pipefail
build=$1
cc=$2
cxx=$3
extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for lib in zandumpgvout zandumpgvdec zandumpgaout zandumpgmux zandumpegin zandump4dmux zandustdh264dec zandumpgadec ZDRuntime; do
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

# The C++ programs through find_package.
cmake -S "$here" -B "$work/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" -DZANDU_EXAMPLES_DIR="$examples" > "$work/cxx.log"
cmake --build "$work/cxx" >> "$work/cxx.log"
LD_LIBRARY_PATH=$libdir "$work/cxx/use_mpgvout"
LD_LIBRARY_PATH=$libdir "$work/cxx/use_zdruntime"

# make_dvd with nothing but what pkg-config gives, then read_file on its VOB.
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Werror $extra -I "$examples" "$examples/make_dvd.cpp" -o "$work/make_dvd" \
  $(pkg-config --cflags --libs zandumpgvout zandumpgaout zandumpgmux zandumpegin)
mkdir -p "$work/dvd"
LD_LIBRARY_PATH=$libdir "$work/make_dvd" "$work/dvd" --small > "$work/make_dvd.log" 2>&1 ||
  { cat "$work/make_dvd.log"; exit 1; }
LD_LIBRARY_PATH=$libdir "$work/cxx/read_file" "$work/dvd/dvd.vob" "$work/dvd" > "$work/read_file.log" 2>&1 ||
  { cat "$work/read_file.log"; exit 1; }
grep -q "frames: 25," "$work/read_file.log" || { cat "$work/read_file.log"; exit 1; }
echo "installed libraries and headers build and run"
