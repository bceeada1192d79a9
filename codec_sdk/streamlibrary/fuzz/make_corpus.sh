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
