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
# Transport streams: a choice byte (packet size, PAT first, read size), then the first
# packets of ffmpeg-made 188 and 192-byte streams and of the 188-byte one padded to 204.
mkdir -p "$here/corpus/ts_processor" "$here/corpus/ts_sections" "$here/corpus/mpeg4_descriptors" \
  "$here/corpus/container_probes"
tsrc="-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 -f lavfi -i anoisesrc=d=0.4:r=48000 -pix_fmt yuv420p"
ffmpeg -v error -y $tsrc -c:v mpeg2video -c:a mp2 -f mpegts "$tmp/t.ts"
ffmpeg -v error -y $tsrc -c:v libx264 -c:a aac -mpegts_m2ts_mode 1 -f mpegts "$tmp/t.m2ts"
ffmpeg -v error -y $tsrc -c:v mpeg2video -c:a mp2 -f vob "$tmp/t.vob"
ffmpeg -v error -y $tsrc -c:v mpeg1video -c:a mp2 -f mpeg "$tmp/t.mpg"
python3 - "$tmp/t.ts" "$tmp/t.204" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b''.join(d[i:i + 188] + bytes(16) for i in range(0, len(d) - 187, 188)))
PY
{ printf '\040'; head -c 6016 "$tmp/t.ts"; } > "$here/corpus/ts_processor/ts188"
{ printf '\125'; tail -c +$((188 * 4 + 1)) "$tmp/t.ts" | head -c 3760; } > "$here/corpus/ts_processor/ts188_pat"
{ printf '\011'; head -c 6144 "$tmp/t.m2ts"; } > "$here/corpus/ts_processor/ts192"
{ printf '\102'; head -c 6528 "$tmp/t.204"; } > "$here/corpus/ts_processor/ts204"
for f in t.ts t.m2ts t.204 t.vob t.mpg; do head -c 4000 "$tmp/$f" > "$here/corpus/container_probes/${f#*.}"; done
# Sections: a configuration byte, then pieces led by a length byte (0x80: a section start).
python3 - "$here/corpus" <<'PY'
import sys, os
out = sys.argv[1]
def crc(b):
    c = 0xFFFFFFFF
    for x in b:
        c ^= x << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c.to_bytes(4, 'big')
def section(tid, ext, body):
    n = len(body) + 9
    s = bytes([tid, 0xB0 | n >> 8, n & 255, ext >> 8, ext & 255, 0xC1, 0, 0]) + body
    return s + crc(s)
sl = bytes([0x06, 16, 0, 0xC4, 0, 1, 0x5F, 0x90, 0, 0, 0, 0, 33, 0, 0, 0, 0, 0])
dc = bytes([0x04, 17, 0x40, 0x15, 0, 0x10, 0, 0, 1, 0, 0, 0, 0, 0x80, 0, 0x05, 2, 0x12, 0x10])
es = bytes([0x03, 3 + len(dc) + len(sl), 0x01, 0x02, 0x00]) + dc + sl
od = bytes([0x01, 2 + len(es), 0x00, 0x5F]) + es
iod = bytes([0x1D, 11 + len(es), 0x10, 0x01, 0x02, 9 + len(es), 0x00, 0x5F, 0xFF, 0xFF, 0x29, 0x7F, 0xFF]) + es
pat = section(0, 1, bytes([0, 1, 0xF0, 0]))
pmt = section(2, 1, bytes([0xE1, 0, 0xF0, len(iod)]) + iod +
              bytes([0x12, 0xE1, 0x02, 0xF0, 4, 0x1E, 2, 1, 2, 0x06, 0xE1, 0x03, 0xF0, 6, 5, 4]) + b'BSSD')
ods = section(5, 0, bytes([0xC0, 0x01, len(od)]) + od)
def pieces(*parts):
    b = b''
    for s, cut in parts:
        b += bytes([0x80 | min(cut, len(s))]) + s[:cut]
        rest = s[cut:]
        while rest:
            b += bytes([min(127, len(rest))]) + rest[:127]
            rest = rest[127:]
    return b
open(os.path.join(out, 'ts_sections/tables'), 'wb').write(b'\x03' + pieces((pat, 16), (pmt, 20)))
open(os.path.join(out, 'ts_sections/od'), 'wb').write(b'\x03' + pieces((ods, 100)))
for name, pick, d in (('sl', 0, sl), ('es', 1, es), ('od', 2, od), ('iod', 3, iod), ('dc', 4, dc),
                      ('slheader', 5, sl + bytes([0xC8, 0, 0, 0x2B, 0xF2, 0x00]))):
    open(os.path.join(out, 'mpeg4_descriptors', name), 'wb').write(bytes([pick]) + d)
PY
