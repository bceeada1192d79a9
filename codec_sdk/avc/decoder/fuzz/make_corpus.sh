#!/bin/sh
# Makes the seed corpus of avcdec_headers_fuzz: tiny libx264 streams (CAVLC, a few pictures)
# and cut and bit-flipped copies of them. The first byte of each input chooses the feed size.
set -e
out=$(dirname "$0")/corpus
mkdir -p "$out"
tmp=$(mktemp -d)
n=0
for params in "cabac=0:bframes=0" "cabac=0:bframes=2:b-pyramid=normal:weightp=2:ref=3" \
              "cabac=0:interlaced=1:nal-hrd=vbr:vbv-maxrate=100:vbv-bufsize=100:bitrate=80" \
              "cabac=0:cqm=jvt:8x8dct=1:pic-struct=1:slices=2"; do
  n=$((n + 1))
  ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 \
         -c:v libx264 -x264-params "$params" "$tmp/s$n.264"
  for piece in 0 6; do
    { printf "\\$(printf %o $piece)"; cat "$tmp/s$n.264"; } > "$out/stream$n-$piece"
  done
  size=$(wc -c < "$tmp/s$n.264")
  { printf '\003'; head -c $((size / 2)) "$tmp/s$n.264"; } > "$out/cut$n"
  { printf '\001'; head -c 40 "$tmp/s$n.264"; printf '\377\000\000\001\147'; tail -c +41 "$tmp/s$n.264"; } > "$out/flip$n"
done
rm -rf "$tmp"
