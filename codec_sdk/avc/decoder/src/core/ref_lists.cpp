/*
 * Builds the reference lists of a slice from plain picture descriptions, then reorders them as the
 * slice header asks. The first step drops unusable pictures, splits short-term from long-term,
 * sorts each group and expands the sorted pictures into entries, one per frame or one per
 * reference field. The second step takes such a list, moves pictures named by picture number to
 * the front and fills the tail. Both share the structure code 0 frame, 1 top, 2 bottom, and
 * nothing is kept between calls.
 */
#include "ref_lists.h"

#include <algorithm>

namespace zandu::avcdec {

namespace {

bool has_field(const avcdec_ref_candidate& c, int parity) { return parity == 1 ? c.top_ref : c.bottom_ref; }

// Field lists (8.2.4.2.5): alternate parities starting with the current one, each taken in
// the order of its frame list; when one parity runs out the other's rest follows.
std::vector<avcdec_ref_entry> alternate(const std::vector<const avcdec_ref_candidate*>& frames, int structure) {
  std::vector<avcdec_ref_entry> out;
  // 3 - structure turns 1 into 2 and 2 into 1, so this must not be reached with structure 0;
  // expand() sees to that.
  const int same = structure, other = 3 - structure;
  size_t i = 0, j = 0;
  bool want_same = true;
  for (;;) {
    const int parity = want_same ? same : other;
    // Each parity has its own cursor into the same frame list, so a frame skipped for one parity
    // is still visited for the other.
    size_t& k = want_same ? i : j;
    while (k < frames.size() && !has_field(*frames[k], parity)) ++k;
    if (k < frames.size()) {
      out.push_back({frames[k]->index, parity});
      ++k;
      want_same = !want_same;
      continue;
    }
    // This parity is exhausted: the rest of the other follows in order.
    size_t& r = want_same ? j : i;
    const int rest = want_same ? other : same;
    for (; r < frames.size(); ++r)
      if (has_field(*frames[r], rest)) out.push_back({frames[r]->index, rest});
    break;
  }
  return out;
}

// A field needs just one reference field here, since alternate() leaves out the missing parity
// later; a frame with a single reference field cannot serve frame decoding.
bool usable(const avcdec_ref_candidate& c, int structure) {
  return structure == 0 ? (c.top_ref && c.bottom_ref) : (c.top_ref || c.bottom_ref);
}

int64_t field_poc(const avcdec_ref_candidate& c, int structure) {
  if (structure != 0) {
    // Field decoding orders frames (or complementary pairs) by the POC of their reference fields.
    if (c.top_ref && c.bottom_ref) return std::min(c.top_poc, c.bottom_poc);
    return c.top_ref ? c.top_poc : c.bottom_poc;
  }
  return c.poc;
}

std::vector<avcdec_ref_entry> expand(const std::vector<const avcdec_ref_candidate*>& frames, int structure) {
  if (structure != 0) return alternate(frames, structure);
  std::vector<avcdec_ref_entry> out;
  for (const auto* f : frames) out.push_back({f->index, 0});
  return out;
}

// In field decoding a stored frame yields two numbers: base 5 gives 11 for the field of the
// current parity and 10 for the opposite one.
int64_t pic_num_of(const avcdec_ref_candidate& c, int structure, int parity) {
  if (structure == 0) return c.long_term ? c.long_term_frame_idx : c.frame_num_wrap;
  const int64_t base = c.long_term ? c.long_term_frame_idx : c.frame_num_wrap;
  return 2 * base + (parity == structure ? 1 : 0);
}

}  // namespace

void avcdec_init_ref_lists(const std::vector<avcdec_ref_candidate>& refs, int structure, bool b_slice,
                           int64_t current_poc, int active0, int active1, std::vector<avcdec_ref_entry> out[2]) {
  std::vector<const avcdec_ref_candidate*> short_term, long_term;
  for (const auto& c : refs) {
    if (!usable(c, structure)) continue;
    (c.long_term ? long_term : short_term).push_back(&c);
  }
  // Long-term pictures go by ascending index, for P and B alike; the stable sort keeps ties in the
  // order of refs.
  std::stable_sort(long_term.begin(), long_term.end(),
                   [](const auto* a, const auto* b) { return a->long_term_frame_idx < b->long_term_frame_idx; });
  out[0].clear();
  out[1].clear();
  if (!b_slice) {
    std::stable_sort(short_term.begin(), short_term.end(),
                     [](const auto* a, const auto* b) { return a->frame_num_wrap > b->frame_num_wrap; });
    // Short-term and long-term are expanded separately, so field alternation starts again with the
    // current parity for the long-term part, which must follow the whole short-term part.
    out[0] = expand(short_term, structure);
    const auto lt = expand(long_term, structure);
    out[0].insert(out[0].end(), lt.begin(), lt.end());
  } else {
    std::vector<const avcdec_ref_candidate*> before, after;
    for (const auto* c : short_term) {
      const int64_t poc = field_poc(*c, structure);
      // Field decoding puts a frame whose POC equals the current field's with the earlier ones.
      (structure != 0 ? poc <= current_poc : poc < current_poc) ? before.push_back(c) : after.push_back(c);
    }
    // Both groups run from nearest to farthest in POC. With current POC 8 and references 2, 4, 12,
    // 16, list 0 becomes 4, 2, 12, 16 and list 1 becomes 12, 16, 4, 2.
    std::stable_sort(before.begin(), before.end(), [&](const auto* a, const auto* b) {
      return field_poc(*a, structure) > field_poc(*b, structure);
    });
    std::stable_sort(after.begin(), after.end(), [&](const auto* a, const auto* b) {
      return field_poc(*a, structure) < field_poc(*b, structure);
    });
    for (int l = 0; l < 2; ++l) {
      // The two short-term groups are joined before expansion, so field alternation runs across
      // their border.
      std::vector<const avcdec_ref_candidate*> order = l == 0 ? before : after;
      const auto& second = l == 0 ? after : before;
      order.insert(order.end(), second.begin(), second.end());
      out[l] = expand(order, structure);
      const auto lt = expand(long_term, structure);
      out[l].insert(out[l].end(), lt.begin(), lt.end());
    }
    // The comparison needs the full lists, so it comes before the cut to the active counts. With
    // only earlier pictures, POC 4 and 2, both lists start as 4, 2 and list 1 becomes 2, 4.
    if (out[1].size() > 1 && out[0] == out[1]) std::swap(out[1][0], out[1][1]);
  }
  // This only shortens; a list with fewer entries than its active count is padded in
  // avcdec_modify_ref_list.
  if (int(out[0].size()) > active0) out[0].resize(active0);
  if (int(out[1].size()) > active1) out[1].resize(active1);
  if (!b_slice) out[1].clear();
}

void avcdec_modify_ref_list(const std::vector<avcdec_ref_candidate>& refs, int structure, int64_t cur_pic_num,
                            int64_t max_pic_num, const avcdec_ref_list_mod& mod, int active,
                            std::vector<avcdec_ref_entry>& list) {
  // The length before padding tells the closing loop where repeating may begin: two entries A, B
  // with four active end as A, B, B, B.
  const int initial = int(list.size());
  if (int(list.size()) < active) list.resize(active, avcdec_ref_entry{});
  if (mod.present) {
    // The prediction carries over from one short-term operation to the next; long-term operations
    // leave it alone.
    int64_t pred = cur_pic_num;
    for (int op = 0, ref_idx = 0; op < mod.count && ref_idx < active; ++op, ++ref_idx) {
      const int idc = mod.idc[op];
      avcdec_ref_entry found{};
      bool want_long = idc == 2;
      int64_t target;
      if (idc < 2) {
        const int64_t diff = int64_t(mod.value[op]) + 1;
        // The remainder of a negative number is negative in C++, hence the added max_pic_num. With
        // cur_pic_num 3, max_pic_num 16 and a sent value of 4, pred is 3 - 5 wrapped to 14, and
        // the target is 14 - 16 = -2, the form in which wrapped frame numbers are stored.
        pred = idc == 0 ? ((pred - diff) % max_pic_num + max_pic_num) % max_pic_num : (pred + diff) % max_pic_num;
        target = pred > cur_pic_num ? pred - max_pic_num : pred;
      } else {
        target = mod.value[op];
      }
      // Short-term and long-term numbers may coincide, so the kind must match as well as the
      // number.
      for (const auto& c : refs) {
        if (c.long_term != want_long) continue;
        for (int parity : structure == 0 ? std::vector<int>{0} : std::vector<int>{1, 2}) {
          if (structure == 0 ? !(c.top_ref && c.bottom_ref) : !has_field(c, parity)) continue;
          if (pic_num_of(c, structure, parity) == target) found = {c.index, parity};
        }
      }
      // Insert at ref_idx and remove the later duplicate (8.2.4.3.1/2).
      list.insert(list.begin() + ref_idx, found);
      // Moving C to the front of A, B, C gives C, A, B, C and then C, A, B. The search starts
      // behind ref_idx to spare the entry just inserted; an empty entry removes nothing.
      for (size_t k = ref_idx + 1; k < list.size(); ++k) {
        if (found.index >= 0 && list[k] == found) {
          list.erase(list.begin() + k);
          break;
        }
      }
      // Without a duplicate to erase the list is one too long, and its last entry drops off here.
      list.resize(active);
    }
  }
  // Entries beyond the initial list repeat the last one; a picture a modification names and
  // the DPB lacks stays empty.
  for (int k = 1; k < active; ++k)
    if (list[k].index < 0 && list[k - 1].index >= 0 && k >= initial) list[k] = list[k - 1];
}

}  // namespace zandu::avcdec
