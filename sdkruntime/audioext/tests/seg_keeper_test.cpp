#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SegKeeper.h"

namespace {

Seg S(LONG id, double start, double end, LONG z = -1) { return Seg{id, start, end, z}; }

std::vector<Seg> Visible(const SegKeeper& k) {
  std::vector<Seg> out{S(99, 0, 0)};  // emptied first
  k.VisibleSegs(&out);
  return out;
}

}  // namespace

TEST(SegKeeper, AutomaticAndExplicitLayers) {
  SegKeeper k;
  EXPECT_TRUE(k.Add(S(1, 0, 10), -1));
  EXPECT_TRUE(k.Add(S(2, 5, 15), -1));
  EXPECT_TRUE(k.Add(S(3, 20, 30), -1));
  std::vector<LONG> z;
  for (const Seg& s : k.m_Segs) z.push_back(s.z);
  EXPECT_EQ(z, (std::vector<LONG>{0, 1, 0}));
  // A range touching [0, 10] at its end does not overlap it.
  EXPECT_TRUE(k.Add(S(4, 10, 12), -1));
  EXPECT_EQ(k.m_Segs.back().id, 3);

  SegKeeper e;
  ASSERT_TRUE(e.Add(S(1, 0, 10), 1));
  EXPECT_FALSE(e.Add(S(2, 2, 4), 1)) << "layer 1 is taken where they overlap";
  EXPECT_TRUE(e.Add(S(3, 2, 4), 2));
  EXPECT_TRUE(e.Add(S(4, 10, 20), 1)) << "touching is not overlapping";
  EXPECT_EQ(e.m_Segs.size(), 3u);
}

TEST(SegKeeper, Classification) {
  struct Row {
    Seg a, b;
    int expected;
  };
  for (Row r : {Row{S(0, 5, 15), S(0, 0, 10), 1}, Row{S(0, 0, 5), S(0, 2, 10), 2}, Row{S(0, 2, 4), S(0, 0, 10), 3},
                Row{S(0, 0, 4), S(0, 0, 10), 3}, Row{S(0, 4, 10), S(0, 0, 10), 3}, Row{S(0, 0, 10), S(0, 0, 10), 4},
                Row{S(0, 0, 10), S(0, 2, 4), 4}, Row{S(0, 10, 20), S(0, 0, 10), 0}, Row{S(0, 0, 5), S(0, 6, 9), 0}})
    EXPECT_EQ(SegKeeper::Classify(r.a, r.b), r.expected) << r.a.start << "-" << r.a.end << " vs " << r.b.start << "-" << r.b.end;
}

TEST(SegKeeper, TopAndQueries) {
  SegKeeper k;
  k.Add(S(1, 0, 10), -1);
  k.Add(S(2, 5, 15), -1);
  Seg top;
  ASSERT_TRUE(k.TopAt(7, &top));
  EXPECT_EQ(top.id, 2);
  ASSERT_TRUE(k.TopAt(10, &top)) << "a range starting at 10 covers 10";
  EXPECT_EQ(top.id, 2);
  EXPECT_FALSE(k.TopAt(15, &top)) << "a range ending at 15 does not cover 15";
  EXPECT_EQ(top.id, 2) << "untouched when nothing is found";

  std::vector<Seg> at{S(9, 0, 1)};
  k.SegsAt(10, &at);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].id, 2);
  k.SegsAt(6, &at);
  EXPECT_EQ(at.size(), 2u);
  std::vector<Seg> in;
  k.SegsInRange(S(-1, 10, 12), &in);
  ASSERT_EQ(in.size(), 1u) << "[0, 10] only touches [10, 12]";
  EXPECT_EQ(in[0].id, 2);
  k.SegsInRange(S(-1, 15, 20), &in);
  EXPECT_TRUE(in.empty());
  k.SegsInRange(S(-1, 2, 6), &in);
  EXPECT_EQ(in.size(), 2u);

  Seg removed;
  ASSERT_TRUE(k.RemoveTopAt(12, &removed));
  EXPECT_EQ(removed, S(2, 5, 15, 1));
  ASSERT_EQ(k.m_Segs.size(), 1u);
  EXPECT_EQ(k.m_Segs.front(), S(1, 0, 10, 0));
  EXPECT_FALSE(k.RemoveTopAt(12, &removed));

  k.Add(S(1, 20, 30), -1);
  k.Add(S(3, 25, 26), -1);
  EXPECT_EQ(k.RemoveById(1), 2);
  EXPECT_EQ(k.RemoveById(1), 0);
  EXPECT_EQ(k.m_Segs.size(), 1u);
}

TEST(SegKeeper, VisiblePieces) {
  SegKeeper a;
  a.Add(S(1, 0, 10), 0);
  a.Add(S(2, 5, 15), 1);
  EXPECT_EQ(Visible(a), (std::vector<Seg>{S(1, 0, 5, 0), S(2, 5, 15, 1)}));

  SegKeeper b;
  b.Add(S(1, 0, 10), 0);
  b.Add(S(2, 3, 6), 1);
  EXPECT_EQ(Visible(b), (std::vector<Seg>{S(1, 0, 3, 0), S(2, 3, 6, 1), S(1, 6, 10, 0)}));

  // A lower clip begun inside a higher one shows after it; a gap gives no piece.
  SegKeeper c;
  c.Add(S(1, 0, 10), 1);
  c.Add(S(2, 5, 15), 0);
  c.Add(S(3, 20, 25), -1);
  EXPECT_EQ(Visible(c), (std::vector<Seg>{S(1, 0, 10, 1), S(2, 10, 15, 0), S(3, 20, 25, 0)}));

  // Three layers: the topmost range cuts both below it.
  SegKeeper d;
  d.Add(S(1, 0, 10), 0);
  d.Add(S(2, 2, 4), 1);
  d.Add(S(3, 3, 8), 2);
  EXPECT_EQ(Visible(d), (std::vector<Seg>{S(1, 0, 2, 0), S(2, 2, 3, 1), S(3, 3, 8, 2), S(1, 8, 10, 0)}));

  EXPECT_TRUE(Visible(SegKeeper{}).empty());
}

// Random stacks against the layers sampled every millisecond: the heard clip is the one with
// the highest layer among those covering the time (layers never repeat where ranges overlap).
TEST(SegKeeper, MatchesSampledModel) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    SegKeeper k;
    const int clips = 2 + static_cast<int>(rng() % 12);
    for (int i = 0; i < clips; ++i) {
      const double start = (rng() % 80) * 0.25, length = (1 + rng() % 40) * 0.25;
      const LONG z = rng() % 3 == 0 ? static_cast<LONG>(rng() % 4) : -1;
      k.Add(S(i + 1, start, start + length), z);
    }
    if (rng() % 2) {
      Seg gone;
      k.RemoveTopAt((rng() % 100) * 0.25, &gone);
    }
    for (const Seg& s : k.m_Segs) {
      for (const Seg& t : k.m_Segs) {
        if (&s != &t && s.z == t.z) {
          ASSERT_TRUE(s.end <= t.start || t.end <= s.start) << "seed " << seed;
        }
      }
    }

    const std::vector<Seg> pieces = Visible(k);
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_LT(pieces[i].start, pieces[i].end);
      if (i) {
        ASSERT_LE(pieces[i - 1].end, pieces[i].start);
      }
      if (i && pieces[i - 1].end == pieces[i].start) {
        ASSERT_NE(pieces[i - 1].id, pieces[i].id) << "pieces left apart";
      }
    }
    for (int ms = 0; ms <= 31000; ++ms) {
      const double t = ms / 1000.0;
      const Seg* model = nullptr;
      for (const Seg& s : k.m_Segs) {
        if (s.start <= t && t < s.end && (!model || s.z > model->z)) model = &s;
      }
      Seg top;
      const bool found = k.TopAt(t, &top);
      ASSERT_EQ(found, model != nullptr) << "seed " << seed << " t " << t;
      const Seg* piece = nullptr;
      for (const Seg& p : pieces) {
        if (p.start <= t && t < p.end) piece = &p;
      }
      ASSERT_EQ(piece != nullptr, model != nullptr) << "seed " << seed << " t " << t;
      if (!model) continue;
      EXPECT_EQ(top, *model) << "seed " << seed << " t " << t;
      EXPECT_EQ(piece->id, model->id) << "seed " << seed << " t " << t;
      EXPECT_EQ(piece->z, model->z);
    }
  }
}
