#!/usr/bin/env python3
# Writes the seed corpus of mpgmux_stream_fuzz: ffmpeg's short MPEG-2 video and MP2 audio cut
# into units and pushed as a producer would: the unit's bytes, its picture header message
# (0x100) and its record (0xF0001 for video, 0xF0002 for audio), then the end messages. Byte 0
# picks the mux type and inputs; each step is an opcode (input in bits 0-1, action above). The
# corpus also keeps producer_times_overflow, a found input whose producer times overflowed.
import os, struct, subprocess, tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, 'stream_corpus')
os.makedirs(out, exist_ok=True)
MSG = {0x100: 0, 0x1B3: 1, 0x1B8: 2, 0xF0001: 3, 0xF0002: 4, 0xF0080: 6, 0x1B7: 7, 0xE0004: 8}

def write(inp, data):
    ops = b''
    for k in range(0, len(data), 4096):
        part = data[k:k + 4096]
        n = len(part) - 1
        ops += bytes([((n >> 8) << 2) | inp, n & 0xFF]) + part
    return ops

def message(inp, mid, record=b''):
    return bytes([((16 + MSG[mid]) << 2) | inp, len(record)]) + record

def units(es):
    # Pictures of an MPEG video stream: each unit starts at a sequence, GOP or picture header
    # that follows a picture.
    starts, seen_picture, k = [0], False, 0
    while True:
        k = es.find(b'\x00\x00\x01', k)
        if k < 0 or k + 3 >= len(es):
            break
        code = es[k + 3]
        if code in (0xB3, 0xB8, 0x00) and seen_picture:
            starts.append(k)
            seen_picture = False
        if code == 0x00:
            seen_picture = True
        k += 3
    end = es.rfind(b'\x00\x00\x01\xb7')
    bounds = starts + [end if end > starts[-1] else len(es)]
    return [es[a:b] for a, b in zip(bounds, bounds[1:])]

with tempfile.TemporaryDirectory() as tmp:
    v, a = os.path.join(tmp, 'v.m2v'), os.path.join(tmp, 'a.mp2')
    ff = ['ffmpeg', '-hide_banner', '-nostdin', '-y', '-v', 'error']
    subprocess.run(ff + ['-f', 'lavfi', '-i', 'testsrc=size=64x64:rate=25', '-frames:v', '4', '-c:v', 'mpeg2video',
                         '-bf', '0', '-b:v', '200k', v], check=True)
    subprocess.run(ff + ['-f', 'lavfi', '-i', 'sine=sample_rate=48000:duration=0.2', '-c:a', 'mp2', '-b:a', '128k', a],
                   check=True)
    video, audio = open(v, 'rb').read(), open(a, 'rb').read()
    period = 27000000 // 25
    vops = message(0, 0x1B3, struct.pack('<6I', 2, 3, 200000, 200000, 0, 0))
    for i, u in enumerate(units(video)):
        vops += message(0, 0x100, struct.pack('<6I', 1 if i == 0 else 2, 0, 0, 0xFFFF, 0, 1))
        vops += write(0, u)
        flags = 3 if u.startswith(b'\x00\x00\x01\xb3') else 0
        vops += message(0, 0xF0001, struct.pack('<IHHHHIQQ', len(u), 1 if i == 0 else 2, flags, 0, 0, 0,
                                                i * period, (i + 1) * period))
    # HDV HD2 wants each picture's vbv_delay.
    hd2_vops = vops.replace(struct.pack('<6I', 1, 0, 0, 0xFFFF, 0, 1), struct.pack('<6I', 1, 0, 0, 0x1000, 0, 1)) \
                   .replace(struct.pack('<6I', 2, 0, 0, 0xFFFF, 0, 1), struct.pack('<6I', 2, 0, 0, 0x1000, 0, 1))
    aops = b''
    frame = 384  # 128 kbit/s at 48 kHz
    for i in range(len(audio) // frame):
        aops += write(1, audio[i * frame:(i + 1) * frame])
        aops += message(1, 0xF0002, struct.pack('<iiq', frame, 0, i * 648000))
    seeds = {
        'mpeg2_program': bytes([0]) + vops + aops + message(0, 0x1B7) + message(1, 0xF0080),
        'dvd_interleaved': bytes([3]) + aops[:len(aops) // 2] + vops + aops[len(aops) // 2:] + message(1, 0xF0080) +
                           message(0, 0xE0004),
        'mpeg1_video_only_abort': bytes([1 | 8 | 0x80]) + vops + message(0, 0xF0080),
        'svcd_small_record_fifo': bytes([2 | 0x20]) + vops + aops,
        # Transport types: byte 1 names the type (0 generic, 7 HDV HD2, 8 CableLabs, 9 AVCHD).
        'ts_generic': bytes([6, 0]) + vops + aops + message(0, 0x1B7) + message(1, 0xF0080),
        'ts_cablelabs_drain': bytes([6, 8]) + aops[:len(aops) // 2] + vops + aops[len(aops) // 2:] +
                              message(1, 0xF0080) + message(0, 0xE0004),
        'ts_hdv_hd2': bytes([6, 7]) + hd2_vops + aops + message(0, 0x1B7) + message(1, 0xF0080),
        'ts_avchd_abort': bytes([6 | 0x80, 9]) + vops + aops,
    }
    for name, body in seeds.items():
        open(os.path.join(out, name), 'wb').write(body)
