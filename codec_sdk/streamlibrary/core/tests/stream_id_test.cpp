/*
 * Checks how stream identifiers compare, sort, print and fall into classes. Identifiers come in
 * two kinds, chosen by the transport flag: one is identified by its PID, the other by program,
 * stream id and sub-stream id. Both kinds can be keys of one map, so the ordering test tries all
 * triples from a random set as well as single pairs. Formatting and classification are checked
 * from tables of expected results.
 */
#include "spl/stream_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A nonzero ts makes a transport identifier; the remaining arguments are stored in either case.
SPL::StreamID Id(uint32_t prog, uint8_t sid, uint8_t sub, uint32_t pid, uint8_t ts) {
  SPL::StreamID id;
  id.Set(prog, sid, sub, pid, ts);
  return id;
}

TEST(StreamID, EqualityByKind) {
  EXPECT_TRUE(Id(1, 0xE0, 0, 100, 1) == Id(7, 0xC0, 0, 100, 1));   // transport: PID only
  EXPECT_TRUE(Id(1, 0xE0, 0, 100, 0) == Id(1, 0xE0, 0, 200, 0));   // PID ignored otherwise
  EXPECT_TRUE(Id(1, 0xBD, 0x80, 0, 0) != Id(1, 0xBD, 0x81, 0, 0));
  SPL::StreamID fresh;
  EXPECT_TRUE(fresh == Id(0, 0, 0, 0, 0));
  SPL::StreamID cleared = Id(3, 4, 5, 6, 1);
  cleared.Clear();
  EXPECT_EQ(cleared.transport, 0);
  EXPECT_EQ(cleared.pid, 0u);
}

TEST(StreamID, OrderIsLexicographicAndStrictWeakAcrossKinds) {
  EXPECT_TRUE(Id(1, 0xE0, 0, 0, 0) < Id(2, 0xC0, 0, 0, 0));
  EXPECT_FALSE(Id(2, 0xC0, 0, 0, 0) < Id(1, 0xE0, 0, 0, 0));
  EXPECT_TRUE(Id(0, 0xBD, 0x80, 0, 0) < Id(0, 0xBD, 0x81, 0, 0));
  EXPECT_TRUE(Id(9, 0, 0, 10, 1) < Id(0, 0, 0, 11, 1));

  // Mixed identifiers: irreflexive, asymmetric and transitive over random sets, so a map
  // holding both kinds keeps every key.
  std::mt19937 rng(5);
  std::vector<SPL::StreamID> ids;
  // The small ranges allow just 144 combinations, so equal and equivalent identifiers, as well as
  // mixed kinds, turn up among the 60.
  for (int i = 0; i < 60; ++i) ids.push_back(Id(rng() % 3, uint8_t(rng() % 3), uint8_t(rng() % 2), rng() % 4, rng() % 2));
  for (const auto& a : ids) {
    EXPECT_FALSE(a < a);
    for (const auto& b : ids) {
      if (a < b) {
        EXPECT_FALSE(b < a);
      }
      // Transitivity is where an order over two kinds breaks most easily, since the kinds compare
      // by different fields.
      for (const auto& c : ids) {
        if (a < b && b < c) {
          EXPECT_TRUE(a < c);
        }
      }
    }
  }
  std::map<SPL::StreamID, int> m;
  m[Id(0, 0xE0, 0, 0, 0)] = 1;
  m[Id(0, 0, 0, 0x100, 1)] = 2;
  m[Id(0, 0xC0, 0, 0, 0)] = 3;
  EXPECT_EQ(m.size(), 3u);
  // Program 5 differs from the stored key's 0, but transport keys compare by PID, so the entry is
  // found. A failed lookup would insert a new entry with the value 0.
  EXPECT_EQ(m[Id(5, 0, 0, 0x100, 1)], 2);
}

TEST(StreamID, Format) {
  // Sized to the 260 bytes that Format assumes.
  char buf[260];
  struct Row {
    SPL::StreamID id;
    const char* text;
  };
  // The table gives ids in hexadecimal and the text has them in decimal: 0xBD is 189, 0x80 is 128
  // and 0x1011 is 4113. A zero sub-stream id is left out, while a zero program is still printed.
  const Row rows[] = {{Id(1, 0xBD, 0x80, 0, 0), "Prog 1, SID 189, SubSID 128"},
                      {Id(0, 0xE0, 0, 0, 0), "Prog 0, SID 224"},
                      {Id(3, 0, 0, 0x1011, 1), "Prog 3, PID 4113"}};
  for (const Row& r : rows) {
    const int n = r.id.Format(buf);
    EXPECT_EQ(std::string(buf), r.text);
    // The returned length does not include the terminating zero.
    EXPECT_EQ(n, int(std::string(r.text).size()));
  }
}

TEST(StreamID, ClassTests) {
  using S = SPL::StreamID;
  struct Row {
    uint8_t sid, sub;
    bool video, mpegAudio, ps1, ps2, padding, ac3, lpcm, subpic, audio;
  };
  // The rows sit on range edges: 0xDF is the last audio id and 0xE0 the first video id. Within
  // 0xBD the sub-stream id decides: 0x80 to 0x9F is AC3 or DTS, 0xA0 to 0xBF is LPCM and 0x20 to
  // 0x3F is subpicture, which does not count as audio. 0xF0 belongs to none of the classes.
  const Row rows[] = {
      {0xE0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0xEF, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0xDF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
      {0xC0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0xBD, 0x80, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0xBD, 0x9F, 0, 0, 1, 0, 0, 1, 0, 0, 1},
      {0xBD, 0xA0, 0, 0, 1, 0, 0, 0, 1, 0, 1}, {0xBD, 0xBF, 0, 0, 1, 0, 0, 0, 1, 0, 1}, {0xBD, 0x20, 0, 0, 1, 0, 0, 0, 0, 1, 0},
      {0xBD, 0x3F, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {0xBF, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0xBE, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    const S id = Id(0, r.sid, r.sub, 0, 0);
    // The casts make the ids print as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(r.sid) << "/" << int(r.sub));
    EXPECT_EQ(S::IsVideo(id), r.video);
    EXPECT_EQ(S::IsMpegAudio(id), r.mpegAudio);
    EXPECT_EQ(S::IsPrivateStream1(id), r.ps1);
    EXPECT_EQ(S::IsPrivateStream2(id), r.ps2);
    // The form taking a bare stream id must agree with the one taking a whole identifier.
    EXPECT_EQ(S::IsPrivateStream2Id(r.sid), r.ps2);
    EXPECT_EQ(S::IsPadding(id), r.padding);
    EXPECT_EQ(S::IsPaddingId(r.sid), r.padding);
    EXPECT_EQ(S::IsAC3DTS(id), r.ac3);
    EXPECT_EQ(S::IsLPCM(id), r.lpcm);
    EXPECT_EQ(S::IsSubpicture(id), r.subpic);
    EXPECT_EQ(S::IsAudio(id), r.audio);
  }
}

}  // namespace
