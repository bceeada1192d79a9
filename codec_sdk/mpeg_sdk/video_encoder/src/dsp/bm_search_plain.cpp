// Plain forms of the block-matching searches: every cost through the kernel table.
#include <cstring>
#include <vector>

#include "bm_search_impl.h"

namespace venc_me_kernels {

namespace {

using L = bm_lattice;
using R = bm_refine;
// lattice, DC screen, source plane, P, stall limit ((f x M + 7) >> 3) + a, refinement.
constexpr bm_member_desc kMembers[BM_MEMBER_COUNT] = {
    {L::sparse, 0, false, 96, 1, 4, R::diagonal_axial2_line1},  // bm_search_sparse
    {L::quincunx, 1, false, 48, 3, 2, R::axial2_line1},          // bm_search_dc_quincunx
    {L::quincunx, 1, true, 48, 3, 2, R::axial2_line1},           // bm_search_dc_quincunx_src
    {L::quincunx, 2, true, 48, 3, 2, R::axial2_line1},           // bm_search_dc_quincunx_src_loose
    {L::checkerboard, 2, false, 31, 3, 1, R::axial1},            // bm_search_dc_checker
    {L::checkerboard, 2, true, 31, 3, 1, R::axial1},             // bm_search_dc_checker_src
    {L::full, 2, true, 31, 3, 1, R::none},                       // bm_search_dc_full_src
    {L::full, 0, true, 31, 3, 1, R::none},                       // bm_search_full_src_fine
    {L::full, 0, true, 48, 3, 1, R::none},                       // bm_search_full_src
};


// Phases of a start: the lattices repeat with the start modulo 8 (sparse), modulo 4 across
// and 2 down (quincunx, as (start_x - start_y) mod 4 and start_y mod 2), the parity of
// start_x + start_y (checkerboard), or not at all (full).
constexpr int32_t kPhases[4] = {64, 8, 2, 1};
int32_t phase_of(bm_lattice l, int32_t sx, int32_t sy) {
  switch (l) {
    case L::sparse: return (sy & 7) * 8 + (sx & 7);
    case L::quincunx: return (sy & 1) * 4 + ((sx - sy) & 3);
    case L::checkerboard: return (sx + sy) & 1;
    case L::full: break;
  }
  return 0;
}

struct lattice_rings {
  std::vector<bm_ring_offset> entries;
  std::vector<uint16_t> begin;  // kTabledRings + 1 per phase
};

// Ring k in walk order (line -(k - 1) rightwards, column k downwards, line k leftwards, column
// -k upwards), keeping the lattice's positions for a start (sx, sy).
void add_ring(bm_lattice l, int32_t sx, int32_t sy, int32_t k, std::vector<bm_ring_offset>& out) {
  const auto keep = [&](int32_t dx, int32_t dy) {
    const detail::progression g = detail::positions_along(l, sy + dy);
    if (g.step != 0 && ((sx + dx) & (g.step - 1)) == g.phase)
      out.push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  };
  for (int32_t dx = -(k - 1); dx <= k - 1; ++dx) keep(dx, -(k - 1));
  for (int32_t dy = -(k - 1); dy <= k - 1; ++dy) keep(k, dy);
  for (int32_t dx = k; dx >= -(k - 1); --dx) keep(dx, k);
  for (int32_t dy = k; dy >= -(k - 1); --dy) keep(-k, dy);
}

const lattice_rings* build_rings() {
  static lattice_rings all[4];
  for (int32_t i = 0; i < 4; ++i) {
    const auto l = static_cast<bm_lattice>(i);
    for (int32_t p = 0; p < kPhases[i]; ++p) {
      // A start of phase p.
      int32_t sx = 0, sy = 0;
      if (l == L::sparse) sx = p & 7, sy = p >> 3;
      if (l == L::quincunx) sy = p >> 2, sx = (p & 3) + sy;
      if (l == L::checkerboard) sx = p;
      all[i].begin.push_back(static_cast<uint16_t>(all[i].entries.size()));
      for (int32_t k = 1; k <= kTabledRings; ++k) {
        add_ring(l, sx, sy, k, all[i].entries);
        all[i].begin.push_back(static_cast<uint16_t>(all[i].entries.size()));
      }
    }
  }
  return all;
}

}  // namespace

const bm_member_desc& bm_describe(bm_member m) { return kMembers[m]; }

bm_ring_table bm_rings(bm_lattice l, int32_t start_x, int32_t start_y) {
  static const lattice_rings* const kRings = build_rings();
  const lattice_rings& r = kRings[static_cast<int32_t>(l)];
  const size_t first = static_cast<size_t>(phase_of(l, start_x, start_y)) * (kTabledRings + 1);
  return {r.entries.data(), r.begin.data() + first};
}

bm_result bm_search_plain(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::search(env, kMembers[m], c, detail::table_cost(*env.kernels, c));
}

bm_result bm_search_half_pel_plain(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_plain(env, m, c), detail::pack_rows);
}

}  // namespace venc_me_kernels
