// Encoder object: staging, frame lengths and padding, side messages, stream failures,
// block-size refusal, and the stages' edge cases (filterbank, scale factors, tables).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode_helpers.h"
#include "encoder.h"
#include "filterbank.h"
#include "mpga_tables.h"
#include "mpga_window.h"

namespace {

using audio_test::MemoryStream;
using namespace mpga_test;

// Drives the encoder through its public calls with an in-memory stream behind it, then tests the
// filterbank and the table functions directly. An encoder test builds an Encoder, calls
// mpegOutAudioInit on its stream, feeds samples with put and ends with mpegOutAudioDone, reading
// the stream's records between or after these steps. Messages reach these two lists through the
// printers that lookup hands out. The lists are shared by all encoders of a test, and constructing
// another Encoder empties them.
std::vector<std::string> g_err, g_inf;

// Text beyond 511 characters is cut off by the buffer size. The argument list is used up here, so
// a caller must not read it again and only ends it.
std::string format(const char* f, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, f, ap);
  return buf;
}
int err_printer(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  g_err.push_back(format(f, ap));
  va_end(ap);
  return 0;
}
int inf_printer(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  g_inf.push_back(format(f, ap));
  va_end(ap);
  return 0;
}
// Passed to mpegOutAudioNew so that the encoder's messages land in g_err and g_inf. A name other
// than these two gives null.
void* lookup(const char* name) {
  std::string n = name;
  if (n == "err_printf") return reinterpret_cast<void*>(&err_printer);
  if (n == "inf_printf") return reinterpret_cast<void*>(&inf_printer);
  return nullptr;
}

// Owns the encoder object and the stream it writes to. The constructor does not call
// mpegOutAudioInit, so each test can check that result itself, and e stays null when the settings
// are refused. The destructor body frees the encoder before the member ms is destroyed, so the
// stream outlives it.
struct Encoder {
  mpeg_audio_encoder* e = nullptr;
  MemoryStream ms;
  Encoder(const mpeg_a_settings& s, int rate, uint32_t chunk = 4096) : ms(chunk) {
    g_err.clear();
    g_inf.clear();
    e = mpegOutAudioNew(lookup, &s, 0, 0, rate);
  }
  ~Encoder() { mpegOutAudioFree(e); }
  // Both from and count are in single 16-bit samples, not pairs: 2304 means 1152 stereo pairs, or
  // 4608 bytes, one Layer II frame. A count past the end is cut to what is left, but from must not
  // exceed the size, or the unsigned subtraction wraps.
  int put(const std::vector<int16_t>& pcm, size_t from = 0, size_t count = SIZE_MAX) {
    count = std::min(count, pcm.size() - from);
    return mpegOutAudioPutBytes(e, reinterpret_cast<const uint8_t*>(pcm.data() + from), static_cast<uint32_t>(count * 2));
  }
  std::vector<audio_frame_info> infos() const {
    std::vector<audio_frame_info> out;
    for (const auto& a : ms.aux)
      if (a.id == AUDIO_AUX_FRAME_INFO) {
        // The record is held as raw bytes, so it is copied into a properly aligned struct instead
        // of being read through a cast pointer.
        audio_frame_info i;
        std::memcpy(&i, a.record.data(), sizeof i);
        out.push_back(i);
      }
    return out;
  }
};

mpeg_a_settings layer2(int index, int mode = 0) { return settings_of(2, index, mode, 0, 2); }

TEST(Encoder, PartialInputIsStagedUntilAFrameIsComplete) {
  Encoder t(layer2(11), 44100);
  ASSERT_NE(t.e, nullptr);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  std::vector<int16_t> pcm = multitone(44100, 2, 0.1);
  ASSERT_EQ(mpegOutAudioPutBytes(t.e, reinterpret_cast<const uint8_t*>(pcm.data()), 1000), 0);
  EXPECT_TRUE(t.ms.confirms.empty());
  // 1000 + 3608 = 4608 bytes, exactly 1152 stereo pairs of 16-bit samples, so this call completes
  // the first frame with nothing left over.
  ASSERT_EQ(mpegOutAudioPutBytes(t.e, reinterpret_cast<const uint8_t*>(pcm.data()) + 1000, 3608), 0);
  EXPECT_EQ(t.ms.confirms.size(), 1u);
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 0);
}

TEST(Encoder, DoneCodesTheStagedTailOrNothing) {
  Encoder t(layer2(11), 44100);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 0);
  EXPECT_TRUE(t.ms.out.empty());
  ASSERT_FALSE(g_inf.empty());
  EXPECT_EQ(g_inf.back(), "Avg slots/frame = no frame encoded");

  // Init again on the same object: 100 sample pairs give one padded-out frame.
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  std::vector<int16_t> pcm = multitone(44100, 2, 0.1);
  ASSERT_EQ(t.put(pcm, 0, 200), 0);
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 0);
  bool clean = false;
  // The first run wrote nothing into the same stream, so the single frame found here must come
  // from the 100 pairs of the second run.
  EXPECT_EQ(parse_frames(t.ms.out, &clean).size(), 1u);
  EXPECT_TRUE(clean);
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test;
  // the average itself is left open.
  EXPECT_EQ(g_inf.back().rfind("Avg slots/frame = ", 0), 0u);
}

// Code 10 is 192 kbps, and 144 * 192000 / 48000 is exactly 576 bytes, so no fraction builds up
// that padding would have to even out.
TEST(Encoder, FortyEightKilohertzFramesAreNeverPadded) {
  Encoder t(layer2(10), 48000);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  ASSERT_EQ(t.put(multitone(48000, 2, 0.5)), 0);
  ASSERT_EQ(mpegOutAudioDone(t.e, 0), 0);
  auto infos = t.infos();
  ASSERT_GE(infos.size(), 20u);
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].length, 576);
    // A frame lasts 1152 / 48000 s = 24 ms, and 648000 units per 24 ms make 27,000,000 per second,
    // the MPEG 27 MHz clock.
    EXPECT_EQ(infos[i].start_time, static_cast<int64_t>(648000 * i));
  }
  for (uint32_t c : t.ms.confirms) EXPECT_EQ(c, 576u);  // one confirm per frame
  // The header record precedes every frame at its first byte.
  ASSERT_EQ(t.ms.aux.size(), 2 * infos.size());
  for (size_t i = 0; i < infos.size(); ++i) {
    const auto& h = t.ms.aux[2 * i];
    ASSERT_EQ(h.id, AUDIO_AUX_FRAME_HEADER);
    EXPECT_EQ(h.offset, 0u);
    // Each frame sends two records, so the headers sit at the even positions and frame i must
    // start after i whole frames of 576 bytes.
    EXPECT_EQ(h.bytes_before, 576 * i);
    audio_frame_header rec;
    std::memcpy(&rec, h.record.data(), sizeof rec);
    EXPECT_EQ(rec.id, 1);
    EXPECT_EQ(rec.layer, 2);
    EXPECT_EQ(rec.bitrate_index, 10);
    EXPECT_EQ(rec.sampling_frequency, 1);
    EXPECT_EQ(rec.padding_bit, 0);
  }
}

TEST(Encoder, PaddingAt44100FollowsTheSlotFraction) {
  Encoder t(layer2(8), 44100);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  ASSERT_EQ(t.put(multitone(44100, 2, 2.0)), 0);
  ASSERT_EQ(mpegOutAudioDone(t.e, 0), 0);
  auto frames = parse_frames(t.ms.out);
  ASSERT_GE(frames.size(), 70u);
  EXPECT_EQ(frames[0].padding, 1);  // slot lag starts at -0.9592, not above -0.0408
  double sum = 0;
  for (const auto& f : frames) {
    EXPECT_TRUE(f.length == 417 || f.length == 418);
    EXPECT_EQ(f.length, 417u + f.padding);
    sum += f.length;
  }
  // 144 * 128000 / 44100 = 417.959. Two seconds give 77 frames including the flushed tail; one
  // padding byte more or less moves the mean by about 0.013, so the tolerance allows a single
  // stray byte but not two.
  EXPECT_NEAR(sum / frames.size(), 417.96, 0.02);
  auto infos = t.infos();
  ASSERT_EQ(infos.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(static_cast<size_t>(infos[i].length), frames[i].length);
}

TEST(Encoder, NewRefusesAnUnsupportedRate) {
  mpeg_a_settings s = layer2(11);
  // No Encoder is constructed in this test, so the list must be emptied by hand before its size
  // can be checked.
  g_err.clear();
  EXPECT_EQ(mpegOutAudioNew(lookup, &s, 0, 0, 22050), nullptr);
  ASSERT_EQ(g_err.size(), 1u);
  EXPECT_EQ(g_err[0].substr(0, 5), "A021:");
  EXPECT_EQ(mpegOutAudioNew(lookup, nullptr, 0, 0, 44100), nullptr);
}

TEST(Encoder, BlockTooSmallForTheLargestFrameIsRefused) {
  // Layer II 384 kbps at 32 kHz: 1,728-byte frames.
  mpeg_a_settings s = layer2(14);
  {
    Encoder t(s, 32000, 1727);
    EXPECT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 2);
    ASSERT_FALSE(g_err.empty());
    EXPECT_EQ(g_err.back(),
              "A050:Audio output block size (1727 bytes) is smaller than the audio frame size (1728 bytes)");
    // A refused Init leaves the object unusable for input: even an empty piece is answered with 2.
    EXPECT_EQ(mpegOutAudioPutBytes(t.e, nullptr, 0), 2);
  }
  {
    // 44.1 kHz: 1,253 bytes plus the padding byte.
    Encoder t(s, 44100, 1253);
    // 144 * 384000 / 44100 = 1253.9, so padded frames need 1254 bytes. The block must hold the
    // longest frame, not just the unpadded one.
    EXPECT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 2);
  }
  {
    Encoder t(s, 32000, 1728);
    ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
    ASSERT_EQ(t.put(multitone(32000, 2, 0.3)), 0);
    ASSERT_EQ(mpegOutAudioDone(t.e, 0), 0);
    ASSERT_FALSE(t.ms.confirms.empty());
    for (uint32_t c : t.ms.confirms) EXPECT_EQ(c, 1728u);  // every frame whole in one block
    bool clean = false;
    parse_frames(t.ms.out, &clean);
    EXPECT_TRUE(clean);
  }
  {
    Encoder t(s, 32000);
    EXPECT_EQ(mpegOutAudioInit(t.e, nullptr), 2);
  }
}

// A stream failure surfaces one frame late, so a caller cannot take a 0 from the put that hit it
// as proof of a write. The failure also persists: a put that completes no frame still returns 0,
// but Done returns 2.
TEST(Encoder, FailedRequestIsReportedAtTheNextFrameAndByDone) {
  Encoder t(layer2(10), 48000);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  t.ms.fail_request = true;
  std::vector<int16_t> pcm = multitone(48000, 2, 0.1);
  ASSERT_EQ(t.put(pcm, 0, 2304), 0);  // first frame: the stream fails, its messages still sent
  EXPECT_EQ(t.ms.aux.size(), 2u);
  EXPECT_TRUE(t.ms.out.empty());
  EXPECT_EQ(t.put(pcm, 2304, 2304), 2);
  ASSERT_FALSE(g_err.empty());
  EXPECT_EQ(g_err.back(), "A002:Could not write to audio file");
  EXPECT_EQ(t.put(pcm, 0, 100), 0);  // completes no frame
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 2);
}

TEST(Encoder, DoneReportsAFailedFinalWrite) {
  Encoder t(layer2(10), 48000);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  std::vector<int16_t> pcm = multitone(48000, 2, 0.1);
  ASSERT_EQ(t.put(pcm, 0, 2304 * 2), 0);
  // Set only after two whole frames have gone through, so the failure can hit nothing but the
  // tail. The 500 samples that follow merely fill the staging buffer, and with no later frame to
  // report the error, Done has to return it.
  t.ms.fail_confirm_after = 0;  // the flushed last frame cannot be committed
  ASSERT_EQ(t.put(pcm, 4608, 500), 0);
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 2);
  ASSERT_FALSE(g_err.empty());
  EXPECT_EQ(g_err.back(), "A002:Could not write to audio file");
}

TEST(Encoder, AbortWritesNothingMore) {
  Encoder t(layer2(10), 48000);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  // 0.01 s is 480 pairs, less than a frame, so the data is still staged when Done is called. With
  // 0 as its second argument Done would code this tail; with 1 it drops it.
  ASSERT_EQ(t.put(multitone(48000, 2, 0.01)), 0);
  EXPECT_EQ(mpegOutAudioDone(t.e, 1), 0);
  EXPECT_TRUE(t.ms.out.empty());
}

TEST(Encoder, ReinitWithAnotherModelMatchesAFreshObject) {
  std::vector<int16_t> pcm = multitone(44100, 2, 0.2);
  mpeg_a_settings m1 = settings_of(2, 11, 1, 1, 1), m2 = settings_of(2, 11, 1, 1, 2);
  Encoder fresh(m2, 44100, 100000);
  ASSERT_EQ(mpegOutAudioInit(fresh.e, &fresh.ms.bs), 0);
  ASSERT_EQ(fresh.put(pcm), 0);
  ASSERT_EQ(mpegOutAudioDone(fresh.e, 0), 0);

  Encoder reused(m1, 44100, 100000);
  ASSERT_EQ(mpegOutAudioInit(reused.e, &reused.ms.bs), 0);
  ASSERT_EQ(reused.put(pcm), 0);
  ASSERT_EQ(mpegOutAudioDone(reused.e, 0), 0);
  // Written straight into the live object between two runs, so the next Init has to pick up the
  // model from the settings and clear what the first run left behind. Leftover state that affects
  // coding would make the byte comparison fail.
  reused.e->settings.psychModel = 2;
  MemoryStream second(100000);
  ASSERT_EQ(mpegOutAudioInit(reused.e, &second.bs), 0);
  ASSERT_EQ(mpegOutAudioPutBytes(reused.e, reinterpret_cast<const uint8_t*>(pcm.data()),
                                 static_cast<uint32_t>(pcm.size() * 2)),
            0);
  ASSERT_EQ(mpegOutAudioDone(reused.e, 0), 0);
  EXPECT_EQ(second.out, fresh.ms.out);
}

TEST(Encoder, SilenceGivesZeroSubbandsAndTheSmallestScaleFactors) {
  Encoder t(layer2(11), 44100);
  ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
  std::vector<int16_t> silence(2304 * 2, 0);
  // Two full frames go in and nothing stays staged, so the working arrays read below hold the
  // second frame. They cover one frame as 3 parts of 12 blocks with 32 subbands, 1152 samples per
  // channel.
  ASSERT_EQ(t.put(silence), 0);
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p)
      for (int sb = 0; sb < t.e->sblimit; ++sb) {
        EXPECT_EQ(t.e->scf[c][p][sb], 62);
        for (int b = 0; b < 12; ++b) EXPECT_EQ(t.e->sb_sample[c][p][b][sb], 0.0);
      }
  EXPECT_EQ(mpegOutAudioDone(t.e, 0), 0);
}

// SNR in dB of one Layer II frame's subband samples as the decoder rebuilds them from the
// codes, classes and scale factors the frame coder chose.
double coded_frame_snr(const mpeg_audio_encoder* e) {
  const double* sf = mpga::scale_factors();
  double sig = 0, err = 0;
  for (int c = 0; c < e->channels; ++c)
    for (int p = 0; p < 3; ++p)
      for (int b = 0; b < 12; ++b)
        for (int sb = 0; sb < 32; ++sb) {
          const double x = e->sb_sample[c][p][b][sb];
          double y = 0;
          // The limit is tested first, so the allocation is not read above it. Subbands without
          // bits keep y at 0, and their whole energy counts as error.
          if (sb < e->sblimit && e->alloc[c][sb]) {
            const int steps = mpga::kQuantClasses[e->table->cls[sb][e->alloc[c][sb]]].steps;
            // Codes map to evenly spaced midpoints around zero, scaled by the scale factor. With 3
            // steps, codes 0, 1 and 2 give -2/3, 0 and 2/3.
            y = (2.0 * e->codes[c][p][b][sb] + 1 - steps) / steps * sf[e->scf[c][p][sb]];
          }
          sig += x * x;
          err += (x - y) * (x - y);
        }
  return 10 * std::log10(sig / err);
}

// At the top bitrate each frame's allocation follows its own signal: the frame after the
// start from silence and the frame after an abrupt change of tones are coded as well as the
// steady frames. (Frame 0 starts from silence and frame 4 holds the step with its click;
// both are left out.)
TEST(Encoder, LayerTwoFramesAfterAnOnsetAreCodedAsWellAsSteadyOnes) {
  struct Row {
    int rate, model;
    double floor;  // dB, the other frames
  } rows[] = {{48000, 1, 78.0}, {44100, 1, 80.0}, {32000, 1, 72.0}, {48000, 2, 68.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate << " Hz, model " << r.model);
    // Tones at 440 and 3,100 Hz up to sample 5,000, then at 1,250, 6,400 and 11,000 Hz;
    // the right channel's tones 3% higher.
    const int frames = 10;
    std::vector<int16_t> pcm(1152 * frames * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      const double t = static_cast<double>(i) / r.rate;
      for (int c = 0; c < 2; ++c) {
        const double scale = c ? 1.03 : 1.0;
        double v = 0;
        // Index i counts pairs, and frame 4 covers 4608 to 5759, so the change at 5000 falls
        // inside it. Moving the change means changing the frame skipped in the loop below.
        if (i < 5000) {
          for (double f : {440.0, 3100.0}) v += 0.2 * std::sin(2 * M_PI * f * scale * t);
        } else {
          for (double f : {1250.0, 6400.0, 11000.0}) v += 0.2 * std::sin(2 * M_PI * f * scale * t);
        }
        pcm[2 * i + c] = static_cast<int16_t>(std::lround(v * 32767));
      }
    }
    Encoder t(settings_of(2, 14, 0, 0, r.model), r.rate, 100000);
    ASSERT_EQ(mpegOutAudioInit(t.e, &t.ms.bs), 0);
    for (int f = 0; f < frames; ++f) {
      // Exactly one frame per call, because coded_frame_snr reads the encoder's working arrays,
      // which the next frame overwrites.
      ASSERT_EQ(t.put(pcm, 2304 * f, 2304), 0);
      if (f == 0 || f == 4) continue;
      EXPECT_GE(coded_frame_snr(t.e), r.floor) << "frame " << f;
    }
    EXPECT_EQ(mpegOutAudioDone(t.e, 0), 0);
  }
}

TEST(Filterbank, SineAtTheCentreOfSubbandFivePeaksThere) {
  mpga::FilterbankTables tables{};
  mpga::filterbank_build(&tables);
  mpga::FilterbankState state{};
  // Each of the 32 subbands is 1/64 cycle per sample wide, so subband 5 runs from 5/64 to 6/64
  // with its centre at 5.5/64, which is 4125 Hz at 48 kHz.
  const double f = (5 + 0.5) / 64.0;  // cycles per sample
  double energy[32] = {};
  for (int block = 0; block < 64; ++block) {
    int16_t in[32];
    for (int i = 0; i < 32; ++i) in[i] = static_cast<int16_t>(32000 * std::sin(2 * M_PI * f * (32 * block + i)));
    double out[32];
    mpga::filterbank_analyse(&tables, &state, in, 1, out);
    // The analysis window spans 512 samples, or 16 blocks of 32. Earlier blocks still contain the
    // zero start state, and that onset would spread energy into other subbands.
    if (block >= 16)
      for (int k = 0; k < 32; ++k) energy[k] += out[k] * out[k];
  }
  int peak = 0;
  for (int k = 1; k < 32; ++k)
    if (energy[k] > energy[peak]) peak = k;
  EXPECT_EQ(peak, 5);
  // Adjacent subbands overlap by design, so 4 and 6 are exempt; the others must lie at least 60 dB
  // down.
  for (int k = 0; k < 32; ++k)
    if (k < 4 || k > 6) { EXPECT_LT(energy[k], energy[5] * 1e-6) << k; }  // stopband well below
}

// Analysis followed by the standard's synthesis (direct form, window D) gives the input back,
// delayed by 481 samples, with an error far below 16-bit resolution: this fixes the window's
// order, sign pattern and scaling and the phase of the matrixing together.
TEST(Filterbank, StandardSynthesisReconstructsTheInput) {
  mpga::FilterbankTables tables{};
  mpga::filterbank_build(&tables);
  mpga::FilterbankState state{};
  const double* d = mpga_synthesis_window();
  std::vector<double> v(1024, 0.0);
  std::vector<int16_t> input;
  std::vector<double> output;
  uint32_t seed = 12345;
  for (int block = 0; block < 200; ++block) {
    int16_t in[32];
    for (int i = 0; i < 32; ++i) {
      const int n = 32 * block + i;
      // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The next
      // line takes 15 bits and centres them, giving -16384 to 16383.
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<int32_t>(seed >> 16 & 0x7FFF) - 16384.0;
      // The peaks add up to at most 9000 + 7000 + 8192 = 24192, so the cast cannot overflow 16
      // bits.
      in[i] = static_cast<int16_t>(std::lround(9000 * std::sin(0.031 * n) + 7000 * std::sin(1.7 * n) + 0.5 * noise));
      input.push_back(in[i]);
    }
    double sb[32];
    mpga::filterbank_analyse(&tables, &state, in, 1, sb);
    // Ages the 1024-value history by one block before the new 64 values go in front. The ranges
    // overlap, which is why memmove is needed.
    std::memmove(v.data() + 64, v.data(), 960 * sizeof(double));
    for (int i = 0; i < 64; ++i) {
      double s = 0;
      for (int k = 0; k < 32; ++k) s += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * sb[k];
      v[i] = s;
    }
    for (int j = 0; j < 32; ++j) {
      double s = 0;
      // Sums 16 products per output sample, taking alternate halves of the history blocks. The
      // highest indices are 128 * 7 + 96 + 31 = 1023 in v and 64 * 7 + 32 + 31 = 511 in d, the
      // last entries of both.
      for (int i = 0; i < 8; ++i) s += v[128 * i + j] * d[64 * i + j] + v[128 * i + 96 + j] * d[64 * i + 32 + j];
      output.push_back(s * 32768.0);
    }
  }
  double sig = 0, err = 0;
  // Leaves out the first 1024 samples, where the filters are still filling, and stops while the
  // delayed output sample still exists.
  for (size_t n = 1024; n + 481 < output.size(); ++n) {
    sig += double(input[n]) * input[n];
    err += (output[n + 481] - input[n]) * (output[n + 481] - input[n]);
  }
  EXPECT_GT(10 * std::log10(sig / err), 80.0);  // about 83 dB, the window's own precision
}

TEST(Tables, LayerTwoAllocationTableChoice) {
  struct Row {
    int sf, kbps, channels, table, sblimit;
  } rows[] = {{1, 128, 2, 0, 27}, {1, 32, 1, 2, 8}, {2, 96, 2, 3, 12}, {0, 192, 1, 1, 30}, {0, 128, 2, 0, 27}};
  for (const Row& r : rows) {
    // The choice depends on the rate per channel, not the total: 128 kbps over two channels is 64
    // each and gives table 0, while 32 kbps mono at 48 kHz gives table 2 with just 8 subbands.
    int n = mpga::choose_alloc_table(r.sf, r.kbps, r.channels);
    EXPECT_EQ(n, r.table);
    EXPECT_EQ(mpga::alloc_table(n).sblimit, r.sblimit);
  }
}

TEST(Tables, FrameLengths) {
  EXPECT_EQ(mpga::frame_length(2, 384, 2, 0), 1728);
  EXPECT_EQ(mpga::frame_length(2, 192, 1, 0), 576);
  EXPECT_EQ(mpga::frame_length(2, 128, 0, 1), 418);
  EXPECT_EQ(mpga::frame_length(1, 448, 2, 0), 672);
  EXPECT_EQ(mpga::frame_length(1, 32, 0, 1), 36);
}

}  // namespace
