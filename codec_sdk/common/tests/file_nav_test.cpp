// The file writer's navigation tables and its pass at `done` over hand-built VOBU tables:
// search entries, cell bounds, sync entries, parts, the abort and what the pass cannot do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bufstream.h"
#include "messages.h"
#include "zandu_test/peers.h"

namespace {

using bufstream_test::capture;
using bufstream_test::messages;
using bufstream_test::printed;
using zandu_test::read_file;

constexpr uint32_t kMissing = 0x3FFFFFFF, kNoFlag = 0xBFFFFFFF, kFlag = 0x80000000, kSkip = 0x40000000;

// A 2048-byte sector: a navigation pack (pack and system headers, PCI and DSI packets) or
// filler; every other byte is 0xAA so that untouched placeholders show.
std::vector<uint8_t> sector_bytes(bool nav) {
  std::vector<uint8_t> s(2048, 0xAA);
  if (!nav) return s;
  auto code = [&](size_t at, uint8_t id) {
    s[at] = s[at + 1] = 0;
    s[at + 2] = 1;
    s[at + 3] = id;
  };
  code(0, 0xBA);
  code(14, 0xBB);
  code(38, 0xBF);
  s[44] = 0x00;
  code(1024, 0xBF);
  s[1030] = 0x01;
  return s;
}

uint32_t be32(const std::vector<uint8_t>& file, int32_t sector, size_t offset) {
  const uint8_t* p = file.data() + static_cast<size_t>(sector) * 2048 + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct vobu {
  int32_t sector;
  int32_t duration;
  uint32_t flags;
};

// A writer with the tables enabled; `write_part` writes a part's sectors (navigation packs at
// the VOBU sectors) and reports its VOBUs.
class NavPass : public bufstream_test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    w_ = open_bufstream_write_file("title.vob", 4096, capture);
    ASSERT_NE(w_, nullptr);
    ASSERT_EQ(aux(BS_AUX_NAV_ENABLE), 0);
  }
  void TearDown() override {
    if (w_) close_bufstream(&w_, 0);
    InTempDir::TearDown();
  }

  int32_t aux(uint32_t id, void* ptr = nullptr, uint32_t size = 0, uint32_t offs = 0) {
    return w_->auxinfo(w_, offs, id, ptr, size);
  }
  // Writes `sectors` sectors with navigation packs at the VOBUs' sectors; `before_vobu`
  // runs before each VOBU is reported (cell starts, sync values).
  template <class F>
  void write_part(int32_t sectors, const std::vector<vobu>& vobus, F before_vobu) {
    std::vector<bool> nav(sectors, false);
    for (const auto& v : vobus) nav[v.sector] = true;
    for (int32_t s = 0; s < sectors; ++s) {
      auto bytes = sector_bytes(nav[s]);
      ASSERT_EQ(w_->copy_bytes(w_, bytes.data(), 2048), 2048u);
    }
    for (size_t k = 0; k < vobus.size(); ++k) {
      before_vobu(k);
      int32_t rec[3] = {vobus[k].sector, vobus[k].duration, static_cast<int32_t>(vobus[k].flags)};
      aux(BS_AUX_NAV_VOBU, rec, sizeof rec);
    }
  }
  void write_part(int32_t sectors, const std::vector<vobu>& vobus) {
    write_part(sectors, vobus, [](size_t) {});
  }
  void sync(uint32_t id, int32_t table, int32_t value) {
    int32_t rec[2] = {table, value};
    aux(id, rec, sizeof rec);
  }
  std::vector<uint8_t> finish(const char* name = "title.vob") {
    close_bufstream(&w_, 0);
    return read_file(name);
  }

  bufstream* w_ = nullptr;
};

// Six VOBUs of 0.5 s, flags 1 0 1 1 0 1.
const std::vector<vobu> kSix = {{0, 45000, 1}, {3, 45000, 0}, {7, 45000, 1},
                                {12, 45000, 1}, {20, 45000, 0}, {30, 45000, 1}};

struct entry_case {
  const char* what;
  size_t vobu;    // index into kSix
  size_t offset;  // byte offset in the sector
  uint32_t value;
};

TEST_F(NavPass, SearchEntriesAndCellBounds) {
  // Cells start at VOBUs 2 and 4: VOBUs 0 and 1 take the first cell's bounds (2..3).
  write_part(32, kSix, [&](size_t k) {
    if (k == 2 || k == 4) aux(BS_AUX_NAV_CELL_START);
  });
  uint32_t end_time = 123456;
  aux(BS_AUX_NAV_END_TIME, &end_time, 4);
  const auto file = finish();
  const entry_case cases[] = {
      {"end time", 0, 1079, 123456},
      {"no highlight: PCI left", 0, 147, 0xAAAAAAAA},
      {"VOBU 0 next, cell 2..3", 0, 1345, 3},
      {"VOBU 0 next flagged: only VOBU 1 looked at", 0, 1265, kNoFlag},
      {"VOBU 0 previous: before the cell", 0, 1349, kMissing},
      {"VOBU 0 0.5 s", 0, 1341, 3},
      {"VOBU 0 1.0 s", 0, 1337, kFlag | 7},
      {"VOBU 0 1.5 s: cell ends at 3", 0, 1333, kFlag | 12},
      {"VOBU 0 2.0 s", 0, 1329, kMissing},
      {"VOBU 2 previous: cell starts at 2", 2, 1349, kMissing},
      {"VOBU 2 previous flagged", 2, 1429, kNoFlag},
      {"VOBU 2 next", 2, 1345, kFlag | 5},
      {"VOBU 3 last of its cell: next flagged", 3, 1265, kNoFlag},
      {"VOBU 3 next", 3, 1345, kMissing},
      {"VOBU 3 0.5 s", 3, 1341, kMissing},
      {"VOBU 3 7.5 s", 3, 1285, kMissing},
      {"VOBU 3 10 s", 3, 1281, kMissing},
      {"VOBU 3 previous", 3, 1349, kFlag | 5},
      {"VOBU 3 previous flagged", 3, 1429, kFlag | 5},
      {"VOBU 3 back 0.5 s", 3, 1353, kFlag | 5},
      {"VOBU 3 back 1.0 s", 3, 1357, kMissing},
      {"VOBU 4 previous: own cell", 4, 1349, kMissing},
      {"VOBU 4 next, flagged", 4, 1265, kFlag | 10},
      {"VOBU 4 next", 4, 1345, kFlag | 10},
      {"VOBU 5 last", 5, 1345, kMissing},
      {"VOBU 5 back 0.5 s", 5, 1353, 10},
      {"VOBU 5 back 1.0 s", 5, 1357, kMissing},
      {"VOBU 5 previous flagged: none in the cell", 5, 1429, kNoFlag},
  };
  for (const auto& c : cases) EXPECT_EQ(be32(file, kSix[c.vobu].sector, c.offset), c.value) << c.what;
  // Sectors that hold no navigation pack are never touched.
  EXPECT_EQ(be32(file, 1, 1265), 0xAAAAAAAA);
}

TEST_F(NavPass, LongStepsChainTheirTargets) {
  // 30 VOBUs of 0.5 s, ten sectors apart, flagged at 5 and 25.
  std::vector<vobu> vobus;
  for (int32_t k = 0; k < 30; ++k) vobus.push_back({10 * k, 45000, k == 5 || k == 25 ? 1u : 0u});
  write_part(300, vobus);
  const auto file = finish();
  EXPECT_EQ(be32(file, 0, 1285), 150u);                // 7.5 s: VOBU 15
  EXPECT_EQ(be32(file, 0, 1281), kSkip | 200);         // 10 s: VOBU 20, VOBU 5 between
  EXPECT_EQ(be32(file, 0, 1277), 0x7FFFFFFFu);         // 30 s: past the end, VOBU 25 after 20
  EXPECT_EQ(be32(file, 0, 1273), kMissing);            // 60 s: the failed step passed 0 on
  EXPECT_EQ(be32(file, 0, 1265), kNoFlag);
  EXPECT_EQ(be32(file, 290, 1409), 150u);              // back 7.5 s: VOBU 14
  EXPECT_EQ(be32(file, 290, 1413), kSkip | 200);       // back 10 s: VOBU 9, VOBU 25 between
  EXPECT_EQ(be32(file, 290, 1417), 0x7FFFFFFFu);       // back 30 s: VOBU 5 before 9
  EXPECT_EQ(be32(file, 290, 1421), kMissing);
  EXPECT_EQ(be32(file, 290, 1429), kFlag | 40);        // previous flagged: VOBU 25
  EXPECT_EQ(be32(file, 100, 1281), kMissing);          // VOBU 10: past the end, nothing flagged after 25
}

TEST_F(NavPass, SyncEntries) {
  ASSERT_EQ(aux(BS_AUX_NAV_AUDIO_TABLE), 0);
  ASSERT_EQ(aux(BS_AUX_NAV_AUDIO_TABLE), 1);
  ASSERT_EQ(aux(BS_AUX_NAV_SUBPIC_TABLE), 0);
  aux(BS_AUX_NAV_SYNC_LIMIT, nullptr, 0, 9);
  const int32_t audio0[] = {0, -5, 3, 40000, 2, 1};
  const int32_t subpic0[] = {-1, 1, 7, 8};  // four values: VOBUs 4 and 5 have none
  write_part(32, kSix, [&](size_t k) {
    sync(BS_AUX_NAV_AUDIO_SYNC, 0, audio0[k]);
    sync(BS_AUX_NAV_AUDIO_SYNC, 1, 0x1234);
    sync(BS_AUX_NAV_AUDIO_SYNC, 5, 1);  // no such table: ignored
    if (k < 4) sync(BS_AUX_NAV_SUBPIC_SYNC, 0, subpic0[k]);
  });
  const auto file = finish();
  auto audio = [&](size_t k, size_t table) {
    const uint8_t* p = file.data() + kSix[k].sector * 2048 + 1433 + 2 * table;
    return (p[0] << 8) | p[1];
  };
  EXPECT_EQ(audio(0, 0), 0x7FFF);  // 0
  EXPECT_EQ(audio(1, 0), 0x8005);  // -5
  EXPECT_EQ(audio(2, 0), 0x0002);  // 7 + 3 passes the limit 9
  EXPECT_EQ(audio(3, 0), 0x7FFF);  // too far
  EXPECT_EQ(audio(4, 0), 0x0001);  // 20 + 2 passes the limit
  EXPECT_EQ(audio(5, 0), 0x7FFF);  // 30 + 1 passes it: 0 left
  EXPECT_EQ(audio(3, 1), 0x1233);  // the limit takes one here too
  EXPECT_EQ(be32(file, 0, 1437), 0xAAAAAAAA);  // only two audio tables were created
  EXPECT_EQ(be32(file, 0, 1449), kFlag | 0);   // before the part: its first VOBU
  EXPECT_EQ(be32(file, 3, 1449), kFlag | 3);   // sector 1 lies in VOBU 0
  EXPECT_EQ(be32(file, 7, 1449), 0x7FFFFFFFu); // its own sector
  EXPECT_EQ(be32(file, 12, 1449), kFlag | 5);  // sector 8 lies in VOBU 2
  EXPECT_EQ(be32(file, 20, 1449), 0x7FFFFFFFu);  // no value sent
  EXPECT_EQ(be32(file, 20, 1453), 0xAAAAAAAA);
}

TEST_F(NavPass, HighlightAndPartsCountInTheirOwnFiles) {
  aux(BS_AUX_NAV_HIGHLIGHT);
  write_part(8, {{0, 45000, 1}, {4, 45000, 1}});
  uint32_t t1 = 1000, t2 = 2000;
  aux(BS_AUX_NAV_END_TIME, &t1, 4);
  aux(BS_AUX_SPLIT);
  write_part(6, {{0, 45000, 1}, {2, 45000, 1}, {5, 45000, 0}});
  aux(BS_AUX_NAV_END_TIME, &t2, 4);
  close_bufstream(&w_, 0);
  const auto one = read_file("title.vob"), two = read_file("title001.vob");
  EXPECT_EQ(be32(one, 0, 147), 1000u);
  EXPECT_EQ(be32(one, 0, 151), 1000u);
  EXPECT_EQ(be32(one, 4, 1079), 1000u);
  EXPECT_EQ(be32(one, 4, 1345), kMissing);  // the part's last VOBU
  EXPECT_EQ(be32(two, 0, 1079), 2000u);
  EXPECT_EQ(be32(two, 0, 1349), kMissing);  // the part's first VOBU
  EXPECT_EQ(be32(two, 0, 1345), kFlag | 2);
  EXPECT_EQ(be32(two, 5, 1349), kFlag | 3);
  EXPECT_TRUE(messages().empty());
}

TEST_F(NavPass, AbortKeepsThePlaceholders) {
  write_part(32, kSix);
  aux(BS_AUX_NAV_ABORT);
  const auto file = finish();
  std::vector<uint8_t> expected;
  for (int32_t s = 0; s < 32; ++s) {
    const bool nav = s == 0 || s == 3 || s == 7 || s == 12 || s == 20 || s == 30;
    const auto b = sector_bytes(nav);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(file, expected);
}

TEST_F(NavPass, TableCreationAnswersIndexesThenMinusOne) {
  for (int32_t k = 0; k < BS_NAV_AUDIO_TABLES; ++k) EXPECT_EQ(aux(BS_AUX_NAV_AUDIO_TABLE), k);
  EXPECT_EQ(aux(BS_AUX_NAV_AUDIO_TABLE), -1);
  for (int32_t k = 0; k < BS_NAV_SUBPIC_TABLES; ++k) EXPECT_EQ(aux(BS_AUX_NAV_SUBPIC_TABLE), k);
  EXPECT_EQ(aux(BS_AUX_NAV_SUBPIC_TABLE), -1);
  // Without the tables every identifier answers 0 and nothing is patched.
  bufstream* plain = open_bufstream_write_file("plain.vob", 4096, capture);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->auxinfo(plain, 0, BS_AUX_NAV_AUDIO_TABLE, nullptr, 0), 0);
  auto nav = sector_bytes(true);
  plain->copy_bytes(plain, nav.data(), 2048);
  int32_t rec[3] = {0, 45000, 1};
  plain->auxinfo(plain, 0, BS_AUX_NAV_VOBU, rec, sizeof rec);
  close_bufstream(&plain, 0);
  EXPECT_EQ(read_file("plain.vob"), nav);
}

TEST_F(NavPass, WhatThePassCannotDoIsReported) {
  // A VOBU beyond the file, a sector without a navigation pack, a full table, a part removed.
  write_part(4, {{0, 45000, 1}});
  int32_t filler[3] = {2, 45000, 0}, far[3] = {100, 45000, 0};
  aux(BS_AUX_NAV_VOBU, filler, sizeof filler);
  aux(BS_AUX_NAV_VOBU, far, sizeof far);
  aux(BS_AUX_SPLIT);
  write_part(2, {{0, 45000, 1}});
  aux(BS_AUX_SPLIT);
  write_part(2, {{0, 45000, 1}});
  ASSERT_EQ(::unlink("title001.vob"), 0);
  for (int32_t k = 0; k < BS_NAV_MAX_CELLS + 1; ++k) aux(BS_AUX_NAV_CELL_START);
  close_bufstream(&w_, 0);
  EXPECT_TRUE(printed("BUFSTRM:Sector 2 of title.vob holds no navigation pack"));
  EXPECT_TRUE(printed("BUFSTRM:Unable to read sector 100 of title.vob"));
  EXPECT_TRUE(printed("BUFSTRM:Unable to open title001.vob"));
  EXPECT_TRUE(printed("BUFSTRM:The navigation cell table of title002.vob"));
  // The third part is still patched.
  const auto three = read_file("title002.vob");
  EXPECT_EQ(be32(three, 0, 1345), kMissing);
}

TEST_F(NavPass, FullVobuTableIsReportedOnce) {
  write_part(1, {{0, 45000, 1}});
  int32_t rec[3] = {0, 45000, 0};
  for (int32_t k = 1; k < BS_NAV_MAX_VOBUS + 5; ++k) aux(BS_AUX_NAV_VOBU, rec, sizeof rec);
  aux(BS_AUX_NAV_ABORT);
  close_bufstream(&w_, 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(printed("BUFSTRM:The navigation VOBU table of title.vob is full"));
}

}  // namespace
