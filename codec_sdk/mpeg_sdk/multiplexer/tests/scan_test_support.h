// Scanning a whole file through the multiplexer's set-up: a multiplexer of a preset with a
// null output, one input added from the file, and every access-unit record read back.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "mux_object.h"
#include "mux_test_support.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"

namespace mux_test {

// Builds a multiplexer up to the point where its inputs are scanned, then turns the raw record
// bytes into au_record values that tests can compare. A mux_fixture makes the multiplexer from a
// preset and gives it a null output; add() attaches a file, and records() pulls fixed-size records
// from that input's scanner until it returns 0, passing each to the video or audio parser. The
// encode helpers produce small streams to use as inputs. The fixture and the encoders share the
// svc() error list, so add(), encode_pcm() and encode_mpeg_video() clear it first and then report
// what gathered there as test failures.
struct au_record {
  uint32_t length = 0;
  int type = 0, flags = 0, structure = 3;
  int16_t svcd_offset = 0, header_bytes = 0;
  uint32_t reorder = 0;
  int64_t dts = 0, pts = 0;
  int32_t display = 0, decode = 0, tr = 0, rff = 0, tff = 0, progressive = 0;
};

// Reads little-endian byte by byte, so p needs no alignment and the host order does not matter: 78
// 56 34 12 gives 0x12345678. The top byte is widened to unsigned first because shifting 0x80 or
// more by 24 would run into the sign bit of an int.
inline uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
inline int64_t get64(const uint8_t* p) { return static_cast<int64_t>(get32(p) | (uint64_t{get32(p + 4)} << 32)); }

// Reads as far as byte 72, so the caller must hand over a whole 80-byte record. The length is
// stored at offset 0 and again at 48; a mismatch fails the test, but the record is still returned.
inline au_record parse_video_record(const uint8_t* r) {
  au_record a;
  a.length = get32(r);
  a.type = r[4] | (r[5] << 8);
  a.flags = r[6];
  // The cast keeps the sign of the 16-bit field: FF FF becomes -1, not 65535.
  a.svcd_offset = static_cast<int16_t>(r[8] | (r[9] << 8));
  a.header_bytes = static_cast<int16_t>(r[10] | (r[11] << 8));
  a.reorder = get32(r + 12);
  a.dts = get64(r + 16);
  a.pts = get64(r + 24);
  a.display = static_cast<int32_t>(get32(r + 32));
  a.decode = static_cast<int32_t>(get32(r + 36));
  a.tr = static_cast<int32_t>(get32(r + 40));
  a.rff = static_cast<int32_t>(get32(r + 44));
  a.tff = static_cast<int32_t>(get32(r + 60));
  a.progressive = static_cast<int32_t>(get32(r + 64));
  a.structure = r[72];
  EXPECT_EQ(get32(r + 48), a.length);
  return a;
}

// An audio record is 24 bytes and carries only a length, a time stamp and the length again. The
// other members keep their defaults, so structure reads 3 here without saying anything about the
// stream.
inline au_record parse_audio_record(const uint8_t* r) {
  au_record a;
  a.length = get32(r);
  a.pts = get64(r + 8);
  EXPECT_EQ(get32(r + 16), a.length);
  return a;
}

// A multiplexer of a preset with a null output; the caller adds inputs.
struct mux_fixture {
  mpeg_mux* mux = nullptr;
  bufstream* out = nullptr;
  // edit changes the preset before the multiplexer sees it. When mpegOutMuxNew returns null the
  // initialisation is skipped and mux stays null; input() and records() need it non-null.
  explicit mux_fixture(int32_t preset_code, const mux_output_options* options = nullptr,
                       void (*edit)(mpeg_m_settings&) = nullptr) {
    mpeg_m_settings s = preset(preset_code);
    if (edit) edit(s);
    mux = mpegOutMuxNew(lookup, &s);
    out = open_bufstream_null(nullptr);
    if (mux) {
      EXPECT_EQ(mpegOutMuxInitFileBS(mux, options, out), 0);
    }
  }
  // The multiplexer goes first because it was given the output stream at initialisation; the
  // stream belongs to the fixture and is freed after it.
  ~mux_fixture() {
    if (mux) {
      mpegOutMuxDone(mux, 0);
      mpegOutMuxFree(mux);
    }
    if (out) out->free(out);
  }
  // Works on a copy of extra, with kind added to whatever flags it holds. A message fails the test
  // even when the return code is 0, so a test that expects a refusal has to call mpegOutMuxAddFile
  // itself.
  int32_t add(const std::string& file, uint32_t kind, int32_t bit_rate = 0, stream_settings extra = {}) {
    stream_settings s = extra;
    s.flags |= kind;
    svc().clear();
    const int32_t rc = mpegOutMuxAddFile(mux, &s, file.c_str(), bit_rate);
    for (const std::string& e : svc().errors) ADD_FAILURE() << "message: " << e;
    return rc;
  }
  // An index past the count gives null, which records() turns into an empty list. A kind that is
  // neither video nor audio selects the other inputs.
  mux_input* input(int kind, int index = 0) {
    if (kind == MUX_INPUT_VIDEO) return index < mux->video_count ? &mux->video[index]->in : nullptr;
    if (kind == MUX_INPUT_AUDIO) return index < mux->audio_count ? &mux->audio[index]->in : nullptr;
    return index < mux->other_count ? &mux->other[index]->in : nullptr;
  }
  // Every record of an input until its scanner ends it.
  std::vector<au_record> records(int kind, int index = 0) {
    std::vector<au_record> out_records;
    mux_input* in = input(kind, index);
    if (!in) return out_records;
    const uint32_t size = kind == MUX_INPUT_VIDEO ? 80 : 24;
    uint8_t r[80];
    // The cap ends the loop if a scanner never returns 0, so the test fails on its counts instead
    // of hanging.
    for (int guard = 0; guard < 100000; ++guard) {
      const uint32_t got = in->scan->copy_bytes(in->scan, r, size);
      if (got == 0) break;
      EXPECT_EQ(got, size);
      out_records.push_back(kind == MUX_INPUT_VIDEO ? parse_video_record(r) : parse_audio_record(r));
    }
    return out_records;
  }
};

// ffmpeg writes a fixture; false (with the reason) when it fails.
inline bool make_with_ffmpeg(const std::vector<std::string>& args) {
  const zandu_test::RunResult r = zandu_test::ffmpeg(args);
  EXPECT_TRUE(r.ok()) << r.err;
  return r.ok();
}

inline uint64_t file_size(const std::string& path) { return zandu_test::read_file(path).size(); }

// The encoders come from the shared test support; here they get the multiplexer tests' lookup.
using zandu_test::sine_pcm;
using sibling = zandu_test::library;
inline bool encode_pcm_into(bufstream* out, int32_t layer, int32_t channels_minus1, int32_t quantization,
                            int32_t sample_rate, double seconds) {
  return zandu_test::encode_pcm_into(out, layer, channels_minus1, quantization, sample_rate, seconds, lookup);
}

// The same into `file`.
inline bool encode_pcm(const std::string& file, int32_t layer, int32_t channels_minus1, int32_t quantization,
                       int32_t sample_rate, double seconds) {
  svc().clear();
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  const bool ok = encode_pcm_into(out, layer, channels_minus1, quantization, sample_rate, seconds);
  for (const std::string& m : svc().errors) ADD_FAILURE() << m;
  if (out) close_bufstream(&out, 0);
  return ok;
}

inline bool encode_layer_into(bufstream* out, int layer, int bitrate_index, double seconds) {
  return zandu_test::encode_layer_into(out, layer, bitrate_index, seconds);
}

// The same into a file of the folder; empty when the library is absent.
inline std::string encode_layer(const zandu_test::TempDir& dir, int layer, int bitrate_index, double seconds = 0.5) {
  const std::string file = dir.file("layer" + std::to_string(layer) + ".mpa");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  const bool ok = encode_layer_into(out, layer, bitrate_index, seconds);
  // Closed before the name goes back, so the caller opens a finished file.
  close_bufstream(&out, 0);
  return ok ? file : std::string();
}

inline bool encode_mpeg_video_into(bufstream* out, int32_t type, void (*adjust)(mpeg_v_settings&), int frames) {
  return zandu_test::encode_mpeg_video_into(out, type, adjust, frames, lookup);
}

// The same into a file of the folder; empty when the encoder is absent.
inline std::string encode_mpeg_video(const zandu_test::TempDir& dir, const char* name, int32_t type,
                                     void (*adjust)(mpeg_v_settings&), int frames) {
  svc().clear();
  const std::string file = dir.file(name);
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  const bool ok = encode_mpeg_video_into(out, type, adjust, frames);
  for (const std::string& m : svc().errors) ADD_FAILURE() << "video encoder: " << m;
  close_bufstream(&out, 0);
  return ok ? file : std::string();
}

}  // namespace mux_test
