#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs, against the installed files
# only: every installed header alone; a C program through pkg-config (zandumpgvdec), a dialogs
# host through pkg-config (zandumpg_dlg) and C++ programs through the CMake packages
# (zandumpgvout, the runtime module ZDRuntime), and two of the example programs: make_dvd through
# pkg-config and read_file through the CMake packages, which then reads the VOB make_dvd wrote;
# then a host of the installed runtime (pkg-config: ZDRuntime, zandu_com) run from the prefix
# with the build tree out of reach, on ffmpeg's files: a music file's tags, a picture's EXIF
# orientation and a video file's media check.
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

# Every installed header compiles alone, with nothing but the installed include folder.
include=$prefix/include/zandu
find "$include" -name '*.h' | sort > "$work/headers"
[ -s "$work/headers" ] || { echo "no headers installed"; exit 1; }
# shellcheck disable=SC2016
xargs -P 8 -I{} sh -c 'printf "#include \"%s\"\n" "$1" | "$2" -std=c++20 -fsyntax-only -x c++ -I "$3" - ||
  { echo "installed header $1 does not compile alone"; exit 255; }' _ {} "$cxx" "$include" < "$work/headers"

# A host of the dialogs with nothing but what pkg-config gives.
# shellcheck disable=SC2086
printf '#include "mpgdlg.h"\nint main() { return mpegOutDialog(nullptr, nullptr, 0, 0) == 0 ? 1 : 0; }\n' |
  "$cxx" -std=c++20 -Wall -Werror $extra -x c++ - -o "$work/use_mpgdlg" $(pkg-config --cflags --libs zandumpg_dlg)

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

# The runtime from the prefix: a fresh registry, working and data folders outside the build tree,
# and the outside engine's media source (a stand-in, as no open engine exists) copied out of it.
if command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null && command -v exiftool > /dev/null; then
  media=$work/media
  mkdir -p "$media"
  cp "$build/doubles/zdengine_standin.so" "$media/engine.so"
  ffmpeg -loglevel error -f lavfi -i sine=d=1 -c:a libmp3lame -metadata "title=Installed title" "$media/song.mp3"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48 -frames:v 1 -threads 1 "$media/photo.jpg"
  exiftool -q -overwrite_original -Orientation#=6 "$media/photo.jpg"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 -threads 1 -f mpegts "$media/clip.ts"
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -Wall -Werror $extra "$here/use_zdruntime_media.cpp" -o "$work/use_zdruntime_media" \
    $(pkg-config --cflags --libs ZDRuntime zandu_com)
  status=0
  got=$(cd "$media" && env -u ZANDU_BIN_DIR ZANDU_REGISTRY_DIR="$work/registry" ZANDU_ROOT="$work/root" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LD_LIBRARY_PATH="$libdir" \
    "$work/use_zdruntime_media" "$libdir" "$media/engine.so" "$media/song.mp3" "$media/photo.jpg" "$media/clip.ts") ||
    status=$?
  # A failing host says what it printed before it stopped (a registration or a load that failed).
  [ "$status" -eq 0 ] || { printf 'installed runtime host failed with status %d after:\n%s\n' "$status" "$got"; exit 1; }
  title=$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$media/song.mp3")
  # ffprobe prints the size twice (the program's stream and the stream): sed reads both, where
  # head would leave ffprobe to die of a closed pipe, which pipefail turned into a silent failure.
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$media/clip.ts" | sed -n 1p)
  expected="music 00000000 title \"$title\"
picture 00000000 orientation 90
video size $size"
  # The video's support needs a video renderer, an outside component the install does not have.
  got=$(printf '%s\n' "$got" | sed -E 's/^video [0-9A-F]+ supported [01] /video /')
  [ "$got" = "$expected" ] || { printf 'installed runtime gave:\n%s\nexpected:\n%s\n' "$got" "$expected"; exit 1; }
else
  echo "ffmpeg, ffprobe or exiftool is missing: the installed runtime's media are not checked"
fi
echo "installed libraries and headers build and run"
