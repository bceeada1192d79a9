#!/bin/sh
# Regenerates the replay corpus of the slice fuzz target: three tiny peer-made streams
# (MPEG-1, MPEG-2 interlaced 4:2:0 with B pictures, MPEG-2 4:2:2 with every coding option)
# and damaged copies of them (cut short, bits flipped in the slice data).
set -e
cd "$(dirname "$0")/corpus"
src="testsrc=size=64x48:rate=25"
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 4 -c:v mpeg1video -bf 1 -q:v 8 -f mpeg1video mpeg1.mpv
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 4 -c:v mpeg2video -bf 1 -q:v 8 \
  -flags +ilme+ildct -f mpeg2video mpeg2_interlaced.mpv
ffmpeg -hide_banner -v error -y -f lavfi -i "$src" -frames:v 4 -c:v mpeg2video -bf 1 -q:v 8 \
  -pix_fmt yuv422p -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -f mpeg2video mpeg2_422.mpv
python3 - <<'PY'
import random
random.seed(4)
for name in ("mpeg1", "mpeg2_interlaced", "mpeg2_422"):
    data = open(name + ".mpv", "rb").read()
    open(name + "_cut.mpv", "wb").write(data[: len(data) * 2 // 3])
    for k in range(3):
        b = bytearray(data)
        for _ in range(8):
            i = random.randrange(40, len(b))
            b[i] ^= 1 << random.randrange(8)
        open("%s_flip%d.mpv" % (name, k), "wb").write(bytes(b))
PY
