// The AAC encoder engine alone: the settings check and its adjustments, every sample rate it
// takes with 1 to 6 channels as ADTS and as raw frames in the toolkit's MP4 multiplexer,
// judged by ffprobe and ffmpeg, and the decoded SNR beside ffmpeg's own AAC encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aacaenc.h"
#include "memory_streams.h"
#include "mp4mux.h"
#include "zandu_test/peers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects the bytes written and the frame boundaries told by 0xF0002.
struct Collector {
  bufstream bs{};
  Bytes data;
  std::vector<size_t> frame_ends;
  Bytes scratch;
  uint32_t chunk = 512;

  // The callbacks find their collector through bs.state, so the object must stay where it was
  // built: a copy's stream would still write into the original.
  Collector() {
    // The pointer handed out stays valid only until the next request, which may reallocate
    // scratch.
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<Collector*>(b->state);
      c->scratch.resize(n);
      return c->scratch.data();
    };
    // Only the confirmed bytes reach data, taken from the front of scratch. Here n must not exceed
    // the size last requested.
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<Collector*>(b->state);
      c->data.insert(c->data.end(), c->scratch.begin(), c->scratch.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream* b) -> uint32_t { return static_cast<Collector*>(b->state)->chunk; };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
      auto* c = static_cast<Collector*>(b->state);
      // The offset is noted as data stands at this moment, so it marks the end of the frame only
      // if the frame's bytes were confirmed before the notice. Each entry is one past the frame's
      // last byte, and the start of the next frame.
      if (id == AACAENC_AUX_FRAME_DONE) c->frame_ends.push_back(c->data.size());
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
};

std::string g_message;
// Keeps only the latest message, cut to 299 characters, for the tests to print when a call fails.
void Record(const char* format, ...) {
  char buf[300];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_message = buf;
}
// Resolves the error printer alone. Every other name yields null, so the engine and the
// multiplexer have to work without those services.
void* Lookup(const char* name) {
  return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&Record) : nullptr;
}

// A tone per channel (a different pitch each) with a little noise, interleaved.
std::vector<int16_t> TestSignal(int rate, int channels, int frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // A linear congruential generator whose 32-bit wraparound is intended. The fixed seed makes
      // the same signal on every run.
      noise = noise * 1664525u + 1013904223u;
      // Channel 0 gets 220 Hz, channel 1 gets 470 Hz and channel 5 gets 1470 Hz, so no two
      // channels carry the same tone.
      const double f = 220.0 * (c + 1) + 30 * c;
      // The remainder runs from 0 to 400, so the noise lies within -200..200. The peak is at most
      // 9000 + 3000 + 200 = 12200, which fits 16 bits without clipping.
      const double v = 9000 * std::sin(2 * M_PI * f * i / rate) + 3000 * std::sin(2 * M_PI * 3.1 * f * i / rate) +
                       ((noise >> 16) % 401) - 200.0;
      s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
    }
  return s;
}

std::vector<int32_t> Settings(int channels, int bitrate_word, int format) {
  // The filler is not a plausible setting, so a word that the defaults call failed to write would
  // not pass for a zero.
  std::vector<int32_t> w(AACAENC_SETTINGS_WORDS, -7);
  EXPECT_EQ(aacOutAudioDefaults(w.data(), 0), 0);
  w[AACAENC_CHANNELS] = channels;
  // The bit rate is a 1-based position in aacaenc_bitrate_kbps, not a rate: word 14 means 64
  // kbit/s and word 28 means 1024.
  w[AACAENC_BITRATE] = bitrate_word;
  // The tests use format 1 for ADTS and 0 for raw frames.
  w[AACAENC_FORMAT] = format;
  return w;
}

// Encodes the PCM (in pieces of `piece` bytes) and then enough silence to push out the frames
// the encoder still holds; the collector holds the stream.
bool Encode(const std::vector<int32_t>& w, int rate, const std::vector<int16_t>& pcm, Collector* out,
            uint32_t piece = 3001) {
  aac_audio_encoder* e = aacOutAudioNew(Lookup, w.data(), 0, -1, rate);
  if (!e) return false;
  // A fatal gtest assertion cannot be used in a function that returns a value, so failed calls are
  // recorded and encoding goes on. The false result means only that no encoder was created.
  EXPECT_EQ(aacOutAudioInit(e, &out->bs), 0);
  const auto* p = reinterpret_cast<const uint8_t*>(pcm.data());
  size_t left = pcm.size() * 2;
  while (left > 0) {
    // The default piece of 3001 bytes is odd, so pieces end in the middle of a 16-bit sample as
    // well as of a frame. The engine must carry the remainder over to the next call.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, piece));
    EXPECT_EQ(aacOutAudioPutBytes(e, p, n), 0);
    p += n;
    left -= n;
  }
  // Zero-fed frames until the stream covers the input: the encoder lags one frame.
  const std::vector<uint8_t> silence(2048u * w[AACAENC_CHANNELS], 0);
  // Rounds up to whole frames of 1024 samples per channel: 6144 samples need 6 frames, 6145 need
  // 7.
  const size_t frames_needed = (pcm.size() / w[AACAENC_CHANNELS] + 1023) / 1024;
  // Each pass feeds exactly one frame of silence. The guard ends the loop after four, so an
  // encoder that stops producing frames gives a failed count in the caller rather than a hang.
  for (int guard = 0; out->frame_ends.size() < frames_needed && guard < 4; ++guard)
    EXPECT_EQ(aacOutAudioPutBytes(e, silence.data(), static_cast<uint32_t>(silence.size())), 0);
  aacOutAudioFree(e);
  return true;
}

Bytes WavFile(const std::vector<int16_t>& pcm, int rate, int channels) {
  Bytes b;
  // RIFF fields are little-endian, so the lowest byte goes first.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
  // for the data chunk's header make 36.
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * 2));
  u16(uint16_t(channels * 2));
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  // The samples are copied in memory order, which matches the WAV layout only on a little-endian
  // host.
  const auto* p = reinterpret_cast<const uint8_t*>(pcm.data());
  b.insert(b.end(), p, p + data);
  return b;
}

// The best SNR of the decoded signal against the input over the lags a priming frame gives.
double AlignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec, int channels) {
  double best = -1000;
  for (int lag : {0, 1024, 2048}) {
    // The lag counts samples per channel. Multiplying by the channel count keeps left compared
    // with left.
    const size_t off = static_cast<size_t>(lag) * channels;
    if (dec.size() <= off) continue;
    // Only the overlap is scored, so the result says nothing about the decoded length. If no lag
    // leaves any samples, -1000 is returned.
    const size_t n = std::min(ref.size(), dec.size() - off);
    best = std::max(best, zandu_test::snr_db(ref.data(), dec.data() + off, n));
  }
  return best;
}

TEST(AacEngine, DefaultsAndCheckRefusals) {
  // Filled with 99 so that the zero checks below prove the defaults call wrote those words itself.
  std::vector<int32_t> w(AACAENC_SETTINGS_WORDS, 99);
  EXPECT_EQ(aacOutAudioDefaults(nullptr, 0), 1);
  ASSERT_EQ(aacOutAudioDefaults(w.data(), 0), 0);
  EXPECT_EQ(w[0], 2);
  EXPECT_EQ(w[1], 7);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(w[3], 20);
  EXPECT_EQ(w[4], 1);
  for (int i = 5; i < AACAENC_SETTINGS_WORDS; ++i) EXPECT_EQ(w[i], 0) << "word " << i;
  EXPECT_EQ(aacOutAudioChkSettings(Lookup, w.data(), 0, 44100, 0, 0), 0);
  EXPECT_EQ(aacOutAudioChkSettings(Lookup, nullptr, 0, 44100, 0, 0), AACAENC_ERR_NO_SETTINGS);

  struct Row {
    int word, value, rate, mode;
    uint32_t options;
    int32_t result;
  };
  // Most rows change one word to a value just outside its range. MPEG ID 5 appears twice: mode 0
  // refuses it, while mode -1 with option 1 accepts it, though that mode still refuses a bad
  // channel count or rate. The last row shows 9 as an accepted VBR mode, next to the refused 10.
  const Row rows[] = {
      {0, 0, 44100, 0, 0, AACAENC_ERR_CHANNELS},   {0, 7, 44100, -1, 1, AACAENC_ERR_CHANNELS},
      {0, 2, 44000, -1, 1, AACAENC_ERR_SAMPLE_RATE}, {0, 2, 0, 0, 0, AACAENC_ERR_SAMPLE_RATE},
      {1, 5, 44100, 0, 0, AACAENC_ERR_MPEG_ID},      {1, 5, 44100, -1, 1, 0},
      {2, 5, 44100, 0, 0, AACAENC_ERR_OBJECT_TYPE},  {3, 0, 44100, 0, 0, AACAENC_ERR_BITRATE},
      {3, 29, 44100, 0, 0, AACAENC_ERR_BITRATE},     {4, 2, 44100, 0, 0, AACAENC_ERR_FORMAT},
      {5, 2, 44100, 0, 0, AACAENC_ERR_CUTOFF},       {6, 10, 44100, 0, 0, AACAENC_ERR_VBR_MODE},
      {7, 1, 44100, 0, 0, AACAENC_ERR_SBR_PS},       {7, 2, 44100, 0, 3, AACAENC_ERR_SBR_PS},
      {7, 3, 44100, 0, 0x1003, AACAENC_ERR_SBR_PS},  {6, 9, 44100, 0, 0, 0},
  };
  for (const Row& r : rows) {
    std::vector<int32_t> s = w;
    s[r.word] = r.value;
    // Cleared for each row, or a message left by an earlier row would satisfy the check below.
    g_message.clear();
    EXPECT_EQ(aacOutAudioChkSettings(Lookup, s.data(), r.mode, r.rate, r.options, 0), r.result)
        << "word " << r.word << " = " << r.value;
    if (r.result) {
      EXPECT_FALSE(g_message.empty());
      // Creating an encoder must refuse the same settings as the full check. Rows with mode -1 are
      // left out because creation takes no such mode.
      if (r.mode == 0) {
        EXPECT_EQ(aacOutAudioNew(Lookup, s.data(), 0, -1, r.rate), nullptr);
      }
    }
  }
}

TEST(AacEngine, AdjustsBitRateAndSbrOnlyWhenAsked) {
  // AAC allows 6144 bits per channel in a frame of 1024 samples, which is 6 bits per sample: 6 x
  // 8000 = 48000 bit/s here, and 2 x 6 x 48000 = 576000 for the stereo case below.
  std::vector<int32_t> w = Settings(1, 28, 1);  // 1024 kbit/s mono at 8 kHz: 48 kbit/s at most
  w[AACAENC_SBR_PS] = 2;
  std::vector<int32_t> refused = w;
  EXPECT_EQ(aacOutAudioChkSettings(Lookup, refused.data(), 0, 8000, 0, 0), AACAENC_ERR_BITRATE);
  // A refused check must leave the caller's settings untouched.
  EXPECT_EQ(refused, w);
  ASSERT_EQ(aacOutAudioChkSettings(Lookup, w.data(), 0, 8000, 0x1003, 0), 0);
  EXPECT_EQ(aacaenc_bitrate_kbps[w[AACAENC_BITRATE] - 1], 48);
  EXPECT_EQ(w[AACAENC_SBR_PS], 0);
  // Stereo at 48 kHz allows 576 kbit/s: 1024 comes down to 512.
  w = Settings(2, 28, 1);
  // The result is a step of the bit rate table, so it lands on 512 rather than on the limit of 576
  // itself.
  ASSERT_EQ(aacOutAudioChkSettings(Lookup, w.data(), 0, 48000, 0x1000, 0), 0);
  EXPECT_EQ(aacaenc_bitrate_kbps[w[AACAENC_BITRATE] - 1], 512);
  // A rate in range is left alone.
  w = Settings(2, 20, 1);
  ASSERT_EQ(aacOutAudioChkSettings(Lookup, w.data(), 0, 48000, 0x1000, 0), 0);
  EXPECT_EQ(w[AACAENC_BITRATE], 20);
}

TEST(AacEngine, RefusesCallsWithoutObjects) {
  EXPECT_EQ(aacOutAudioInit(nullptr, nullptr), 1);
  EXPECT_EQ(aacOutAudioPutBytes(nullptr, nullptr, 4), 1);
  aacOutAudioFree(nullptr);
  const std::vector<int32_t> w = Settings(2, 20, 1);
  aac_audio_encoder* e = aacOutAudioNew(Lookup, w.data(), 0, -1, 48000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(aacOutAudioPutBytes(e, nullptr, 0), 1);  // not initialised
  EXPECT_EQ(aacOutAudioInit(e, nullptr), 1);
  Collector c;
  // The refused null stream above must not spoil the encoder: a proper one is still accepted
  // afterwards.
  EXPECT_EQ(aacOutAudioInit(e, &c.bs), 0);
  // A null pointer is fine with a length of zero, and refused with its own code once bytes are
  // announced.
  EXPECT_EQ(aacOutAudioPutBytes(e, nullptr, 0), 0);
  EXPECT_EQ(aacOutAudioPutBytes(e, nullptr, 8), 2);
  aacOutAudioFree(e);
}

// Every rate the engine takes, 1 to 6 channels, ADTS: a clean decode with the right codec,
// profile, rate and channels, one packet per frame told.
class AacEngineRates : public ::testing::TestWithParam<int> {};

TEST_P(AacEngineRates, AdtsWithOneToSixChannels) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const int rate = GetParam();
  zandu_test::TempDir dir;
  std::vector<int32_t> probe = Settings(1, 20, 1);
  // Asks about the rate first, using the reduced check, so an unsupported rate fails here and not
  // inside the channel loop.
  ASSERT_EQ(aacOutAudioChkSettings(Lookup, probe.data(), -1, rate, 1, 0), 0);
  for (int ch = 1; ch <= 6; ++ch) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(ch) + " channels");
    std::vector<int32_t> w = Settings(ch, 14, 1);  // 64 kbit/s, adjusted to what the rate allows
    ASSERT_EQ(aacOutAudioChkSettings(Lookup, w.data(), 0, rate, 0x1003, 0), 0);
    const int frames = 6;
    const auto pcm = TestSignal(rate, ch, frames * 1024);
    Collector out;
    ASSERT_TRUE(Encode(w, rate, pcm, &out)) << g_message;
    ASSERT_GE(out.frame_ends.size(), static_cast<size_t>(frames));
    // Every frame begins with its ADTS header whose length field is the frame's.
    size_t at = 0;
    for (size_t end : out.frame_ends) {
      ASSERT_EQ(out.data[at], 0xFF);
      ASSERT_EQ(out.data[at + 1], 0xF1);
      // The 13-bit length covers header and payload: 2 bits from byte 3, 8 from byte 4 and 3 from
      // byte 5. A frame of 300 bytes stores 0, 37 and 4, and 37 x 8 + 4 = 300.
      const size_t len = ((out.data[at + 3] & 3u) << 11) | (out.data[at + 4] << 3) | (out.data[at + 5] >> 5);
      ASSERT_EQ(at + len, end);
      at = end;
    }
    const std::string file = dir.file("t.aac");
    ASSERT_TRUE(zandu_test::write_file(file, out.data));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    // ffprobe fills nb_read_packets only when told to count packets.
    const auto streams = zandu_test::probe_streams(file, {"-count_packets"});
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "aac");
    EXPECT_EQ(streams[0].at("profile"), "LC");
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(rate));
    EXPECT_EQ(streams[0].at("channels"), std::to_string(ch));
    EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(out.frame_ends.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, AacEngineRates,
                         ::testing::Values(96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000,
                                           11025, 8000, 7350));

// Raw frames are the ADTS frames without their headers; the toolkit's MP4 multiplexer takes
// the ADTS stream and stores those raw frames under their AudioSpecificConfig. MPEG-2 ADTS
// headers and VBR decode too.
TEST(AacEngine, RawFramesInMp4AndVariants) {
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  struct Case {
    int rate, channels;
  };
  for (const Case& k : {Case{48000, 2}, Case{44100, 1}, Case{32000, 6}}) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.channels) + " channels");
    const auto pcm = TestSignal(k.rate, k.channels, 20 * 1024);
    Collector out, raw;
    ASSERT_TRUE(Encode(Settings(k.channels, 17, 1), k.rate, pcm, &out)) << g_message;  // 112 kbit/s
    ASSERT_TRUE(Encode(Settings(k.channels, 17, 0), k.rate, pcm, &raw)) << g_message;
    ASSERT_EQ(raw.frame_ends.size(), out.frame_ends.size());
    for (size_t f = 0, at = 0, raw_at = 0; f < out.frame_ends.size(); ++f) {
      // The headers carry no CRC and are thus 7 bytes long. Comparing the rest byte for byte
      // relies on two separate encoders giving identical output for identical input.
      const Bytes a(out.data.begin() + at + 7, out.data.begin() + out.frame_ends[f]);
      const Bytes b(raw.data.begin() + raw_at, raw.data.begin() + raw.frame_ends[f]);
      ASSERT_EQ(a, b) << "frame " << f;
      at = out.frame_ends[f];
      raw_at = raw.frame_ends[f];
    }
    static const int kIndexRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000};
    int index = 0;
    while (index < 9 && kIndexRates[index] != k.rate) ++index;
    // Five bits of object type (2, LC), four of rate index, four of channel count, then three zero
    // bits. The index straddles the bytes: 48 kHz stereo has index 3 and gives 0x11 0x90.
    const uint8_t asc[2] = {uint8_t(2 << 3 | index >> 1), uint8_t((index & 1) << 7 | k.channels << 3)};

    mp4_m_settings settings{};
    mp4MuxDefaults(&settings, MP4MUX_PRESET_DEFAULT);
    mp4mux_instance* m = mp4MuxNew(Lookup, &settings);
    ASSERT_NE(m, nullptr);
    mp4mux_test::MemoryOutput mp4;
    ASSERT_EQ(mp4MuxInitStream(m, 0, &mp4.bs), 0);
    fifo_bufstream* fifo = open_bufstream_fifo(1 << 20, 65537);
    ASSERT_EQ(mp4MuxAddStream(m, 0, &fifo->read_end), 0);
    bufstream* in = &fifo->write_end;
    mux_stream_info info{};
    // Four-character codes are packed with the first letter in the top byte. The codec code below
    // is padded with a space.
    info.handler_type = 's' << 24 | 'o' << 16 | 'u' << 8 | 'n';
    info.codec = 'a' << 24 | 'a' << 16 | 'c' << 8 | ' ';
    info.codec_word = 2;
    info.rate = k.rate;
    // The duration is in units of 100 ns: a frame at 48 kHz lasts about 213333.
    info.unit_duration = 1024.0 / k.rate * 10000000.0;
    info.config = asc;
    info.config_size = 2;
    info.channels = uint8_t(k.channels);
    ASSERT_EQ(in->auxinfo(in, 0, MP4MUX_AUX_ADD_STREAM, &info, 0), 0);
    size_t at = 0;
    int64_t t = 0;
    // Times tick at 27 MHz. A frame is exactly 576000 ticks at 48 kHz, but at 44.1 kHz the
    // division drops a fraction, less than 20 ticks over these 20 or so frames.
    const int64_t step = 1024LL * 27000000 / k.rate;
    for (size_t end : out.frame_ends) {
      int64_t times[2] = {t, t + step};
      t += step;
      mux_sample sample{out.data.data() + at, uint32_t(end - at), times, 1};
      ASSERT_EQ(in->auxinfo(in, 0, MP4MUX_AUX_ADD_SAMPLE, &sample, 0), 0);
      at = end;
    }
    // The multiplexer is finished and freed before the FIFO it reads from is closed, and the file
    // is taken only after that.
    EXPECT_EQ(mp4MuxDone(m, 0), 0) << g_message;
    mp4MuxFree(m);
    close_bufstream_fifo(fifo);
    const std::string file = dir.file("raw.mp4");
    ASSERT_TRUE(zandu_test::write_file(file, mp4.file));

    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "aac");
    EXPECT_EQ(streams[0].at("profile"), "LC");
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(k.rate));
    EXPECT_EQ(streams[0].at("channels"), std::to_string(k.channels));
    const double expected = out.frame_ends.size() * 1024.0 / k.rate;
    // Allows one frame of difference, plus a millisecond for rounding in the reported duration.
    EXPECT_NEAR(std::stod(streams[0].at("duration")), expected, 1024.0 / k.rate + 0.001);
  }
  {
    SCOPED_TRACE("MPEG-2 ADTS, variable bit rate, no cut-off");
    std::vector<int32_t> w = Settings(2, 20, 1);
    w[AACAENC_MPEG_ID] = 6;
    w[AACAENC_VBR_MODE] = 5;
    w[AACAENC_NO_CUTOFF] = 1;
    Collector out;
    // Pieces of 4096 bytes are exactly one stereo frame, unlike the uneven default.
    ASSERT_TRUE(Encode(w, 44100, TestSignal(44100, 2, 10 * 1024), &out, 4096)) << g_message;
    ASSERT_FALSE(out.data.empty());
    // The ID bit is 0x08 of the second header byte, which turns the 0xF1 of MPEG-4 into 0xF9.
    EXPECT_EQ(out.data[1], 0xF9);  // ID 1
    const std::string file = dir.file("m2.aac");
    ASSERT_TRUE(zandu_test::write_file(file, out.data));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  }
}

// The decoded SNR of a test signal lies within 0.5 dB of ffmpeg's own encoder at the same
// bit rate (both are libavcodec's encoder; the margin covers their framing only).
TEST(AacEngine, SnrBesideFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const int rate = 48000, ch = 2;
  const auto pcm = TestSignal(rate, ch, 48 * 1024);
  Collector out;
  ASSERT_TRUE(Encode(Settings(ch, 19, 1), rate, pcm, &out));  // 128 kbit/s
  const std::string ours = dir.file("ours.aac"), wav = dir.file("in.wav"), theirs = dir.file("theirs.aac");
  ASSERT_TRUE(zandu_test::write_file(ours, out.data));
  ASSERT_TRUE(zandu_test::write_file(wav, WavFile(pcm, rate, ch)));
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", "-f", "adts", theirs}).ok());
  const auto a = zandu_test::decode_pcm16(ours);
  const auto b = zandu_test::decode_pcm16(theirs);
  ASSERT_TRUE(a && b);
  // Each stream gets its own best lag, so a different priming delay does not count as a loss of
  // quality.
  const double snr_ours = AlignedSnr(pcm, *a, ch), snr_theirs = AlignedSnr(pcm, *b, ch);
  RecordProperty("snr_ours", std::to_string(snr_ours));
  RecordProperty("snr_ffmpeg", std::to_string(snr_theirs));
  // The floor keeps the comparison below from passing when both results are equally poor.
  EXPECT_GT(snr_ours, 15.0);
  EXPECT_NEAR(snr_ours, snr_theirs, 0.5) << "ours " << snr_ours << " dB, ffmpeg " << snr_theirs << " dB";
}

}  // namespace
