// Plain forms of the block-matching searches: every cost through the kernel table.
#include <cstring>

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


}  // namespace

const bm_member_desc& bm_describe(bm_member m) { return kMembers[m]; }

bm_result bm_search_plain(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::search(env, kMembers[m], c, detail::table_cost(*env.kernels, c));
}

bm_result bm_search_half_pel_plain(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_plain(env, m, c), detail::pack_rows);
}

}  // namespace venc_me_kernels
