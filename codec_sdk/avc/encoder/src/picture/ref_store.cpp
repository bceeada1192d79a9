// The reference store, the sliding window, list initialisation and list modification.
#include "picture/ref_store.h"

#include <algorithm>

namespace avcenc {

// Bounds are forced here, not checked: at least one frame is kept, and the frame number range is
// 2^4 to 2^16, the span H.264 allows. Every stored picture is dropped.
void avcenc_ref_store_reset(avcenc_ref_store* s, int32_t num_ref_frames, int32_t log2_max_frame_num) {
  s->entries.clear();
  s->num_ref_frames = std::max(1, num_ref_frames);
  s->max_frame_num = 1 << std::clamp(log2_max_frame_num, 4, 16);
}

// frame_num counts modulo max_frame_num, so a stored number above the current one must come from
// before the wrap and turns negative. With a range of 16 and current frame_num 2, a stored 14
// becomes -2 and sorts as older than a stored 1.
int32_t avcenc_ref_pic_num(const avcenc_ref_store* s, const avcenc_ref_entry& e, int32_t frame_num) {
  return e.frame_num > frame_num ? e.frame_num - s->max_frame_num : e.frame_num;
}

// Answers the id of the picture the sliding window pushed out, or -1 when none was. An IDR picture
// also answers -1, although it empties the whole store.
int32_t avcenc_ref_store_mark(avcenc_ref_store* s, const avcenc_ref_entry& picture, bool idr) {
  int32_t removed = -1;
  if (idr) {
    s->entries.clear();
  } else if (static_cast<int32_t>(s->entries.size()) >= s->num_ref_frames) {
    // Sliding window: the short-term picture with the lowest FrameNumWrap goes.
    auto oldest = s->entries.end();
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
      // Long-term pictures don't take part in the sliding window.
      if (it->long_term) continue;
      if (oldest == s->entries.end() ||
          avcenc_ref_pic_num(s, *it, picture.frame_num) < avcenc_ref_pic_num(s, *oldest, picture.frame_num))
        oldest = it;
    }
    if (oldest != s->entries.end()) {
      // The id is read before the erase, which invalidates the iterator.
      removed = oldest->id;
      s->entries.erase(oldest);
    }
  }
  avcenc_ref_entry e = picture;
  // Only an IDR picture may enter the store as long term; any other is stored as short term
  // whatever the caller set.
  if (!idr) e.long_term = false;
  s->entries.push_back(e);
  return removed;
}

namespace {

// Long-term entries by rising index, the order in which they close every initial list. The
// pointers lead into the store, so they hold only until its entries change.
std::vector<const avcenc_ref_entry*> long_terms(const avcenc_ref_store* s) {
  std::vector<const avcenc_ref_entry*> l;
  for (const auto& e : s->entries)
    if (e.long_term) l.push_back(&e);
  std::stable_sort(l.begin(), l.end(), [](auto* a, auto* b) { return a->long_term_frame_idx < b->long_term_frame_idx; });
  return l;
}

}  // namespace

// Short-term pictures run from the newest down by wrapped number, then the long-term ones follow.
// With a range of 16 and frame_num 2, stored numbers 14, 15, 0, 1 are listed as 1, 0, 15, 14.
std::vector<int32_t> avcenc_ref_list_p(const avcenc_ref_store* s, int32_t frame_num) {
  std::vector<const avcenc_ref_entry*> st;
  for (const auto& e : s->entries)
    if (!e.long_term) st.push_back(&e);
  std::stable_sort(st.begin(), st.end(), [&](auto* a, auto* b) {
    return avcenc_ref_pic_num(s, *a, frame_num) > avcenc_ref_pic_num(s, *b, frame_num);
  });
  std::vector<int32_t> out;
  for (auto* e : st) out.push_back(e->id);
  for (auto* e : long_terms(s)) out.push_back(e->id);
  return out;
}

namespace {

// Fields alternating parity from `bottom` over frames in order; `parities` bit 0 the top, bit 1
// the bottom field is there.
void alternate(const std::vector<std::pair<int32_t, int>>& frames, int32_t bottom, std::vector<avcenc_ref_field>* out) {
  // One cursor per parity, each skipping frames that lack its field. From bottom parity, frame F
  // with only its top field and frame A with both give A bottom, F top, A top.
  size_t at[2] = {0, 0};
  int parity = bottom;
  auto next = [&](int par) {
    while (at[par] < frames.size() && !((frames[at[par]].second >> par) & 1)) ++at[par];
    return at[par] < frames.size();
  };
  while (next(0) || next(1)) {
    // Once one parity has run out, this flips back on every round, so the rest of the other parity
    // follows in frame order.
    if (!next(parity)) parity ^= 1;
    out->push_back(avcenc_ref_field{frames[at[parity]].first, parity});
    ++at[parity];
    parity ^= 1;
  }
}

}  // namespace

std::vector<avcenc_ref_field> avcenc_ref_list_p_field(const avcenc_ref_store* s, int32_t frame_num, int32_t bottom,
                                                      int32_t first_field) {
  std::vector<std::pair<const avcenc_ref_entry*, int>> st;
  // The current frame's first field is left out of the sort, since it goes in front with a single
  // parity below.
  for (const auto& e : s->entries)
    if (!e.long_term && e.id != first_field) st.push_back({&e, 3});
  std::stable_sort(st.begin(), st.end(), [&](const auto& a, const auto& b) {
    return avcenc_ref_pic_num(s, *a.first, frame_num) > avcenc_ref_pic_num(s, *b.first, frame_num);
  });
  std::vector<std::pair<int32_t, int>> frames;
  if (first_field >= 0) frames.push_back({first_field, bottom ? 1 : 2});  // FrameNumWrap of the current frame
  for (const auto& [e, par] : st) frames.push_back({e->id, par});
  std::vector<avcenc_ref_field> out;
  alternate(frames, bottom, &out);
  // Long-term fields alternate in a run of their own, starting again from the current parity, so
  // none lands among the short-term ones.
  std::vector<std::pair<int32_t, int>> lt;
  for (auto* e : long_terms(s)) lt.push_back({e->id, 3});
  alternate(lt, bottom, &out);
  return out;
}

void avcenc_ref_lists_b_field(const avcenc_ref_store* s, int32_t poc, int32_t bottom, int32_t first_field,
                              std::vector<avcenc_ref_field>* list0, std::vector<avcenc_ref_field>* list1) {
  // Frames with the fields they offer: both, or only the current frame's first field.
  std::vector<std::pair<const avcenc_ref_entry*, int>> before, after;
  for (const auto& e : s->entries) {
    if (e.long_term) continue;
    // The second field of a frame can refer only to the opposite parity of that frame: mask 1
    // (top) when coding the bottom field, 2 when coding the top.
    const int par = e.id == first_field ? (bottom ? 1 : 2) : 3;
    (e.poc <= poc ? before : after).push_back({&e, par});
  }
  std::stable_sort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first->poc > b.first->poc; });
  std::stable_sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.first->poc < b.first->poc; });
  std::vector<std::pair<int32_t, int>> f0, f1, lt;
  for (const auto& [e, par] : before) f0.push_back({e->id, par});
  for (const auto& [e, par] : after) f0.push_back({e->id, par});
  for (const auto& [e, par] : after) f1.push_back({e->id, par});
  for (const auto& [e, par] : before) f1.push_back({e->id, par});
  for (auto* e : long_terms(s)) lt.push_back({e->id, 3});
  list0->clear();
  list1->clear();
  alternate(f0, bottom, list0);
  alternate(lt, bottom, list0);
  alternate(f1, bottom, list1);
  alternate(lt, bottom, list1);
  // When all references lie on one side of the current picture both lists come out equal; swapping
  // the first two entries gives list 1 a different first reference.
  if (list1->size() > 1 && *list0 == *list1) std::swap((*list1)[0], (*list1)[1]);
}

void avcenc_ref_lists_b(const avcenc_ref_store* s, int32_t poc, std::vector<int32_t>* list0, std::vector<int32_t>* list1) {
  std::vector<const avcenc_ref_entry*> before, after;
  for (const auto& e : s->entries) {
    if (e.long_term) continue;
    (e.poc < poc ? before : after).push_back(&e);
  }
  // Nearest picture first on either side: descending POC for the past, ascending for the future.
  std::stable_sort(before.begin(), before.end(), [](auto* a, auto* b) { return a->poc > b->poc; });
  std::stable_sort(after.begin(), after.end(), [](auto* a, auto* b) { return a->poc < b->poc; });
  const std::vector<const avcenc_ref_entry*> lt = long_terms(s);
  list0->clear();
  list1->clear();
  for (auto* e : before) list0->push_back(e->id);
  for (auto* e : after) list0->push_back(e->id);
  for (auto* e : after) list1->push_back(e->id);
  for (auto* e : before) list1->push_back(e->id);
  for (auto* e : lt) {
    list0->push_back(e->id);
    list1->push_back(e->id);
  }
  if (list1->size() > 1 && *list0 == *list1) std::swap((*list1)[0], (*list1)[1]);
}

// Unlike the initial lists, list 0 holds no later pictures, and long-term entries are ordered by
// POC with the others. For POCs 0, 4, 8 and a current POC of 6, list 0 is 4, 0 and list 1 is 8, 4,
// 0; `constrained` cuts them to 4 and 8. A P picture leaves list 1 empty and ignores
// `constrained`.
void avcenc_ref_lists_build(const avcenc_ref_store* s, bool b, int32_t poc, bool constrained, std::vector<int32_t>* list0,
                            std::vector<int32_t>* list1) {
  std::vector<const avcenc_ref_entry*> before, after;
  for (const auto& e : s->entries) (e.poc <= poc ? before : after).push_back(&e);
  std::stable_sort(before.begin(), before.end(), [](auto* x, auto* y) { return x->poc > y->poc; });
  std::stable_sort(after.begin(), after.end(), [](auto* x, auto* y) { return x->poc < y->poc; });
  list0->clear();
  list1->clear();
  for (auto* e : before) list0->push_back(e->id);
  if (!b) return;
  for (auto* e : after) list1->push_back(e->id);
  list1->insert(list1->end(), list0->begin(), list0->end());
  if (constrained) {
    if (list0->size() > 1) list0->resize(1);
    if (list1->size() > 1) list1->resize(1);
  }
}

int32_t avcenc_ref_list_modification(const avcenc_ref_store* s, int32_t frame_num, int32_t list,
                                     const std::vector<int32_t>& initial, const std::vector<int32_t>& wanted,
                                     avcenc_slice_header* sh) {
  int32_t& flag = list ? sh->ref_pic_list_reordering_flag_l1 : sh->ref_pic_list_reordering_flag_l0;
  int32_t* idc = list ? sh->reordering_of_pic_nums_idc_l1 : sh->reordering_of_pic_nums_idc_l0;
  int32_t* diff = list ? sh->abs_diff_pic_num_minus1_l1 : sh->abs_diff_pic_num_minus1_l0;
  flag = 0;
  // A wanted list that is the start of the initial one needs no commands. The size test comes
  // first because std::equal would otherwise read past the end of `initial`.
  if (wanted.size() <= initial.size() && std::equal(wanted.begin(), wanted.end(), initial.begin())) return 0;
  if (wanted.size() > 32) return -1;
  int32_t pred = frame_num;  // picNumLXPred starts at CurrPicNum
  int n = 0;
  for (int32_t id : wanted) {
    auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](const avcenc_ref_entry& e) { return e.id == id; });
    // On failure the flag stays 0, though commands for earlier entries may already be in the
    // header.
    if (it == s->entries.end()) return -1;
    if (it->long_term) {
      idc[n] = 2;
      diff[n] = it->long_term_frame_idx;  // long_term_pic_num of a frame
    } else {
      const int32_t pic_num = avcenc_ref_pic_num(s, *it, frame_num);
      // Each difference is taken from the previous short-term picture named, not from the current
      // one. With frame_num 5 and wanted numbers 3, 4, the commands are idc 0 with 1 (minus 2),
      // then idc 1 with 0 (plus 1). Long-term commands leave `pred` alone.
      const int32_t d = pic_num - pred;
      idc[n] = d < 0 ? 0 : 1;
      diff[n] = (d < 0 ? -d : d) - 1;
      pred = pic_num;
    }
    ++n;
  }
  flag = 1;  // the writer closes the commands with idc 3
  return 0;
}

}  // namespace avcenc
