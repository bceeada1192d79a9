#!/bin/sh
# Makes the seed corpus of avcdec_stream_fuzz: tiny libx264 CAVLC and CABAC streams (I, P, B,
# weights, 8x8 transforms, slices, monochrome, I_PCM, each cabac_init_idc, MBAFF) and cut and
# bit-flipped copies. The first byte of each input chooses the feed size, deblocking mode and
# output order.
set -e
out=$(dirname "$0")/stream_corpus
mkdir -p "$out"
tmp=$(mktemp -d)
# seeds <stream> <whole> <cut> <flipped>: the stream, its first two thirds, and a copy with
# two bytes changed in the middle, each behind its first byte.
seeds() {
  size=$(wc -c < "$1")
  { printf '\000'; cat "$1"; } > "$out/$2"
  { printf '\003'; head -c $((size * 2 / 3)) "$1"; } > "$out/$3"
  { printf '\001'; head -c $((size / 2)) "$1"; printf '\377\125'; tail -c +$((size / 2 + 3)) "$1"; } > "$out/$4"
}
n=0
for params in "bframes=0" "bframes=2:b-pyramid=normal:weightp=2:weightb=1:ref=3:direct=temporal" \
              "bframes=1:direct=spatial:cqm=jvt:8x8dct=1:slices=2:partitions=all" \
              "bframes=0:qp=1:psy=0:keyint=1"; do
  n=$((n + 1))
  ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -pix_fmt yuv420p \
         -c:v libx264 -x264-params "cabac=0:$params" "$tmp/s$n.264"
  seeds "$tmp/s$n.264" "stream$n" "cut$n" "flip$n"
  { printf '\243'; cat "$tmp/s$n.264"; } > "$out/stream$n-at-once"
done
ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 2 -pix_fmt gray \
       -c:v libx264 -x264-params "cabac=0:bframes=0" "$tmp/g.264"
{ printf '\000'; cat "$tmp/g.264"; } > "$out/gray"
n=0
for params in "bframes=0" "bframes=2:b-pyramid=normal:weightp=2:weightb=1:ref=3:direct=temporal:cabac-idc=1" \
              "bframes=1:direct=spatial:cqm=jvt:8x8dct=1:slices=2:partitions=all:cabac-idc=2" \
              "bframes=0:qp=1:psy=0:keyint=1"; do
  n=$((n + 1))
  ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -pix_fmt yuv420p \
         -c:v libx264 -x264-params "$params" "$tmp/c$n.264"
  seeds "$tmp/c$n.264" "cabac$n" "cabac$n-cut" "cabac$n-flip"
done
# MBAFF: combed stripes give field and frame pairs side by side.
combed="nullsrc=s=32x32:r=25,geq=lum='128+90*sin(X/5+N+mod(Y\\,2)*2.5*mod(floor(X/16)+floor(Y/16)+N\\,2))':cb=128:cr=128"
n=0
for params in "cabac=0:interlaced=1:bframes=1:direct=temporal" "interlaced=1:bframes=2:weightb=1:direct=spatial" \
              "interlaced=1:bff=1:bframes=0:slices=2:cabac-idc=1"; do
  n=$((n + 1))
  ffmpeg -hide_banner -v error -y -f lavfi -i "$combed" -frames:v 3 -pix_fmt yuv420p \
         -c:v libx264 -x264-params "$params" "$tmp/m$n.264"
  seeds "$tmp/m$n.264" "mbaff$n" "mbaff$n-cut" "mbaff$n-flip"
done
rm -rf "$tmp"
# The writer_* seeds are streams of the tests' CAVLC writer, behind one first byte:
# AVCDEC_KEEP=<file> avcdec_picture_tests --gtest_filter='*FieldPictures*' (writer_fields,
# also '*LongTerm*', '*Gaps*', '*DecodedPicture*') and AVCDEC_KEEP_GROUPS=<prefix> with
# '*SliceGroup*' (writer_slice_groups_<map type>).
# gap_field_reference is a fuzzer find kept as a seed: field slices that refer to a frame
# of a frame-number gap.
