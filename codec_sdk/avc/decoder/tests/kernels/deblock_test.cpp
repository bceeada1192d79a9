// Edge filters against a per-line model of the standard's filtering, the transposition
// copies, and the write-back members with their margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "avcdec_internal.h"
#include "avcdec_kernels.h"
#include "test_util.h"

namespace {

using namespace zandu::avcdec;
using avcdec_test::plane;
using avcdec_test::rng;

// The standard's filtering of one line s[0..7] = p3, p2, p1, p0, q0, q1, q2, q3.
void model_line(int s[8], bool chroma, bool bs4, int alpha, int beta, int tc0) {
  // The eight samples are copied before anything is written because the strong branch stores s[3]
  // and s[2] while later formulas, including those of the q side, still need the unfiltered p0 and
  // p1.
  const int p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
  // The comparisons are strict, so an alpha or beta of 0 leaves the line untouched: an absolute
  // difference is never below 0.
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  auto clip3 = [](int lo, int hi, int v) { return std::clamp(v, lo, hi); };
  if (!bs4) {
    // Luma widens the clipping range by one for each side whose third sample is close to the edge
    // sample. With p samples of 100, q samples of 110, tc0 0 and beta 12, tc is 2; the raw delta
    // (40 - 10 + 4) >> 3 = 4 is cut to 2, giving p0 = 102 and q0 = 108.
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
    const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
    s[3] = clip3(0, 255, p0 + delta);
    s[4] = clip3(0, 255, q0 - delta);
    // The second sample of a side is limited by tc0 itself and not by the widened tc, so a tc0 of
    // 0 leaves p1 and q1 alone while p0 and q0 may still move.
    if (!chroma && ap < beta) s[2] = p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1);
    if (!chroma && aq < beta) s[5] = q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1);
    return;
  }
  // The long strong filter also needs a small step across the edge. An alpha of 40 gives a limit
  // of 12: a step of 11 may change three samples per side, while a step of 12 falls back to the
  // short filter that changes only p0 and q0.
  const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (!chroma && ap < beta && small) {
    s[3] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
    s[2] = (p2 + p1 + p0 + q0 + 2) >> 2;
    s[1] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3;
  } else {
    s[3] = (2 * p1 + p0 + q1 + 2) >> 2;
  }
  // The q side is decided by aq alone, so one side of a line can take the long filter while the
  // other takes the short one.
  if (!chroma && aq < beta && small) {
    s[4] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
    s[5] = (p0 + q0 + q1 + q2 + 2) >> 2;
    s[6] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3;
  } else {
    s[4] = (2 * q1 + q0 + p1 + 2) >> 2;
  }
}

// Smooth content with small steps, so that lines pass the thresholds.
void fill_smooth(plane& p, rng& r) {
  // One base serves the whole plane and samples stay within 10 of it, so two samples differ by at
  // most 20. That keeps differences in the region of the alpha and beta values the tests draw, and
  // both outcomes of the threshold checks occur.
  const int base = r.range(20, 235);
  for (uint8_t& v : p.data) v = static_cast<uint8_t>(std::clamp(base + r.range(-10, 10), 0, 255));
}

struct table_fixture {
  const char* name;
  int slot;
};

// Every table kernel of both sets and every line-step kernel against the model, line by line.
TEST(EdgeFilters, EveryFilterEqualsTheModelPerLine) {
  rng r(21);
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    for (int slot = 0; slot < 8; ++slot) {
      // The slot number encodes the filter: bit 0 is a horizontal edge, bit 1 is chroma, and slots
      // 4 to 7 are the bS 4 forms. Slot 6, for example, is chroma, bS 4, on a vertical edge.
      const bool bs4 = slot >= 4, chroma = slot & 2, horizontal = slot & 1;
      const int lines = chroma ? 8 : 16;
      for (int it = 0; it < 300; ++it) {
        plane p(16, 16, 8);
        fill_smooth(p, r);
        const plane before = p;
        int8_t tc0[16];
        // Some entries are forced to -1, so that filtered and skipped lines lie next to each other
        // in one call and a kernel working on several lines at once has to mask them separately.
        for (int8_t& t : tc0) t = static_cast<int8_t>(r.range(0, 5) == 0 ? -1 : r.range(0, 25));
        const int alpha = r.range(0, 40), beta = r.range(0, 18);
        // The edge lies between coordinates 3 and 4, so coordinates 0 to 7 across it map directly
        // to s[0..7].
        uint8_t* q0 = horizontal ? p.at(0, 4) : p.at(4, 0);
        set->edge_filter[slot](q0, p.stride, alpha, beta, tc0);
        for (int n = 0; n < 16; ++n) {
          int s[8];
          for (int k = 0; k < 8; ++k) s[k] = horizontal ? before.get(n, k) : before.get(k, n);
          const int tc = n < lines ? tc0[chroma ? 2 * n : n] : -1;
          // A negative tc0 skips a line in every form but chroma bS 4, which filters regardless of
          // the entry.
          if (n < lines && (tc >= 0 || (chroma && bs4))) model_line(s, chroma, bs4, alpha, beta, tc);
          for (int k = 0; k < 8; ++k)
            ASSERT_EQ(horizontal ? p.get(n, k) : p.get(k, n), s[k])
                << "slot " << slot << " line " << n << " sample " << k << " alpha " << alpha << " beta " << beta;
        }
      }
    }
  }
  // Line-step kernels on a transposed 32-byte-stride copy, lines one or two apart.
  const edge_step_fn steps[4] = {avcdec_filter_luma_edge, avcdec_filter_chroma_edge, avcdec_filter_luma_edge_strong,
                                 avcdec_filter_chroma_edge_strong};
  for (int kk = 0; kk < 4; ++kk) {
    // Bit 0 of the index selects chroma and the upper two entries are the strong forms, matching
    // the order of the steps array.
    const bool chroma = kk & 1, bs4 = kk >= 2;
    for (int step = 1; step <= 2; ++step) {
      for (int it = 0; it < 300; ++it) {
        plane p(32, 20, 0);
        fill_smooth(p, r);
        const plane before = p;
        int8_t tc0[16];
        for (int8_t& t : tc0) t = static_cast<int8_t>(r.range(0, 5) == 0 ? -1 : r.range(0, 25));
        const int alpha = r.range(0, 40), beta = r.range(0, 18);
        // Row 4 holds q0, with the p samples in rows 0 to 3 above it; each column is one line
        // across the edge.
        steps[kk](p.at(0, 4), 32, step, alpha, beta, tc0);
        const int lines = chroma ? 4 : 8;
        for (int col = 0; col < 32; ++col) {
          // With a step of 2, line n sits in column 2 * n: eight luma lines take columns 0, 2, up
          // to 14. The odd columns and everything beyond the last line have to keep their old
          // samples.
          const int n = col / step;
          const bool line = col % step == 0 && n < lines;
          int s[8];
          for (int k = 0; k < 8; ++k) s[k] = before.get(col, k);
          const int tc = line ? tc0[chroma ? 2 * n : n] : -1;
          if (line && (tc >= 0 || (chroma && bs4))) model_line(s, chroma, bs4, alpha, beta, tc);
          for (int k = 0; k < 8; ++k) ASSERT_EQ(p.get(col, k), s[k]) << "step kernel " << kk << " column " << col;
        }
      }
    }
  }
}

TEST(EdgeFilters, RulesTable) {
  struct rule {
    const char* what;
    int slot, alpha, beta;
    int8_t tc0;        // every entry
    bool changes;      // some sample changes
  };
  const rule rules[] = {
      {"alpha 0", 0, 0, 10, 2, false},           {"beta 0", 1, 40, 0, 2, false},
      {"alpha 0, bS 4", 4, 0, 10, 0, false},     {"beta 0, bS 4 chroma", 7, 40, 0, 0, false},
      {"tc0 -1 luma", 0, 40, 10, -1, false},     {"tc0 -1 luma bS 4", 5, 40, 10, -1, false},
      {"tc0 -1 chroma bS 4 still filters", 6, 40, 10, -1, true},
      {"tc0 0 filters", 1, 40, 10, 0, true},
  };
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    // Every rule runs on a clean step of 4 between two flat areas, so whether samples change
    // depends only on alpha, beta and tc0. For the tc0 0 rule, tc is 2 and delta is (16 - 4 + 4)
    // >> 3 = 2, which moves both edge samples to 102.
    for (const rule& k : rules) {
      plane p(16, 16, 8);
      // The step follows the edge direction, and the margins are filled too, so that the
      // comparison of whole planes sees no other content.
      for (int y = -8; y < 24; ++y)
        for (int x = -8; x < 24; ++x) *p.at(x, y) = static_cast<uint8_t>(((k.slot & 1) ? y : x) < 4 ? 100 : 104);
      const plane before = p;
      int8_t tc0[16];
      std::fill(tc0, tc0 + 16, k.tc0);
      set->edge_filter[k.slot]((k.slot & 1) ? p.at(0, 4) : p.at(4, 0), p.stride, k.alpha, k.beta, tc0);
      EXPECT_EQ(p.data != before.data, k.changes) << k.what;
    }
    // A chroma bS-below-4 kernel reads only the even tc0 entries; a luma half of -1 entries
    // stays untouched while the other half is filtered.
    plane p(16, 16, 8), q(16, 16, 8);
    // Both planes start with the same samples, and the two tc0 arrays differ only in their odd
    // entries, so any difference in the result means an odd entry was read.
    rng r(5);
    fill_smooth(p, r);
    q = p;
    int8_t even[16], odd_changed[16];
    for (int i = 0; i < 16; ++i) even[i] = odd_changed[i] = static_cast<int8_t>(i % 4);
    for (int i = 1; i < 16; i += 2) odd_changed[i] = -1;
    set->edge_filter[2](p.at(4, 0), p.stride, 40, 12, even);
    set->edge_filter[2](q.at(4, 0), q.stride, 40, 12, odd_changed);
    EXPECT_EQ(p.data, q.data);
    plane h(16, 16, 8);
    fill_smooth(h, r);
    const plane hb = h;
    int8_t half[16];
    // Columns 0 to 7 are switched off and columns 8 to 15 are on. The last check on h makes sure
    // that the active half really changed; without it a kernel that did nothing would pass.
    std::fill(half, half + 8, int8_t{-1});
    std::fill(half + 8, half + 16, int8_t{3});
    set->edge_filter[1](h.at(0, 4), h.stride, 60, 18, half);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) EXPECT_EQ(h.get(x, y), hb.get(x, y));
    EXPECT_NE(h.data, hb.data);
  }
  // tc0 0 with both sides smooth: only p0 and q0 change, each by at most 2 (luma).
  plane p(16, 16, 8);
  // The step of 10 passes alpha 40, and the flat sides pass beta 12, so every line is filtered
  // with a tc of 2.
  for (int y = -8; y < 24; ++y)
    for (int x = -8; x < 24; ++x) *p.at(x, y) = static_cast<uint8_t>(x < 4 ? 100 : 110);
  const plane before = p;
  int8_t zero[16] = {};
  avcdec_filter_luma_vedge(p.at(4, 0), p.stride, 40, 12, zero);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(p.get(2, y), before.get(2, y));
    EXPECT_EQ(p.get(5, y), before.get(5, y));
    EXPECT_LE(std::abs(p.get(3, y) - before.get(3, y)), 2);
    EXPECT_LE(std::abs(p.get(4, y) - before.get(4, y)), 2);
  }
}

TEST(TranspositionCopies, InAndOutRestore) {
  rng r(22);
  for (const avcdec_transpose_kernels* t : {&avcdec_transpose_plain(), &avcdec_transpose_mmx()}) {
    plane pic(24, 24, 8), work(32, 20, 0), back(24, 24, 8);
    pic.fill(r);
    back = pic;
    // Luma: columns -4..15 of rows 0..15 go in (left source = the 4 columns left of the block).
    t->luma_in(work.at(0, 0), pic.at(0, 0), pic.at(-4, 0), 32, pic.stride, pic.stride);
    // The copy transposes: picture column x becomes work row x + 4 and picture row y becomes work
    // column y. The block's left edge thus lies at work row 4, where the line-step kernels expect
    // q0.
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 16; ++i) ASSERT_EQ(work.get(i, j), pic.get(j - 4, i));
    // Clearing the target keeps samples from the earlier copy of pic from passing for samples
    // written by luma_out.
    std::fill(back.data.begin(), back.data.end(), uint8_t{0});
    t->luma_out(back.at(-4, 0), work.at(0, 0), back.stride, 32);
    for (int y = 0; y < 16; ++y)
      for (int x = -4; x < 16; ++x) ASSERT_EQ(back.get(x, y), pic.get(x, y));
    // Chroma: Cb in bytes 0..7 and Cr in bytes 16..23 of the shared work rows.
    plane cb(8, 8, 8), cr(8, 8, 8), ob(8, 8, 8), orr(8, 8, 8), cw(32, 12, 0);
    cb.fill(r);
    cr.fill(r);
    // The four columns left of each block travel with it, which is why the work plane has 12 rows
    // for 8 chroma columns, and why chroma_out starts at column -4.
    t->chroma_in(cw.at(0, 0), cw.at(16, 0), cb.at(0, 0), cr.at(0, 0), cb.at(-4, 0), cr.at(-4, 0), 32, cb.stride, cb.stride);
    t->chroma_out(ob.at(-4, 0), orr.at(-4, 0), cw.at(0, 0), cw.at(16, 0), ob.stride, 32);
    for (int y = 0; y < 8; ++y)
      for (int x = -4; x < 8; ++x) {
        ASSERT_EQ(ob.get(x, y), cb.get(x, y));
        ASSERT_EQ(orr.get(x, y), cr.get(x, y));
      }
  }
}

// ---- Write-back ---------------------------------------------------------------------------

// What one plane of a member writes: expected picture after the call, from the tables of
// the write-back rules.
void expect_writeback(const plane& before, const plane& after, const plane& src, int w, int m, int above, int member,
                      bool bordered, const std::string& what) {
  // Bit 0 of the member number adds the left margin and bit 1 the right one, so member 3 writes
  // both.
  const bool left = member & 1, right = member & 2;
  // The scan runs two samples past the largest area on each side, so a write just outside it is
  // noticed.
  for (int y = -above - 2; y < w + 2; ++y) {
    for (int x = -m - 2; x < w + m + 2; ++x) {
      int want = before.get(x, y);
      const int sy = y + above;  // source row
      const bool row = y >= -above && y < w && (bordered || y >= 0);
      if (row) {
        // A bordered source carries four extra columns at its left, so block column 0 is source
        // column 4. With above = 3, the sample at x = -3, y = 0 comes from source column 1, row 3.
        const int col = bordered ? 4 : 0;  // source column of block column 0
        if (x >= 0 && x < w) want = src.get(col + x, sy);
        // The four columns left of the block are written only when there is no left margin, and
        // only from row 0 down; in the rows above the block they keep their old content.
        if (bordered && !left && y >= 0 && x >= -4 && x < 0) want = src.get(col + x, sy);
        // Margins repeat the block's outermost column in every written row, including the rows
        // above the block.
        if (left && x >= -m && x < 0) want = src.get(col, sy);
        if (right && x >= w && x < w + m) want = src.get(col + w - 1, sy);
      }
      ASSERT_EQ(after.get(x, y), want) << what << " member " << member << " at " << x << "," << y;
    }
  }
}

TEST(WriteBack, MembersAndMargins) {
  rng r(23);
  for (const avcdec_writeback_kernels* k : {&avcdec_writeback_plain(), &avcdec_writeback_isse()}) {
    for (int bordered = 0; bordered < 2; ++bordered) {
      for (int member = 0; member < 4; ++member) {
        // The picture margins of 32 and 24 exceed the 24 and 16 margin columns plus the two guard
        // columns that expect_writeback reads.
        plane pic(16, 16, 32), src(24, 24, 0), cb(8, 8, 24), cr(8, 8, 24), scb(16, 16, 0), scr(16, 16, 0);
        pic.fill(r);
        src.fill(r);
        cb.fill(r);
        cr.fill(r);
        scb.fill(r);
        scr.fill(r);
        const plane pb = pic, cbb = cb, crb = cr;
        if (bordered) {
          // The destination pointer names block column 0, three rows up for luma and two for
          // chroma, while the source pointer names the first of the four extra columns.
          k->luma_border[member](pic.at(0, -3), src.at(0, 0), pic.stride, src.stride);
          k->chroma_border[member](cb.at(0, -2), cr.at(0, -2), scb.at(0, 0), scr.at(0, 0), cb.stride, scb.stride);
        } else {
          k->luma[member](pic.at(0, 0), src.at(0, 0), pic.stride, src.stride);
          k->chroma[member](cb.at(0, 0), cr.at(0, 0), scb.at(0, 0), scr.at(0, 0), cb.stride, scb.stride);
        }
        expect_writeback(pb, pic, src, 16, 24, bordered ? 3 : 0, member, bordered, "luma");
        expect_writeback(cbb, cb, scb, 8, 16, bordered ? 2 : 0, member, bordered, "Cb");
        expect_writeback(crb, cr, scr, 8, 16, bordered ? 2 : 0, member, bordered, "Cr");
      }
    }
  }
}

}  // namespace
