#!/bin/sh
# Rebuilds the committed fuzz corpora from short ffmpeg-made audio streams.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="-f lavfi -i anoisesrc=d=0.5:c=pink:r=48000:a=0.3"
ffmpeg -v error -y $src -c:a mp2 -b:a 128k "$tmp/a.mp2"
ffmpeg -v error -y $src -ar 22050 -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 "$tmp/a.mp3"
ffmpeg -v error -y $src -c:a ac3 -b:a 96k "$tmp/a.ac3"
ffmpeg -v error -y $src -c:a aac -b:a 64k -f adts "$tmp/a.aac"
i=0
for f in mp2 mp3 ac3 aac; do
  head -c 700 "$tmp/a.$f" > "$here/corpus/audio_headers/$f"
  case $f in ac3) pick='\000' ;; aac) pick='\005' ;; *) pick='\012' ;; esac
  { printf "$pick"; head -c 3000 "$tmp/a.$f"; } > "$here/corpus/processors/$f"
  i=$((i + 1))
done
printf '\001\003\101\202\043\300\377\017\000\000\003\001\000\000\003\003\145\210\200\100\000\000\003' > "$here/corpus/bitreader/emulation"
{ printf '\000\040\140\200\240\300\340\377'; head -c 200 "$tmp/a.mp3"; } > "$here/corpus/bitreader/frames"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v mpeg2video -seq_disp_ext always -bf 1 \
  -f mpeg2video "$tmp/v.m2v"
head -c 2500 "$tmp/v.m2v" > "$here/corpus/video_headers/mpeg2"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264 \
  -x264-params "bframes=1:nal-hrd=cbr:pic-struct=1" -b:v 100k -maxrate 100k -bufsize 100k -f h264 "$tmp/v.h264"
head -c 3000 "$tmp/v.h264" > "$here/corpus/video_headers/h264"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v h263p -f h263 "$tmp/v.h263"
head -c 1500 "$tmp/v.h263" > "$here/corpus/video_headers/h263"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v mpeg4 -bf 1 -f m4v "$tmp/v.m4v"
head -c 1500 "$tmp/v.m4v" > "$here/corpus/video_headers/mpeg4"
# Probes and configuration readers: a leading choice byte, then the start of a stream or a
# tag-5 descriptor. Detection: a stream id and kind byte, then blocks each led by its size.
mkdir -p "$here/corpus/probes" "$here/corpus/detect_streams"
ffmpeg -v error -y $src -c:a aac -b:a 64k -f latm "$tmp/a.latm"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -f lavfi -i anoisesrc=d=0.2:r=48000 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$tmp/v.mp4"
for f in a.mp2 a.ac3 a.aac a.latm v.m2v v.h264 v.m4v v.h263; do
  { printf '\200'; head -c 2500 "$tmp/$f"; } > "$here/corpus/probes/${f#*.}"
done
avcc=$(grep -obUaP 'avcC' "$tmp/v.mp4" | head -1 | cut -d: -f1)
len=$(($(od -An -tu1 -j $((avcc - 1)) -N1 "$tmp/v.mp4") - 8))
{ printf '\001\005'; printf "\\$(printf %03o $len)"; tail -c +$((avcc + 5)) "$tmp/v.mp4" | head -c $len; } \
  > "$here/corpus/probes/dsi_avc"
printf '\000\005\002\022\020' > "$here/corpus/probes/dsi_asc"
# Blocks of 121 bytes, each a packet start (lead byte 5 << 1 | 1).
for pair in "\001 v.m2v" "\012 v.h264" "\042 a.mp2" "\103 a.ac3" "\044 a.aac" "\045 a.latm" "\106 a.ac3"; do
  set -- $pair
  out="$here/corpus/detect_streams/${2#*.}_$(printf "$1" | od -An -tx1 | tr -d ' ')"
  { printf "$1"; head -c 3000 "$tmp/$2" | split -b 121 --filter='printf "\\013"; cat'; } > "$out"
done
