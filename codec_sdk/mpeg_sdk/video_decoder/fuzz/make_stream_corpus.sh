#!/bin/sh
# Regenerates the replay corpus of the stream fuzz target: tiny peer-made streams (MPEG-1,
# MPEG-2 interlaced 4:2:0 with B pictures, MPEG-2 4:2:2 with every coding option, a size
# change between two sequences) and damaged copies of them (cut short, bits flipped, picture
# structures rewritten), each behind an option byte (threads, output order and mode, chunk).
set -e
cd "$(dirname "$0")/stream_corpus"
tmp=$(mktemp -d)
src="testsrc=size=64x48:rate=25"
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 5 -c:v mpeg1video -bf 2 -g 3 -q:v 8 -f mpeg1video "$tmp/mpeg1.mpv"
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 5 -c:v mpeg2video -bf 2 -g 3 -q:v 8 \
  -flags +ilme+ildct -f mpeg2video "$tmp/mpeg2.mpv"
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 4 -c:v mpeg2video -bf 1 -q:v 8 \
  -pix_fmt yuv422p -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -f mpeg2video "$tmp/mpeg2_422.mpv"
ffmpeg -hide_banner -v error -y -f lavfi -i "testsrc=size=96x64:rate=25" -frames:v 3 -c:v mpeg2video -bf 1 -q:v 8 \
  -f mpeg2video "$tmp/mpeg2_large.mpv"
python3 - "$tmp" <<'PY'
import random, sys
tmp = sys.argv[1]
random.seed(11)
def put(name, options, data):
    open(name, "wb").write(bytes([options]) + data)
streams = {n: open("%s/%s.mpv" % (tmp, n), "rb").read() for n in ("mpeg1", "mpeg2", "mpeg2_422", "mpeg2_large")}
streams["size_change"] = streams["mpeg2"] + streams["mpeg2_large"] + streams["mpeg1"]
for i, (name, data) in enumerate(sorted(streams.items())):
    put(name, (i * 37) & 0xFF, data)
    put(name + "_threads", 0x05 | (i << 5) & 0xE0, data)
    put(name + "_cut", 0x62, data[: len(data) * 3 // 5])
    for k in range(2):
        b = bytearray(data)
        for _ in range(10):
            j = random.randrange(20, len(b))
            b[j] ^= 1 << random.randrange(8)
        put("%s_flip%d" % (name, k), random.randrange(256), bytes(b))
    # picture_structure of each picture coding extension rewritten at random
    b = bytearray(data)
    j = b.find(b"\x00\x00\x01\xb5")
    while j >= 0 and j + 7 < len(b):
        if b[j + 4] >> 4 == 8:
            b[j + 6] = (b[j + 6] & ~3) | random.randrange(4)
        j = b.find(b"\x00\x00\x01\xb5", j + 4)
    put(name + "_fields", 0x06, bytes(b))
PY
rm -rf "$tmp"
