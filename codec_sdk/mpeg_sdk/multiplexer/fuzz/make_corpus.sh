#!/bin/sh
# Writes the seed corpus of mpgmux_inputs_fuzz: a pick byte (bits 0-1 input kind: 0 video,
# 1 audio, 2 other, 3 other record file; bits 2-3 mux type: MPEG-2 program, transport, DVD,
# MPEG-1; bit 4 makes MPEG-2 program SVCD and MPEG-1 VCD; bit 5 asks for the side records),
# a flags byte, then a short stream
# written by ffmpeg or by hand.
set -e
out=$(dirname "$0")/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
seed() { printf "$1" > "$out/$2"; cat "$3" >> "$out/$2"; }
ff() { ffmpeg -hide_banner -nostdin -y -v error "$@"; }
ff -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 3 -c:v mpeg2video -b:v 200k -maxrate 200k -bufsize 200k "$tmp/v.m2v"
ff -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast -x264-params nal-hrd=vbr:bitrate=200:vbv-maxrate=200:vbv-bufsize=200 -bsf:v filter_units=remove_types=6 "$tmp/v.h264"
ff -f lavfi -i sine=sample_rate=48000:duration=0.05 -c:a mp2 "$tmp/a.mp2"
ff -f lavfi -i sine=sample_rate=48000:duration=0.05 -c:a ac3 -b:a 64k "$tmp/a.ac3"
ff -f lavfi -i sine=sample_rate=48000:duration=0.05 -c:a aac -b:a 32k -f adts "$tmp/a.aac"
ff -f lavfi -i sine=sample_rate=48000:duration=0.01 -ac 2 -c:a pcm_s16le "$tmp/a.wav"
printf 'LPCM\005\200\000\000' > "$tmp/lpcm"; head -c 640 /dev/zero >> "$tmp/lpcm"
printf '\000\000\000\000\000\000\000\144\000\012abcdefgh\000\000\000\000\000\000\001\000\000\006wxyz' > "$tmp/sub.rec"
printf '\000\012abcdefgh\000\006wxyz' > "$tmp/sub.sup"
seed '\000\000' mpeg2_video "$tmp/v.m2v"
seed '\004\000' mpeg2_video_ts "$tmp/v.m2v"
seed '\004\000' h264_ts "$tmp/v.h264"
seed '\001\000' mp2 "$tmp/a.mp2"
seed '\011\100' ac3_dvd "$tmp/a.ac3"
seed '\005\000' adts_ts "$tmp/a.aac"
seed '\001\000' wave "$tmp/a.wav"
seed '\011\000' lpcm_dvd "$tmp/lpcm"
seed '\013\010' subpic_record_file "$tmp/sub.rec"
seed '\012\000' subpic "$tmp/sub.sup"
# MPEG-1 system streams in file mode: the whole pack loop over one video or one audio input.
ff -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 6 -c:v mpeg1video -b:v 200k -minrate 200k -maxrate 200k -bufsize 200k -bf 2 "$tmp/v.m1v"
seed '\014\000' mpeg1_system_video "$tmp/v.m1v"
seed '\015\000' mpeg1_system_mp2 "$tmp/a.mp2"
# The other program stream types in file mode: AC-3 and LPCM behind their sub-stream headers
# in MPEG-2 program streams, VCD and SVCD video.
seed '\001\000' mpeg2_program_ac3 "$tmp/a.ac3"
seed '\001\000' mpeg2_program_lpcm "$tmp/lpcm"
seed '\034\000' vcd_video "$tmp/v.m1v"
seed '\020\000' svcd_video "$tmp/v.m2v"
seed '\035\000' vcd_mp2 "$tmp/a.mp2"
# AES3 units in MPEG-2 program streams, sub-picture record files in file mode with the side
# records.
printf 'AES3\012\100\000\000' > "$tmp/aes3"; head -c 9608 /dev/zero | tr '\000' '\125' >> "$tmp/aes3"
seed '\001\000' mpeg2_program_aes3 "$tmp/aes3"
seed '\043\010' mpeg2_program_subpic_info "$tmp/sub.rec"
seed '\040\000' mpeg2_program_video_info "$tmp/v.m2v"
# huge_bit_rate_value is not written here: the fuzzer found it (a video sequence header whose
# bit rate overflowed the 32-bit data rate) and it is kept as it was.
# DVD in file mode: VOBUs opened by navigation packs in front of I pictures (and every 0.4 s of
# audio alone), DVD-VR data packs, sub-pictures with the built-in video.
ff -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 30 -c:v mpeg2video -b:v 200k -maxrate 200k -bufsize 200k -g 6 -bf 2 "$tmp/gop.m2v"
ff -f lavfi -i sine=sample_rate=48000:duration=1 -c:a mp2 -b:a 64k "$tmp/long.mp2"
seed '\010\000' dvd_video "$tmp/gop.m2v"
seed '\030\000' dvd_vr_video "$tmp/gop.m2v"
seed '\011\000' dvd_audio_only "$tmp/long.mp2"
seed '\013\010' dvd_subpic_record_file "$tmp/sub.rec"
# Transport types in file mode (bits 2-3 of the first byte 1; bits 4 and 6 of it and bits 4 and
# 7 of the flags pick the type): generic with PCRs on pictures and extra padding, DVB, ATSC,
# AVCHD, CableLabs, HDV HD2.
seed '\004\040' ts_mpeg2_video_flags "$tmp/v.m2v"
seed '\024\000' dvb_mpeg2_video "$tmp/v.m2v"
seed '\005\020' atsc_ac3 "$tmp/a.ac3"
seed '\025\200' avchd_ac3 "$tmp/a.ac3"
seed '\004\200' cablelabs_h264 "$tmp/v.h264"
seed '\125\020' hdv_hd2_mp2 "$tmp/a.mp2"
