// Output failures: a stream that refuses blocks or commits too little makes PutBytes and
// Done fail with P002, the final packet included; an allocation failure makes Init fail.
#include <gtest/gtest.h>

#include "pcm_test_support.h"

namespace pcm_test {
namespace {

constexpr pcm_a_settings kLpcm{1, 4, 0, 0, 0, 128};
const std::string kP002 = "P002:Could not write PCM buffer to audio file";

struct Encoder {
  audio_test::MemoryStream m{1 << 16};
  pcm_audio_encoder* e = nullptr;
  explicit Encoder(const pcm_a_settings& s = kLpcm, int32_t frc = 3) {
    messages().clear();
    e = pcmOutAudioNew(lookup_printers, &s, 0, frc, 48000);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(pcmOutAudioInit(e, &m.bs), 0);
  }
  ~Encoder() { pcmOutAudioFree(e); }
  int32_t put(size_t n) {
    std::vector<uint8_t> v = ramp(n);
    return pcmOutAudioPutBytes(e, v.data(), static_cast<uint32_t>(n));
  }
};

TEST(Failure, RefusedBlockFailsPutBytes) {
  Encoder x;
  x.m.fail_request = true;
  EXPECT_EQ(x.put(320 * 3), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{kP002});
  EXPECT_EQ(pcmOutAudioDone(x.e, 0), 2);
  EXPECT_TRUE(x.m.out.empty());
}

TEST(Failure, ShortCommitIsReportedAtTheNextPacket) {
  Encoder x;
  x.m.fail_confirm_after = 1;  // the info block commits, the first packet does not
  EXPECT_EQ(x.put(320), 0);
  EXPECT_EQ(x.put(320), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{kP002});
}

// The last packet written by PutBytes fails to commit: Done reports it.
TEST(Failure, FailedCommitOfTheLastWholePacketFailsDone) {
  Encoder x;
  x.m.fail_confirm_after = 3;  // info block and two packets commit, the third does not
  EXPECT_EQ(x.put(320 * 3), 0);
  EXPECT_EQ(pcmOutAudioDone(x.e, 0), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{kP002});
}

// The packet that Done completes fails to commit: Done reports it.
TEST(Failure, FailedCommitOfThePacketDoneWritesFailsDone) {
  for (const pcm_a_settings& s : {kLpcm, pcm_a_settings{1, 10, 0, 0, 0, 128}, pcm_a_settings{1, 13, 0, 0, 0, 128}}) {
    Encoder x(s);
    x.m.fail_confirm_after = 1;  // only the info block commits
    EXPECT_EQ(x.put(100), 0);
    EXPECT_EQ(pcmOutAudioDone(x.e, 0), 2) << "layer " << s.layer;
    EXPECT_EQ(messages(), std::vector<std::string>{kP002});
  }
}

TEST(Failure, WorkingStreamDoneSucceeds) {
  Encoder x;
  EXPECT_EQ(x.put(1000), 0);
  EXPECT_EQ(pcmOutAudioDone(x.e, 0), 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(x.m.out.size(), 8u + 4 * 320);
}

int g_allowed = 0;
void* limited_malloc(size_t n) { return g_allowed-- > 0 ? std::malloc(n) : nullptr; }
void* lookup_limited(const char* name) {
  if (std::string(name) == "malloc") return reinterpret_cast<void*>(limited_malloc);
  return lookup_printers(name);
}

TEST(Failure, BufferAllocationFailsInit) {
  for (int32_t layer : {4, 10}) {
    for (int allowed : {1, 2}) {
      if (layer == 4 && allowed == 2) continue;  // LPCM has a single buffer
      g_allowed = allowed;  // the object, then the buffers
      messages().clear();
      const pcm_a_settings s{1, layer, 0, 0, 0, 128};
      pcm_audio_encoder* e = pcmOutAudioNew(lookup_limited, &s, 0, 3, 48000);
      ASSERT_NE(e, nullptr);
      audio_test::MemoryStream m;
      EXPECT_EQ(pcmOutAudioInit(e, &m.bs), 2);
      EXPECT_EQ(messages(), std::vector<std::string>{"P001:Could not allocate memory for PCM audio sample buffer"});
      EXPECT_EQ(pcmOutAudioPutBytes(e, nullptr, 0), 2);
      pcmOutAudioFree(e);
    }
  }
  g_allowed = 0;
  const pcm_a_settings s = kLpcm;
  EXPECT_EQ(pcmOutAudioNew(lookup_limited, &s, 0, 3, 48000), nullptr);
}

}  // namespace
}  // namespace pcm_test
