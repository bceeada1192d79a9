#!/usr/bin/env bash
# Installs what the build needs, builds the toolkit optimised and runs the example programs
# (examples/): they code a generated clip for DVD (a VOB and a transport stream), into MP4 and
# into a camera's MXF file, and read the files back, all into out/. Where ffprobe is installed
# it prints beside each file what ffprobe finds in it. Benchmarks: tools/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing "${BUILD_PACKAGES[@]}" ffmpeg

mkdir -p build
log=build/run.log
echo "building (optimised) into build/, messages in $log ..."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDU_BUILD_TESTS=OFF \
  -DZANDU_SANITIZE=OFF -DZANDU_TSAN=OFF -DZANDU_FUZZ=OFF > "$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build build >> "$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
echo "libraries in build/bin: $(ls build/bin/*.so 2>/dev/null | wc -l)"

out=out
rm -rf "$out"
mkdir -p "$out/read"
bin=build/bin
start=$(date +%s)

# What ffprobe says of a file: its container, codecs and duration, and every message it prints.
probe() {
  command -v ffprobe > /dev/null || return 0
  local err codecs format
  err=$(ffprobe -v error "$1" 2>&1 > /dev/null || true)
  # Streams are listed once more inside a transport stream's program: each index once.
  codecs=$(ffprobe -v error -show_entries stream=index,codec_name -of compact=p=0:nk=1 "$1" 2> /dev/null |
    awk -F'|' 'NF >= 2 && !seen[$1]++ { c = c (c ? "+" : "") $2 } END { print c }')
  format=$(ffprobe -v error -show_entries format=format_name,duration -of compact=p=0:nk=1 "$1" 2> /dev/null |
    awk -F'|' '{ printf "%s, %.2f s", $1, $2 }')
  printf '    ffprobe: %s, %s, errors: %s\n' "$format" "$codecs" "${err:-none}"
}

for maker in make_dvd make_mp4 make_mxf; do
  echo
  echo "== $maker $out"
  "$bin/$maker" "$out"
done

echo
echo "== ffprobe on what they wrote"
for f in "$out"/dvd.vob "$out"/dvd.ts "$out"/clip.mp4 "$out"/camera.mxf; do
  echo "  $f ($(stat -c %s "$f") bytes)"
  probe "$f"
done

for f in "$out"/dvd.vob "$out"/dvd.ts "$out"/clip.mp4 "$out"/camera.mxf; do
  echo
  echo "== read_file $f $out/read"
  if [[ $f == *.mxf && ! -e $bin/zandumxfdmux.so ]]; then
    # The reader opens MXF files through an MXF demultiplexer (zandumxfdmux.so) beside it,
    # which the toolkit does not include.
    echo "  (skipped: the MPEG file reader reads MXF through an MXF demultiplexer, zandumxfdmux.so, which is not installed beside it)"
    continue
  fi
  "$bin/read_file" "$f" "$out/read"
done

echo
echo "The examples ran in $(( $(date +%s) - start )) s. Their files are in $out/ (pictures and sound read back in $out/read/)."
echo "The programs' sources are in examples/ (see examples/README.md). To play the files:"
echo "  ffplay $out/dvd.vob"
echo "  ffplay $out/dvd.ts"
echo "  ffplay $out/clip.mp4"
echo "  ffplay $out/camera.mxf"
